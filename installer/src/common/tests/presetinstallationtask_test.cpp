/*
 * Runs PresetInstallationTask through a real OnlineDataLoader against MakerSite, a test site that
 * serves the files each test publishes. The task fetches alpha-presets.zip and replaces the
 * factory presets folder with the archive's contents. It moves any AUPresets entries into the
 * user's Factory Banks folder for the display name. Further tests cover the fallback to a cached
 * package, the distinct messages for load and install failures, and display names that would place
 * those files outside the maker's presets folder.
 */
#include "common/commandclient.h"
#include "common/onlinedataloader.h"
#include "common/presetinstallationtask.h"
#include "common/tests/makersite.h"
#include "support/tempdir.h"
#include "system/systempaths.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using testsupport::HttpFault;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class PresetInstallation : public testing::Test {
protected:
    // The display name defaults to Alpha, which matches userBanks; the last test passes other
    // names.
    ptr<PresetInstallationTask> makeTask(const std::wstring& displayName = L"Alpha") {
        return boost::make_shared<PresetInstallationTask>(commandClient, loader, L"alpha", displayName,
                                                          L"alpha-presets.zip", presetsFolder);
    }

    // Returns the first info's value, or an empty string when there is none, so a failed assertion
    // prints text instead of indexing past the end.
    static std::wstring messageOf(const Error& error) { return error.infos.empty() ? L"" : error.infos[0].second; }

    MakerSite& site = MakerSite::instance();
    const fs::path presetsFolder = getSystemPaths().getFactoryPresetsFolder(L"alpha");
    // The user's Audio Unit preset folder for display name Alpha, under the home folder; the task
    // moves AUPresets files here.
    const fs::path userBanks = fs::path(std::getenv("HOME")) / "Library/Audio/Presets/quorVandel/Alpha/Factory Banks";
    ptr<DataLoader> loader = boost::make_shared<OnlineDataLoader>();
    ptr<CommandClient> commandClient = boost::make_shared<CommandClient>();
};

} // namespace

// The stale files in both folders disappear, so each folder is replaced rather than merged, and
// AUPresets does not remain in the factory folder.
TEST_F(PresetInstallation, ReplacesTheFactoryPresetsAndMovesTheAudioUnitPresetsToTheUser) {
    site.publish("alpha-presets.zip",
                 zipOf({{"Warm.preset", "warm"}, {"Pads/Soft.preset", "soft"}, {"AUPresets/Warm.aupreset", "au"}}));
    writeFile(presetsFolder / "Stale.preset", "stale");
    writeFile(userBanks / "Stale.aupreset", "stale");

    ptr<PresetInstallationTask> task = makeTask();
    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Done) << toUtf8(task->getError().toString());
    EXPECT_EQ(readFile(presetsFolder / "Warm.preset"), "warm");
    EXPECT_EQ(readFile(presetsFolder / "Pads/Soft.preset"), "soft");
    EXPECT_FALSE(fs::exists(presetsFolder / "Stale.preset"));
    EXPECT_FALSE(fs::exists(presetsFolder / "AUPresets"));
    EXPECT_EQ(readFile(userBanks / "Warm.aupreset"), "au");
    EXPECT_FALSE(fs::exists(userBanks / "Stale.aupreset"));
    EXPECT_TRUE(task->describeMissing().empty());
}

TEST_F(PresetInstallation, APackageWithoutAudioUnitPresetsLeavesTheUsersFolderAlone) {
    site.publish("alpha-presets.zip", zipOf({{"Warm.preset", "warm"}}));
    ptr<PresetInstallationTask> task = makeTask();
    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Done) << toUtf8(task->getError().toString());
    EXPECT_EQ(readFile(presetsFolder / "Warm.preset"), "warm");
    // With no AUPresets entries, not even the display-name folder above Factory Banks is created.
    EXPECT_FALSE(fs::exists(userBanks.parent_path()));
}

TEST_F(PresetInstallation, AFailedDownloadFallsBackToTheCachedPackage) {
    // A package in the data folder's cache is used when the scripted fault makes the download
    // fail.
    writeFile(getSystemPaths().dataFolder / "cache/alpha-presets.zip", zipOf({{"Cached.preset", "cached"}}));
    site.server.script(HttpFault{"", 100, 500});
    ptr<PresetInstallationTask> task = makeTask();
    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Done) << toUtf8(task->getError().toString());
    EXPECT_EQ(readFile(presetsFolder / "Cached.preset"), "cached");
}

TEST_F(PresetInstallation, FailuresNameTheStepThatFailed) {
    // Nothing is published, so the download step fails and describeMissing names the presets.
    ptr<PresetInstallationTask> task = makeTask();
    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(messageOf(task->getError()), L"Could not load factory presets for Alpha.");
    EXPECT_TRUE(task->getError().cause);
    EXPECT_EQ(task->describeMissing(), L"Alpha presets are missing.");

    // This time the download works but the archive cannot be opened, which gives the install
    // message and a cause naming the package.
    site.publish("alpha-presets.zip", "not a zip archive");
    task = makeTask();
    task->runUntilDone();
    ASSERT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(messageOf(task->getError()), L"Could not install factory presets for Alpha.");
    ASSERT_TRUE(task->getError().cause);
    EXPECT_NE(messageOf(*task->getError().cause).find(L"alpha-presets.zip"), std::wstring::npos);
}

TEST_F(PresetInstallation, ADisplayNameThatWouldLeaveTheUsersPresetsFolderIsRefused) {
    site.publish("alpha-presets.zip", zipOf({{"AUPresets/Warm.aupreset", "au"}}));
    // Where ".." would lead: the presets folder above the maker's.
    const fs::path outside = userBanks.parent_path().parent_path().parent_path() / "Factory Banks";
    writeFile(outside / "Mine.aupreset", "the user's own");
    // Every one of these names is refused with the install message, the empty name included, and
    // the user's own file outside stays untouched.
    for (const std::wstring name : {L"..", L"A/../..", L""}) {
        ptr<PresetInstallationTask> task = makeTask(name);
        task->runUntilDone();
        ASSERT_EQ(task->getState(), TaskState::Failed) << toUtf8(name);
        EXPECT_EQ(messageOf(task->getError()), L"Could not install factory presets for " + name + L".");
        EXPECT_EQ(readFile(outside / "Mine.aupreset"), "the user's own") << toUtf8(name);
    }
}
