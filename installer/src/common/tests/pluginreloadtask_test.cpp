/*
 * Runs a PluginReloadTask against a MemoryDataLoader that hands out scripted replies in order,
 * then checks what the task builds from the release index. That covers releases ordered newest
 * first, products merged across releases, package data per release, and a copy of the newest
 * regular product list in the data folder. Every test goes through runLoad, which makes a fresh
 * loader and task, runs the task to its end and keeps the loader so its recorded calls can be
 * checked. Other tests cover the forced retry after a parse failure, offline copies, hard failures
 * and the install state read from disk.
 */
#include "common/configuration.h"
#include "common/plugin.h"
#include "common/pluginreloadtask.h"
#include "common/productindex.h"
#include "common/tests/memorydataloader.h"
#include "support/pluginbundle.h"
#include "support/tempdir.h"
#include "system/systempaths.h"
#include "util/log.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::readFile;
using Reply = MemoryDataLoader::Reply;

namespace {

// Four releases: a regular one, a newer regular one, two preview or same-version ones; products with every field,
// a repeated id, a missing package, and entries with unsafe names.
const char* const fixtureIndex = R"({
  "releases": [
    {"version": 65536, "date": 1684281600, "notes": "First \u00e9",
     "plugins": [
       {"id": "alpha", "displayName": "Alpha", "fileName": "Alpha", "tagLine": "Warm", "free": true,
        "color": "ff8000", "packageMac": "alpha-1.zip", "packagePresets": "alpha-presets-1.zip",
        "formats": ["vst3", "au", "vst3"], "dependencies": ["Common"]},
       {"id": "core", "displayName": "Tessarine", "fileName": "Tessarine", "packageMac": "core-1.zip",
        "formats": ["tessarine"]}
     ],
     "dependencies": {"Common": "common-1.zip", "../up": "x.zip", "Other": "a/b.zip"}},
    {"version": 65792, "date": -1, "notes": "Second", "preview": "0", "ignored": 5,
     "plugins": [
       {"id": "alpha", "displayName": "Renamed", "fileName": "Renamed", "packageMac": "alpha-2.zip",
        "formats": ["aax"], "extra": {"kept": "in the copy"}},
       {"id": "beta", "displayName": "Beta", "fileName": "Beta"},
       {"id": "gamma", "displayName": "Gamma", "fileName": "../Gamma", "packageMac": "gamma.zip"},
       {"id": "delta", "displayName": "Delta", "packageMac": "delta.zip"},
       {"id": "..", "displayName": "Up", "fileName": "Up", "packageMac": "up.zip"},
       {"id": "epsilon", "displayName": "Epsilon", "fileName": "Epsilon", "packageMac": "sub/epsilon.zip"},
       {"id": "alpha", "displayName": "Again", "fileName": "Again", "packageMac": "alpha-2b.zip",
        "dependencies": ["Common", "Common"]}
     ]},
    {"version": 131072, "date": 86400, "notes": "Preview", "preview": true,
     "plugins": [{"id": "alpha", "displayName": "Alpha", "fileName": "Alpha", "packageMac": "alpha-3.zip"}]},
    {"version": 65792, "date": 86399, "notes": "Second again", "preview": "yes",
     "plugins": [{"id": "zeta", "displayName": "Zeta", "fileName": "Zeta", "packageMac": "zeta.zip"}]}
  ]
})";

// Holds one Configuration for all loads of a test, and the loader of the latest load.
class PluginReload : public testing::Test {
protected:
    // Makes sure the data folder exists and deletes any product list copy left by an earlier test,
    // so tests that check for the copy see only what their own load wrote.
    PluginReload() {
        fs::create_directories(getSystemPaths().dataFolder);
        fs::remove(ProductIndex().getPath());
    }

