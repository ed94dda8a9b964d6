/*
 * Drives whole installs of the products in a small release index against the maker's test site.
 * Packages served over HTTP are fetched into the data folder's cache and unpacked into the
 * sandbox's plug-in, preset and additional-file folders by the background executor. The fixture
 * publishes every package, sets the VST3 and Audio Unit folders, and gathers each reported error
 * into reports. It also waits for the repository to load the index, so that product() can find
 * ids. Each test calls install or uninstall, which pump the main loop until the plug-in is no
 * longer busy, and then checks the files, the plug-in's state fields and the reports.
 */
#include "common/backgroundtaskexecutor.h"
#include "common/commandclient.h"
#include "common/configuration.h"
#include "common/errorhandler.h"
#include "common/onlinedataloader.h"
#include "common/plugin.h"
#include "common/pluginrepository.h"
#include "common/tests/makersite.h"
#include "support/mainloop.h"
#include "support/tempdir.h"
#include "system/downloadtask.h"
#include "system/platform.h"
#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <set>

using testsupport::HttpFault;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Two releases, newest first, and 131072 and 65536 are the values of second and first below. Only
// the newer alpha carries presets, an AAX format and the Common dependency, and beta exists only
// in the newer release, with VST3 alone.
const char* const releaseIndex = R"({"releases": [
  {"version": 131072, "date": 0, "notes": "Second", "dependencies": {"Common": "common-1.zip"},
   "plugins": [
     {"id": "alpha", "displayName": "Alpha", "fileName": "AlphaFx", "packageMac": "alpha-2.zip",
      "packagePresets": "alpha-presets-2.zip", "formats": ["vst3", "au", "aax"], "dependencies": ["Common"]},
     {"id": "beta", "displayName": "Beta", "fileName": "BetaFx", "packageMac": "beta-2.zip", "formats": ["vst3"],
      "dependencies": ["Common"]}]},
  {"version": 65536, "date": 0, "notes": "First", "dependencies": {"Common": "common-1.zip"},
   "plugins": [
     {"id": "alpha", "displayName": "Alpha", "fileName": "AlphaFx", "packageMac": "alpha-1.zip",
      "formats": ["vst3", "au"]}]}
]})";

// Release versions as the index writes them. The tests expect a bundle built as "2.0.0" to read
// back as second.
constexpr uint32_t first = 0x010000;
constexpr uint32_t second = 0x020000;

