#include "support/diskimage.h"
#include "support/program.h"
#include "support/tempdir.h"
#include "system/processmutex.h"
#include "util/fileutil.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <gtest/gtest.h>

using testsupport::DiskImage;
using testsupport::ProgramResult;
using testsupport::runProgram;
using testsupport::TempDir;

const std::wstring instanceLockName = L"401d1334-f2fe-4f6b-846d-5ff36d58f1f8";
const fs::path installerBundle = fs::path(QVD_INSTALLER_EXE).parent_path().parent_path().parent_path();

namespace {

// Runs the real application in this test's sandbox. Without a display, alerts go to standard error.
class Program : public testing::Test {
protected:
    void SetUp() override { unsetenv("DISPLAY"); }

    static ProgramResult run(const std::vector<std::string>& args) { return runProgram(QVD_INSTALLER_EXE, args); }

    static bool logHas(const std::wstring& text) { return readLog().find(text) != std::wstring::npos; }
};

TEST_F(Program, AStartThatWouldOpenTheWindowSaysSoAndEndsWithOne) {
    const ProgramResult result = run({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Quorvandel Installer cannot open its window in this build.\n");
}

TEST_F(Program, StartedFromADiskImageTakesTheWordsOfItsName) {
    TempDir dir;
    boost::system::error_code error;
    fs::create_directories(dir / "contents");
    copyDirectory(installerBundle, dir / "contents" / "Quorvandel Installer.app", error, false);
    ASSERT_FALSE(error) << error.message();
    const fs::path volume = dir / "Quorvandel Volume";
    DiskImage image(dir / "Quorvandel Installer  [a1b2] (aff).dmg", dir / "contents", volume);

    const ProgramResult result =
        runProgram(volume / "Quorvandel Installer.app" / "Contents" / "MacOS" / "Quorvandel Installer", {"--x"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(logHas(L"Mount point: " + volume.wstring() + L"\n"));
    EXPECT_TRUE(logHas(L"Full command line arguments: [--x, Quorvandel, Installer, [a1b2], (aff)]\n")) << readLog();
}

TEST_F(Program, StartedElsewhereTakesNoWords) {
    const ProgramResult result = run({"--x"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(logHas(L"Installer not run from a mount from what we can tell."));
    EXPECT_TRUE(logHas(L"Full command line arguments: [--x]\n")) << readLog();
}

TEST_F(Program, TellsWhetherAnotherInstanceHoldsTheLock) {
    EXPECT_EQ(run({}).status, 1);
    EXPECT_TRUE(logHas(L"First instance"));
    EXPECT_FALSE(logHas(L"Another instance is already running"));

    ProcessMutex lock(instanceLockName);
    ASSERT_TRUE(lock.tryLock());
    EXPECT_EQ(run({}).status, 1);
    EXPECT_TRUE(logHas(L"Another instance is already running"));
}

TEST_F(Program, ALockFileThatCannotBeOpenedIsFatal) {
    fs::create_directories(fs::path("/tmp/.") += instanceLockName);
    const ProgramResult result = run({});
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.err.find("Fatal error\nQuorvandel Installer cannot continue, we are very sorry for the "
                              "inconvenience.\nPlease contact support@quorvandel.com with the following information:"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(".401d1334-f2fe-4f6b-846d-5ff36d58f1f8"), std::string::npos) << result.err;
    EXPECT_TRUE(logHas(L"Fatal error: std::exception: '"));
    EXPECT_FALSE(logHas(L"Command line: []"));
}

} // namespace