    // Each call replaces loader, so after a second runLoad in one test, loader->calls holds only
    // the second task's requests. The task is run to its end before it is returned, so callers can
    // check its state at once.
    ptr<PluginReloadTask> runLoad(std::vector<Reply> replies) {
        loader = boost::make_shared<MemoryDataLoader>(std::move(replies));
        auto task = boost::make_shared<PluginReloadTask>(loader, configuration);
        task->runUntilDone();
        return task;
    }

    // Shorthand for one reply carrying the index text, with Reply's other fields left at their
    // defaults; the first test shows that such a load is not offline.
    ptr<PluginReloadTask> runLoad(std::string index) { return runLoad({Reply{std::move(index)}}); }

    // Collects ids in list order so a test can compare the whole product order in one assertion.
    static std::vector<std::wstring> idsOf(const std::vector<ptr<Plugin>>& plugins) {
        std::vector<std::wstring> ids;
        for (const ptr<Plugin>& plugin : plugins)
            ids.push_back(plugin->id);
        return ids;
    }

    // Default configuration; the install-state test writes its runtime bundle into this
    // configuration's format folders.
    ptr<Configuration> configuration = boost::make_shared<Configuration>();
    ptr<MemoryDataLoader> loader;
};

} // namespace

// Ties on version keep file order: "Second" comes before "Second again" although both are 65792.
// Preview is true only for the 131072 release, because the strings "0" and "yes" both read as
// false.
TEST_F(PluginReload, ReadsReleasesNewestFirstKeepingFileOrderOfEqualVersions) {
    ptr<PluginReloadTask> task = runLoad(fixtureIndex);
    ASSERT_EQ(task->getState(), TaskState::Done) << toString(task->getError());
    EXPECT_FALSE(task->isOffline());
    // A single request is made, because a successful parse needs no forced download; that request
    // may be answered from the cache named index.json.
    ASSERT_EQ(loader->calls.size(), 1u);
    const MemoryDataLoader::Call& call = loader->calls[0];
    EXPECT_EQ(call.path, L"files/releases/index.json");
    EXPECT_EQ(call.cacheName, L"index.json");
    EXPECT_TRUE(call.allowCachedCopy);
    EXPECT_FALSE(call.shared || call.forceDownload);

    struct Expected {
        uint32_t version;
        int32_t date;
        const wchar_t* notes;
        bool preview;
    };
    // The expected dates turn seconds into whole days, rounding down: 1684281600 gives 19494,
    // 86400 gives 1, 86399 gives 0 and -1 gives -1.
    const std::vector<Expected> expected{{131072, 1, L"Preview", true},
                                         {65792, -1, L"Second", false},
                                         {65792, 0, L"Second again", false},
                                         {65536, 19494, L"First \u00e9", false}};
    const std::vector<Release>& releases = task->getReleases();
    ASSERT_EQ(releases.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(releases[i].version, expected[i].version) << i;
        EXPECT_EQ(releases[i].date, expected[i].date) << i;
        EXPECT_EQ(releases[i].notes, expected[i].notes) << i;
        EXPECT_EQ(releases[i].preview, expected[i].preview) << i;
    }
}

// Products follow the order in which their ids first appear in the file, not the release order, so
// alpha and core from the oldest release come first. gamma (a path in its file name), delta (no
// file name) and '..' are left out, while epsilon stays a product even though its package is
// refused.
TEST_F(PluginReload, MakesEachProductFromItsFirstEntryAndEveryReleaseItIsIn) {
    ptr<PluginReloadTask> task = runLoad(fixtureIndex);
    ASSERT_EQ(task->getState(), TaskState::Done);
    const std::vector<ptr<Plugin>>& plugins = task->getPlugins();
    EXPECT_EQ(idsOf(plugins), (std::vector<std::wstring>{L"alpha", L"core", L"beta", L"epsilon", L"zeta"}));

    // Name, tag line, free flag and color come from alpha's first entry, not from the later
    // "Renamed" or "Again" entries. The color text ff8000 gains an opaque top byte and becomes
    // 0xFFFF8000.
    const Plugin& alpha = *plugins[0];
    EXPECT_EQ(alpha.displayName, L"Alpha");
    EXPECT_EQ(alpha.fileName, L"Alpha");
    EXPECT_EQ(alpha.tagLine, L"Warm");
    EXPECT_TRUE(alpha.free);
    EXPECT_EQ(alpha.color, 0xFFFF8000u);
    // Versions and formats are unions over every release that lists the id, previews included, so
    // newestVersion is the preview 131072. The repeated vst3 collapses in the set.
    EXPECT_EQ(alpha.versions, (std::set<uint32_t>{65536, 65792, 131072}));
    EXPECT_EQ(alpha.newestVersion, 131072u);
    EXPECT_EQ(alpha.formats, (std::set<std::wstring>{L"aax", L"au", L"vst3"}));
    // beta is listed without any package and still records the version of its release.
    EXPECT_EQ(plugins[2]->versions, std::set<uint32_t>{65792}) << "registered without a package";
}