// Bytes that do not compress, so that a broken-off download cannot finish through its retries.
std::string noise(size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed makes the bytes, and so the package sizes, the same on every run.
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // The top eight bits are taken because the low bits of this recurrence repeat with short
        // periods.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The road of one install against the maker's site: the release index and real packages served over HTTP,
// downloaded into the cache and installed into the sandbox's system folders by the background executor.
class ProductInstallation : public testing::Test {
protected:
    ProductInstallation() {
        setLogLevel(LogLevel::Warning);
        // Puts the program's start ten seconds in the past, so files written to the cache during a
        // test are newer than it. The break-off test moves it ahead.
        programStartTime = std::time(nullptr) - 10;
        // The constructor runs before every test and republishes each package, which undoes what
        // an earlier test republished on the shared site.
        site.publish("index.json", releaseIndex);
        site.publish("alpha-1.zip", pluginPackage("AlphaFx", {"vst3", "component"}, "1.0.0"));
        site.publish("alpha-2.zip", pluginPackage("AlphaFx", {"vst3", "component", "aaxplugin"}, "2.0.0"));
        site.publish("beta-2.zip", pluginPackage("BetaFx", {"vst3"}, "2.0.0"));
        // The AUPresets entry is the one the first test expects in the user's Audio Unit preset
        // folder rather than in the factory presets folder.
        site.publish("alpha-presets-2.zip", zipOf({{"Warm.preset", "warm"}, {"AUPresets/Warm.aupreset", "au"}}));
        site.publish("common-1.zip", zipOf({{"impulse.wav", "impulse"}}));
        // No AAX folder is set, and the first test expects neither alpha's AAX bundle nor the AAX
        // folder to appear.
        configuration->setFolder(PluginFormatKind::Vst3, getSystemPaths().getVst3Folder() / "Quorvandel");
        configuration->setFolder(PluginFormatKind::Au, "/Library/Audio/Plug-Ins/Components");
        // As the application runs it: a failed task cancels those waiting behind it.
        executor->getQueue()->setCancelOnFailure(true);
        // Every reported error lands in reports as text. The subscription is keyed to token, a
        // fixture member.
        errorHandler->then(token, [this](Severity, const Error& error) { reports.push_back(error.toString()); });
        repository->reload();
        // The install tests need the index loaded, so this waits on the main loop until the
        // repository lists plug-ins.
        EXPECT_TRUE(testsupport::runLoopUntil([this] { return !repository->plugins.empty(); }));
    }

    // A miss is a failed expectation and returns null, on which the caller's next call would fail.
    ptr<Plugin> product(const std::wstring& id) {
        ptr<Plugin> plugin = repository->findPlugin(id);
        EXPECT_TRUE(plugin) << id;
        return plugin;
    }

    // The busy check right after the call shows the work is queued rather than done inline. The
    // loop then runs for up to 30 seconds until the plug-in is idle.
    void install(const ptr<Plugin>& plugin, uint32_t version) {
        plugin->install(version, executor, repository, commandClient, loader, errorHandler);
        EXPECT_TRUE(plugin->isBusy());
        EXPECT_TRUE(testsupport::runLoopUntil([&plugin] { return !plugin->isBusy(); }, std::chrono::seconds(30)));
    }

    // Waits the same way as install, without checking that the plug-in became busy.
    void uninstall(const ptr<Plugin>& plugin) {
        plugin->uninstall(executor, commandClient);
        EXPECT_TRUE(testsupport::runLoopUntil([&plugin] { return !plugin->isBusy(); }, std::chrono::seconds(30)));
    }

    // Every file below the plug-in folders (the folders themselves stay once made).
    static std::set<std::string> pluginFiles() {
        std::set<std::string> found;
        // Roots that do not exist are skipped, so a run with no AAX install gives no AAX entries
        // instead of an error.
        for (const fs::path& root : {fs::path("/Library/Audio"), getSystemPaths().getAaxFolder()})
            if (fs::exists(root))
                for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
                    if (!fs::is_directory(entry.path()))
                        found.insert(entry.path().string());
        return found;
    }

    // Finds the configured format of that kind and asks where a bundle of that file name is
    // installed. An empty path comes back when no format of that kind is configured, and
    // fs::exists on it is false.
    fs::path bundle(PluginFormatKind kind, const std::wstring& fileName) const {
        for (const PluginFormat& format : configuration->formats)
            if (format.kind == kind)
                return installedBundlePath(format, fileName);
        return {};
    }

    // The version recorded in an installed bundle, as a number comparable with first and second.
    static uint32_t versionOf(const fs::path& bundle) { return readBundleInfo(bundle).version; }

    // The tests find the download cache and the dependencies folder, with its .installed marker
    // files, below this folder.
    const fs::path dataFolder = makeDataFolderPath();
    MakerSite& site = MakerSite::instance();
    ptr<Configuration> configuration = boost::make_shared<Configuration>();
    ptr<ErrorHandler> errorHandler = boost::make_shared<ErrorHandler>();
    ptr<DataLoader> loader = boost::make_shared<OnlineDataLoader>();
    ptr<CommandClient> commandClient = boost::make_shared<CommandClient>();
    ptr<BackgroundTaskExecutor> executor = boost::make_shared<BackgroundTaskExecutor>(errorHandler);
    // Members are built in declaration order, so the loader, configuration, executor and error
    // handler exist before the repository that takes them.
    ptr<PluginRepository> repository =
        boost::make_shared<PluginRepository>(loader, configuration, nullptr, executor, errorHandler);
    // Only its lifetime is used, as the key of the subscriptions made in the constructor and the
    // tests.
    ptr<int> token = boost::make_shared<int>(0);
    std::vector<std::wstring> reports;
};

} // namespace

