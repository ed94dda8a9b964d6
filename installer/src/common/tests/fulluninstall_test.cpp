/*
 * Tests finishFullUninstall, which acts only when fullUninstallCompleted is set. It removes the
 * installer bundle copy and the log file, and then the data folder only if nothing else is left in
 * it. SetUp rebuilds a data folder holding a bundle and a log. TearDown clears the flag so no test
 * sees another's value.
 */
#include "common/programentry.h"
#include "support/tempdir.h"
#include "system/systempaths.h"
#include "util/log.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

using testsupport::writeFile;

namespace {

// A data folder as a full uninstall leaves it: the installed application copy and the log.
class FinishFullUninstall : public testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(paths.dataFolder);
        fs::create_directories(paths.getInstallerBundlePath() / "Contents" / "MacOS");
        writeFile(paths.getInstallerBundlePath() / "Contents" / "Info.plist", "<plist/>");
        // Writing one line creates the log file that the tests expect to be removed.
        logInfo(L"a line of the log");
        ASSERT_TRUE(fs::exists(logFilePath()));
    }
    void TearDown() override { fullUninstallCompleted = false; }

    const SystemPaths& paths = getSystemPaths();
};

TEST_F(FinishFullUninstall, RemovesTheCopyTheLogAndTheEmptiedDataFolder) {
    fullUninstallCompleted = true;
    finishFullUninstall();
    EXPECT_FALSE(fs::exists(paths.dataFolder));
}

TEST_F(FinishFullUninstall, KeepsADataFolderThatIsNotEmpty) {
    writeFile(paths.dataFolder / "session", "{}");
    fullUninstallCompleted = true;
    finishFullUninstall();
    EXPECT_FALSE(fs::exists(paths.getInstallerBundlePath()));
    EXPECT_FALSE(fs::exists(logFilePath()));
    // Other content keeps the data folder, even though the copy and the log are gone.
    EXPECT_TRUE(fs::exists(paths.dataFolder / "session"));
}

TEST_F(FinishFullUninstall, DoesNothingUnlessTheUninstallCompleted) {
    // Without the flag, both the bundle copy and the log stay.
    finishFullUninstall();
    EXPECT_TRUE(fs::exists(paths.getInstallerBundlePath()));
    EXPECT_TRUE(fs::exists(logFilePath()));
}

} // namespace