TEST_F(PluginReload, KeepsPackageDataPerReleaseAndProduct) {
    ptr<PluginReloadTask> task = runLoad(fixtureIndex);
    ASSERT_EQ(task->getState(), TaskState::Done);
    // Once sorted newest first, index 3 is the oldest release.
    const Release& first = task->getReleases()[3];
    const PluginVersionData& alpha1 = first.pluginVersionData.at(L"alpha");
    EXPECT_EQ(alpha1.packageMac, L"alpha-1.zip");
    EXPECT_EQ(alpha1.packagePresets, L"alpha-presets-1.zip");
    EXPECT_EQ(alpha1.formats, (std::set<std::wstring>{L"au", L"vst3"}));
    EXPECT_EQ(alpha1.dependencies, std::vector<std::wstring>{L"Common"});
    // '../up' would climb out of its folder and 'Other' points at a package path with a slash, so
    // only Common survives.
    EXPECT_EQ(first.dependencies, (std::map<std::wstring, std::wstring>{{L"Common", L"common-1.zip"}}))
        << "names that would leave their folder are skipped";

    const Release& second = task->getReleases()[1];
    // Index 1 is "Second", the first of the two 65792 releases in file order.
    const PluginVersionData& alpha2 = second.pluginVersionData.at(L"alpha");
    // The later alpha entry replaces the earlier entry's data entirely rather than merging with
    // it. Presets and formats come back empty, and the doubled dependency list is kept as written,
    // unlike formats, which form a set.
    EXPECT_EQ(alpha2.packageMac, L"alpha-2b.zip") << "the last entry of a repeated id wins";
    EXPECT_EQ(alpha2.packagePresets, L"");
    EXPECT_TRUE(alpha2.formats.empty());
    EXPECT_EQ(alpha2.dependencies, (std::vector<std::wstring>{L"Common", L"Common"}));
    std::vector<std::wstring> withData;
    for (const auto& [id, data] : second.pluginVersionData)
        withData.push_back(id);
    // beta has no package, gamma, delta and '..' are refused as products, and epsilon's package
    // sits in a subfolder, which leaves only alpha.
    EXPECT_EQ(withData, std::vector<std::wstring>{L"alpha"}) << "no data without a package or with unsafe names";
}

// Every refused name is quoted in the log: gamma's file name, the '..' id, epsilon, and the two
// release dependencies. Deleting the log file first keeps messages from earlier tests out of the
// search.
TEST_F(PluginReload, SkipsEntriesWithUnsafeNamesWithAWarning) {
    setLogLevel(LogLevel::Info);
    deleteLogFile();
    ptr<PluginReloadTask> task = runLoad(fixtureIndex);
    ASSERT_EQ(task->getState(), TaskState::Done);
    const std::wstring log = readLog();
    for (const wchar_t* name : {L"'../Gamma'", L"'..'", L"'epsilon'", L"'../up'", L"'Other'"})
        EXPECT_NE(log.find(name), std::wstring::npos) << name;
}