TEST_F(ProductInstallation, InstallsPresetsEnabledFormatsAndAdditionalFilesThenRefreshesTheState) {
    ptr<Plugin> alpha = product(L"alpha");
    int stateChanges = 0;
    int taskChanges = 0;
    // Each counter tallies one signal over the whole install, and the test expects exactly one of
    // each.
    alpha->installStateChanged.then(token, [&stateChanges] { ++stateChanges; });
    alpha->tasksChanged.then(token, [&taskChanges] { ++taskChanges; });

    install(alpha, second);
    EXPECT_TRUE(reports.empty()) << (reports.empty() ? "" : toUtf8(reports[0]));
    EXPECT_EQ(taskChanges, 1);
    EXPECT_EQ(stateChanges, 1);

    EXPECT_EQ(versionOf(bundle(PluginFormatKind::Vst3, L"AlphaFx")), second);
    EXPECT_EQ(versionOf(bundle(PluginFormatKind::Au, L"AlphaFx")), second);
    EXPECT_EQ(readFile(bundle(PluginFormatKind::Au, L"AlphaFx") / "Contents/MacOS/AlphaFx"), "component 2.0.0");
    // The package holds an AAX bundle, but with no AAX folder configured neither it nor the AAX
    // folder appears.
    EXPECT_FALSE(fs::exists(bundle(PluginFormatKind::Aax, L"AlphaFx")));
    EXPECT_FALSE(fs::exists(getSystemPaths().getAaxFolder()));

    const fs::path presets = getSystemPaths().getFactoryPresetsFolder(L"alpha");
    EXPECT_EQ(readFile(presets / "Warm.preset"), "warm");
    // The AUPresets/ entries are routed out of the factory presets folder into the user's Audio
    // Unit presets path checked below.
    EXPECT_FALSE(fs::exists(presets / "AUPresets"));
    const fs::path home = std::getenv("HOME");
    EXPECT_EQ(readFile(home / "Library/Audio/Presets/quorVandel/Alpha/Factory Banks/Warm.aupreset"), "au");

    EXPECT_EQ(readFile(dataFolder / "dependencies/Common/impulse.wav"), "impulse");
    // The marker holds the name of the package that the additional files came from.
    EXPECT_EQ(readFile(dataFolder / "dependencies/Common.installed"), "common-1.zip");
    // Every downloaded package stays in the cache after the install.
    for (const char* package : {"alpha-2.zip", "alpha-presets-2.zip", "common-1.zip"})
        EXPECT_TRUE(fs::exists(dataFolder / "cache" / package)) << package;

    EXPECT_EQ(alpha->installedVersion, second);
    // AAX is absent from the kinds because it was never installed.
    EXPECT_EQ(alpha->installedKinds, (std::set<PluginFormatKind>{PluginFormatKind::Vst3, PluginFormatKind::Au}));
    EXPECT_TRUE(alpha->tasks.empty());
}

TEST_F(ProductInstallation, ASecondProductKeepsTheInstalledAdditionalFiles) {
    install(product(L"alpha"), second);
    // This file is not in the Common package, so it survives only if the second install leaves the
    // folder as it is.
    writeFile(dataFolder / "dependencies/Common/added-later.txt", "kept");

    ptr<Plugin> beta = product(L"beta");
    install(beta, second);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(versionOf(bundle(PluginFormatKind::Vst3, L"BetaFx")), second);
    EXPECT_EQ(readFile(dataFolder / "dependencies/Common/added-later.txt"), "kept");
    // Both products name common-1.zip for Common, so the marker already matches.
    EXPECT_EQ(readFile(dataFolder / "dependencies/Common.installed"), "common-1.zip");
    EXPECT_EQ(beta->installedVersion, second);
}

