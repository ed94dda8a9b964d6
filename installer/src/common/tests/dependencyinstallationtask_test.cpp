/*
 * Tests the task that downloads a dependency package from the shared test site, unpacks it into
 * the data folder's dependencies/Common and writes the package name into Common.installed beside
 * that folder. Each test builds a task from the fixture's command client and online loader, then
 * either drives it to the end with runUntilDone or steps it once with run. Whether an existing
 * folder is unpacked again depends on the marker's content and the folder's presence. Failures are
 * read back through getError, whose first info carries the message shown to the user.
 */
#include "common/commandclient.h"
#include "common/dependencyinstallationtask.h"
#include "common/onlinedataloader.h"
#include "common/tests/makersite.h"
#include "support/tempdir.h"
#include "system/systempaths.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

class DependencyInstallation : public testing::Test {
protected:
    // The site is one per process, so each fixture republishes the package here; a test that
    // replaces or withdraws it does so afterwards, and the next fixture restores it.
    DependencyInstallation() { site.publish("common-2.zip", zipOf({{"impulse.wav", "new"}, {"sub/a.txt", "a"}})); }

    ptr<DependencyInstallationTask> makeTask() {
        return boost::make_shared<DependencyInstallationTask>(commandClient, loader, L"Common", L"common-2.zip");
    }

    ptr<DependencyInstallationTask> install() {
        ptr<DependencyInstallationTask> task = makeTask();
        task->runUntilDone();
        return task;
    }

    // Gives an empty string when the error has no infos, so a comparison fails instead of indexing
    // an empty vector.
    static std::wstring messageOf(const Error& error) { return error.infos.empty() ? L"" : error.infos[0].second; }

    MakerSite& site = MakerSite::instance();
    const fs::path folder = getSystemPaths().dataFolder / "dependencies/Common";
    // The marker lies beside the folder, not inside it, so removing the folder alone leaves a
    // stale marker behind.
    const fs::path marker = getSystemPaths().dataFolder / "dependencies/Common.installed";
    ptr<DataLoader> loader = boost::make_shared<OnlineDataLoader>();
    ptr<CommandClient> commandClient = boost::make_shared<CommandClient>();
};

} // namespace

TEST_F(DependencyInstallation, UnpacksThePackageAndRecordsItsPath) {
    ptr<DependencyInstallationTask> task = install();
    ASSERT_EQ(task->getState(), TaskState::Done) << toUtf8(task->getError().toString());
    EXPECT_EQ(readFile(folder / "impulse.wav"), "new");
    EXPECT_EQ(readFile(folder / "sub/a.txt"), "a");
    EXPECT_EQ(readFile(marker), "common-2.zip");
    EXPECT_TRUE(task->describeMissing().empty());
}

TEST_F(DependencyInstallation, TheMarkerDecidesWhetherThePackageIsUnpackedAgain) {
    struct Case {
        const char* name;
        bool folder;
        std::optional<std::string> marker;
        bool unpacked;
    };
    // Unpacking is skipped only when the folder exists and the marker names common-2.zip. In
    // "stale marker without folder" the marker exists but the folder does not, so the package is
    // unpacked and the marker rewritten to common-2.zip.
    for (const Case& c :
         {Case{"same package", true, "common-2.zip", false}, Case{"other package", true, "common-1.zip", true},
          Case{"no marker", true, std::nullopt, true},
          Case{"stale marker without folder", false, "common-1.zip", true}}) {
        // Removing the dependencies folder clears both the folder and the marker left by the
        // previous case.
        fs::remove_all(folder.parent_path());
        if (c.folder)
            writeFile(folder / "impulse.wav", "old");
        if (c.marker)
            writeFile(marker, *c.marker);
        ptr<DependencyInstallationTask> task = install();
        ASSERT_EQ(task->getState(), TaskState::Done) << c.name << toUtf8(task->getError().toString());
        EXPECT_EQ(readFile(folder / "impulse.wav"), c.unpacked ? "new" : "old") << c.name;
        // When nothing was unpacked the marker keeps the case's own content; the only such case
        // has a marker, so the dereference is reached only when it holds a value.
        EXPECT_EQ(readFile(marker), c.unpacked ? "common-2.zip" : *c.marker) << c.name;
    }
}

TEST_F(DependencyInstallation, ACorruptPackageFailsAndLeavesNoMarker) {
    // Replaces the bytes the fixture published, so the download succeeds but unpacking fails.
    site.publish("common-2.zip", "not a zip archive");
    writeFile(marker, "common-1.zip");
    ptr<DependencyInstallationTask> task = install();
    ASSERT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(messageOf(task->getError()), L"Could not install additional files (Common).");
    EXPECT_TRUE(task->getError().cause);
    // A failed unpack leaves the earlier marker as it was.
    EXPECT_EQ(readFile(marker), "common-1.zip");
}

TEST_F(DependencyInstallation, AMissingPackageFailsTheTask) {
    site.withdraw("common-2.zip");
    ptr<DependencyInstallationTask> task = install();
    ASSERT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(messageOf(task->getError()), L"Could not load additional files (Common).");
    // A failed load writes no marker at all.
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(DependencyInstallation, ShowsTheDownloadsPercentageWhileItRuns) {
    ptr<DependencyInstallationTask> task = makeTask();
    EXPECT_EQ(task->getStatusText(), L"Installing additional files...");
    // One step leaves the task mid-download. The percentage in the text varies, so only the
    // 30-character prefix and the closing parenthesis are checked.
    task->run();
    const std::wstring downloading = task->getStatusText();
    EXPECT_EQ(downloading.substr(0, 30), L"Downloading additional files (") << downloading;
    EXPECT_EQ(downloading.back(), L')');
    task->runUntilDone();
    EXPECT_EQ(task->getState(), TaskState::Done);
    // Once done, the status text is back to the generic installing text.
    EXPECT_EQ(task->getStatusText(), L"Installing additional files...");
}

TEST_F(DependencyInstallation, DescribesMissingFilesFromTheFolderAndTheMarkerAlone) {
    struct Case {
        bool folder;
        bool marker;
        bool missing;
    };
    for (const Case& c :
         {Case{false, false, true}, Case{true, false, true}, Case{false, true, true}, Case{true, true, false}}) {
        fs::remove_all(folder.parent_path());
        if (c.folder)
            fs::create_directories(folder);
        if (c.marker)
            writeFile(marker, "another-package.zip");
        EXPECT_EQ(makeTask()->describeMissing(), c.missing ? L"Some additional files (Common) are missing." : L"")
            << c.folder << c.marker;
    }
}