// The copy is the plugins array of "Second", the newest release not flagged as preview and the
// first of its version in file order, so zeta from "Second again" is absent. It is written as
// compact one-line JSON ending in a newline, keeps unknown fields such as extra, and is left with
// mode 0777.
TEST_F(PluginReload, LeavesTheNewestRegularProductListInTheDataFolder) {
    ptr<PluginReloadTask> task = runLoad(fixtureIndex);
    ASSERT_EQ(task->getState(), TaskState::Done);
    const std::string copy = readFile(ProductIndex().getPath());
    EXPECT_EQ(copy.find("{\"plugins\":[{\"id\":\"alpha\",\"displayName\":\"Renamed\""), 0u) << copy;
    EXPECT_NE(copy.find("\"extra\":{\"kept\":\"in the copy\"}"), std::string::npos) << copy;
    EXPECT_NE(copy.find("\"packageMac\":\"alpha-2b.zip\""), std::string::npos) << "the first of equal versions";
    EXPECT_EQ(copy.find("zeta"), std::string::npos);
    EXPECT_EQ(copy.back(), '\n');
    EXPECT_EQ(std::count(copy.begin(), copy.end(), '\n'), 1);
    struct stat info {};
    ASSERT_EQ(stat(ProductIndex().getPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0777u);
}

// Two indexes still load but leave no copy: one whose only release is a preview, and one whose
// regular release has no plugins array. The fixture removed any earlier copy, so an absent file
// means this load wrote none.
TEST_F(PluginReload, WithoutARegularProductListNothingIsCopiedAndTheLoadSucceeds) {
    for (const char* index : {R"({"releases": [{"version": 1, "date": 0, "notes": "", "preview": "true",
                                   "plugins": [{"id": "a", "displayName": "A", "fileName": "A", "packageMac": "a"}]}]})",
                              R"({"releases": [{"version": 1, "date": 0, "notes": "n"}]})"}) {
        ptr<PluginReloadTask> task = runLoad(index);
        EXPECT_EQ(task->getState(), TaskState::Done) << index;
        EXPECT_FALSE(fs::exists(ProductIndex().getPath())) << index;
    }
}

// The boolean true, the number 1 and their string forms count as true. Everything else is false,
// including "TRUE" in capitals and the empty string. Each load holds one release without plugins.
TEST_F(PluginReload, ThePreviewFlagIsTrueOnlyForTrueOrOne) {
    for (auto [text, preview] : std::initializer_list<std::pair<const char*, bool>>{{R"("true")", true},
                                                                                    {"true", true},
                                                                                    {"1", true},
                                                                                    {R"("1")", true},
                                                                                    {"false", false},
                                                                                    {R"("0")", false},
                                                                                    {R"("yes")", false},
                                                                                    {R"("TRUE")", false},
                                                                                    {R"("")", false}}) {
        ptr<PluginReloadTask> task =
            runLoad(std::string(R"({"releases": [{"version": 1, "date": 0, "notes": "", "preview": )") + text + "}]}");
        ASSERT_EQ(task->getState(), TaskState::Done) << text;
        EXPECT_EQ(task->getReleases()[0].preview, preview) << text;
    }
}

// A parse failure on a request that was not forced leads to exactly one more request, this time
// with forceDownload set. The logged error quotes the cached file's path.
TEST_F(PluginReload, AMalformedFreshDownloadIsFetchedOnceMoreForced) {
    setLogLevel(LogLevel::Info);
    deleteLogFile();
    ptr<PluginReloadTask> task = runLoad({Reply{"{\"releases\": ["}, Reply{fixtureIndex}});
    EXPECT_EQ(task->getState(), TaskState::Done);
    ASSERT_EQ(loader->calls.size(), 2u);
    EXPECT_FALSE(loader->calls[0].forceDownload);
    EXPECT_TRUE(loader->calls[1].forceDownload);
    EXPECT_NE(readLog().find(L"Failed to parse index.json. Trying to redownload. Error: '/cache/index.json(1): "),
              std::wstring::npos)
        << readLog();

    // Both attempts fail to parse, so the task fails with its generic message and never asks for
    // the third reply.
    task = runLoad({Reply{"not json"}, Reply{"still not json"}, Reply{fixtureIndex}});
    EXPECT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(task->getError().infos.at(0).second, L"Could not load release information.");
    EXPECT_EQ(loader->calls.size(), 2u) << "no third attempt";
}