TEST_F(ProductInstallation, UninstallRemovesExactlyTheInstalledBundles) {
    install(product(L"beta"), second);
    // The snapshot is taken with beta alone installed, so the comparison after uninstalling alpha
    // shows that beta's files are untouched.
    const std::set<std::string> before = pluginFiles();
    ptr<Plugin> alpha = product(L"alpha");
    install(alpha, second);
    // Alpha must add files, or the equality after the uninstall would prove nothing.
    ASSERT_NE(pluginFiles(), before);

    uninstall(alpha);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(pluginFiles(), before);
    EXPECT_FALSE(fs::exists(bundle(PluginFormatKind::Vst3, L"AlphaFx")));
    EXPECT_FALSE(fs::exists(bundle(PluginFormatKind::Au, L"AlphaFx")));
    EXPECT_EQ(alpha->installedVersion, 0u);
    EXPECT_TRUE(alpha->installedKinds.empty());
    // Presets and additional files are not the product's bundles: they stay.
    EXPECT_TRUE(fs::exists(getSystemPaths().getFactoryPresetsFolder(L"alpha") / "Warm.preset"));
    EXPECT_TRUE(fs::exists(dataFolder / "dependencies/Common.installed"));
}

TEST_F(ProductInstallation, WhenTheServerBreaksOffPresetsComeFromTheCacheButPackagesAreRefused) {
    ptr<Plugin> alpha = product(L"alpha");
    install(alpha, second);
    ASSERT_TRUE(reports.empty());

    // Newer packages that every attempt breaks off, and a check with the server for every cached file.
    site.publish("alpha-presets-2.zip", zipOf({{"Warm.preset", "newer"}, {"noise.bin", noise(300000)}}));
    // The republished package is a different build, 2.0.1, so a completed download would change
    // the bundles' version.
    site.publish("alpha-2.zip", pluginPackage("AlphaFx", {"vst3", "component"}, "2.0.1") + noise(300000));
    site.server.script(HttpFault{"", 1000, 0, 1000});
    // Every cached file is now older than the program's start.
    programStartTime = std::time(nullptr) + 3600;

    install(alpha, second);
    ASSERT_EQ(reports.size(), 1u) << toUtf8(reports.back());
    // The failure is reported once, naming the product's display name.
    EXPECT_NE(reports[0].find(L"Could not fetch Alpha."), std::wstring::npos) << reports[0];
    // The presets check broke off, yet the presets still come from the earlier download: the old
    // content, not the republished one.
    EXPECT_EQ(readFile(getSystemPaths().getFactoryPresetsFolder(L"alpha") / "Warm.preset"), "warm");
    // The package fetch is refused, so both bundles still hold the earlier install.
    EXPECT_EQ(versionOf(bundle(PluginFormatKind::Vst3, L"AlphaFx")), second);
    EXPECT_EQ(versionOf(bundle(PluginFormatKind::Au, L"AlphaFx")), second);
    EXPECT_EQ(alpha->installedVersion, second);
}

TEST_F(ProductInstallation, ACorruptPackageFailsClearlyAndLeavesTheOtherFormatsInstalled) {
    ptr<Plugin> alpha = product(L"alpha");
    // The first release has no presets or dependencies, so only the VST3 and Audio Unit bundles
    // are installed.
    install(alpha, first);
    ASSERT_TRUE(reports.empty()) << toUtf8(reports[0]);
    ASSERT_EQ(alpha->installedVersion, first);

    // Only the package is corrupted, and the index still offers the second release.
    site.publish("alpha-2.zip", "not a zip archive");
    install(alpha, second);
    ASSERT_EQ(reports.size(), 1u) << toUtf8(reports.back());
    // The message names the cache file, which shows that the download arrived and that reading it
    // failed.
    EXPECT_NE(reports[0].find(L"Unable to read zip file: '" + fromUtf8((dataFolder / "cache/alpha-2.zip").string())),
              std::wstring::npos)
        << reports[0];
    // Audio Units come first: their old bundle is gone; the VST3 installation behind it never ran.
    EXPECT_FALSE(fs::exists(bundle(PluginFormatKind::Au, L"AlphaFx")));
    EXPECT_EQ(versionOf(bundle(PluginFormatKind::Vst3, L"AlphaFx")), first);
    // The failed install keeps the version at first and drops Au from installedKinds, matching the
    // files left on disk.
    EXPECT_EQ(alpha->installedVersion, first);
    EXPECT_EQ(alpha->installedKinds, std::set<PluginFormatKind>{PluginFormatKind::Vst3});
}