// This reply carries its data with Done but has Failed as its second state, and the task reports
// that as offline. A malformed copy of this kind fails at once, without a forced download.
TEST_F(PluginReload, AMalformedCachedCopyIsNotFetchedAgain) {
    ptr<PluginReloadTask> task = runLoad({Reply{"{", TaskState::Done, TaskState::Failed}, Reply{fixtureIndex}});
    EXPECT_EQ(task->getState(), TaskState::Failed);
    EXPECT_TRUE(task->isOffline());
    EXPECT_EQ(loader->calls.size(), 1u);

    // The same kind of reply with a valid index still loads, and the task stays offline.
    task = runLoad({Reply{fixtureIndex, TaskState::Done, TaskState::Failed}});
    EXPECT_EQ(task->getState(), TaskState::Done);
    EXPECT_TRUE(task->isOffline());
}

// A loader failure passes its own error through, unchanged, as the task's message.
TEST_F(PluginReload, FailsWithTheFuturesErrorOrWithoutReleases) {
    ptr<PluginReloadTask> task = runLoad(
        {Reply{"", TaskState::Failed, TaskState::Failed, Error(L"Download failed for file '/cache/index.json'.")}});
    EXPECT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(task->getError().infos.at(0).second, L"Download failed for file '/cache/index.json'.");

    // The generic message covers JSON that parses but lacks a non-empty releases array: a missing
    // key, an empty array, a releases value that is not an array, and a top-level array.
    for (const char* index : {"{}", R"({"releases": []})", R"({"releases": ""})", "[]"}) {
        task = runLoad(index);
        EXPECT_EQ(task->getState(), TaskState::Failed) << index;
        EXPECT_EQ(task->getError().infos.at(0).second, L"Could not load release information.") << index;
    }
}

// The valid first release does not save the load: one unreadable release fails it and leaves both
// lists empty, so no partial result is kept. A version or date given as a string counts as
// unreadable.
TEST_F(PluginReload, AReleaseWithoutReadableVersionDateOrNotesFailsTheWholeLoad) {
    for (const char* release :
         {R"({"date": 0, "notes": ""})", R"({"version": 1, "notes": ""})", R"({"version": 1, "date": 0})",
          R"({"version": "1.0", "date": 0, "notes": ""})", R"({"version": 1, "date": "yesterday", "notes": ""})"}) {
        ptr<PluginReloadTask> task =
            runLoad(std::string(R"({"releases": [{"version": 2, "date": 0, "notes": ""}, )") + release + "]}");
        EXPECT_EQ(task->getState(), TaskState::Failed) << release;
        EXPECT_TRUE(task->getReleases().empty() && task->getPlugins().empty()) << release;
    }
}

// Every Runtime format folder gets a Tessarine.core bundle of version 1.0.0. core, with file name
// Tessarine, then reads as installed at 0x010000, while alpha has no bundle and is not installed.
TEST_F(PluginReload, RefreshesEachProductsInstallStateFromDisk) {
    for (PluginFormat& format : configuration->formats)
        if (format.kind == PluginFormatKind::Runtime)
            testsupport::writePluginBundle(format.folder / "Tessarine.core", "1.0.0");
    ptr<PluginReloadTask> task = runLoad(fixtureIndex);
    ASSERT_EQ(task->getState(), TaskState::Done);
    EXPECT_EQ(task->getPlugins()[1]->installedVersion, 0x010000u);
    EXPECT_FALSE(task->getPlugins()[0]->isInstalled());
}
