/*
 * Starts the built installer executable as a child process in the test sandbox and checks its exit
 * status, its standard error, its log and the files it writes. Program clears DISPLAY and the data
 * folder before each test, so every run starts from the same point. DataFolder adds the system
 * paths, and QuietRun also serves the demo catalogue from a local web server named in the data
 * folder's server.txt. The cases cover a start with no window, words taken from a disk image's
 * name, the single-instance lock, fatal errors, helper mode, data folder permissions and merging,
 * unattended install, uninstall and sync, and installs served from the cache alone.
 */
#include "common/application.h"
#include "common/commandclient.h"
#include "support/democatalogue.h"
#include "support/diskimage.h"
#include "support/httpserver.h"
#include "support/peer.h"
#include "support/program.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "support/xserver.h"
#include "system/platform.h"
#include "system/processmutex.h"
#include "system/systempaths.h"
#include "util/fileutil.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using testsupport::DiskImage;
using testsupport::HttpReply;
using testsupport::HttpServer;
using testsupport::Peer;
using testsupport::ProgramResult;
using testsupport::readFile;
using testsupport::runProgram;
using testsupport::TempDir;
using testsupport::waitUntil;
using testsupport::writeFile;
using testsupport::XServer;

// The name of the lock that one instance holds. Tests take it themselves to act as another
// instance, or block its file.
const std::wstring instanceLockName = L"401d1334-f2fe-4f6b-846d-5ff36d58f1f8";
// Goes up three levels from the executable: MacOS, then Contents, then the bundle folder. For
// example, X.app/Contents/MacOS/X gives X.app.
const fs::path installerBundle = fs::path(QVD_INSTALLER_EXE).parent_path().parent_path().parent_path();

namespace {

// Runs the real application in this test's sandbox. Without a display, alerts go to standard error.
class Program : public testing::Test {
protected:
    // Each run starts on a computer without a data folder (another test of this program may have made one).
    void SetUp() override {
        // Unset in the test process so the child inherits no display. One test sets it again for
        // itself.
        unsetenv("DISPLAY");
        fs::remove_all(getSystemPaths().dataFolder);
    }

    // Runs the built executable with these arguments and returns once it has ended.
    static ProgramResult run(const std::vector<std::string>& args) { return runProgram(QVD_INSTALLER_EXE, args); }

    // True when the text appears anywhere in the log as readLog returns it after the run.
    static bool logHas(const std::wstring& text) { return readLog().find(text) != std::wstring::npos; }
};

// With no arguments the program would open its window, which this build cannot do, so the run ends
// with status 1 and only that message on standard error.
TEST_F(Program, AStartThatWouldOpenTheWindowSaysSoAndEndsWithOne) {
    const ProgramResult result = run({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Quorvandel Installer cannot open its window in this build: run it with --quiet sync, "
                          "install or uninstall.\n");
}

TEST_F(Program, StartedFromADiskImageTakesTheWordsOfItsName) {
    TempDir dir;
    boost::system::error_code error;
    fs::create_directories(dir / "contents");
    copyDirectory(installerBundle, dir / "contents" / "Quorvandel Installer.app", error, false);
    ASSERT_FALSE(error) << error.message();
    const fs::path volume = dir / "Quorvandel Volume";
    // The image's file name has two spaces in a row, and the logged words show no empty word
    // between them.
    DiskImage image(dir / "Quorvandel Installer  [a1b2] (aff).dmg", dir / "contents", volume);

    // The words of the image's name are appended after the given --x, and the mount point is
    // logged.
    const ProgramResult result =
        runProgram(volume / "Quorvandel Installer.app" / "Contents" / "MacOS" / "Quorvandel Installer", {"--x"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(logHas(L"Mount point: " + volume.wstring() + L"\n"));
    EXPECT_TRUE(logHas(L"Full command line arguments: [--x, Quorvandel, Installer, [a1b2], (aff)]\n")) << readLog();
    // The affiliate file holds a four-byte count whose first byte is 3, then the three characters
    // aff. That is seven bytes, written with an explicit length because of the zero bytes.
    EXPECT_EQ(readFile(getSystemPaths().getAffiliateFilePath()), std::string("\3\0\0\0aff", 7))
        << "a word in parentheses is the affiliate code";
}

TEST_F(Program, StartedElsewhereTakesNoWords) {
    // From the build folder no mount is found, so the arguments stay as given.
    const ProgramResult result = run({"--x"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(logHas(L"Installer not run from a mount from what we can tell."));
    EXPECT_TRUE(logHas(L"Full command line arguments: [--x]\n")) << readLog();
    // The command line is also logged as a list of quoted strings.
    EXPECT_TRUE(logHas(L"Command line: [\"--x\"]\n")) << readLog();
}

TEST_F(Program, TellsWhetherAnotherInstanceHoldsTheLock) {
    EXPECT_EQ(run({}).status, 1);
    EXPECT_TRUE(logHas(L"First instance"));
    EXPECT_FALSE(logHas(L"Another instance is already running"));

    // Holding the lock in the test process makes the next run see another instance.
    ProcessMutex lock(instanceLockName);
    ASSERT_TRUE(lock.tryLock());
    EXPECT_EQ(run({}).status, 1);
    EXPECT_TRUE(logHas(L"Another instance is already running"));
}

TEST_F(Program, ALockFileThatCannotBeOpenedIsFatal) {
    // A folder at the lock file's path, /tmp/. followed by the lock name, so the lock file cannot
    // be opened.
    fs::create_directories(fs::path("/tmp/.") += instanceLockName);
    const ProgramResult result = run({});
    // 255 is the status of a fatal end, and both the support message and the lock path reach
    // standard error.
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.err.find("Fatal error\nQuorvandel Installer cannot continue, we are very sorry for the "
                              "inconvenience.\nPlease contact support@quorvandel.com with the following information:"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(".401d1334-f2fe-4f6b-846d-5ff36d58f1f8"), std::string::npos) << result.err;
    EXPECT_TRUE(logHas(L"Fatal error: std::exception: '"));
    // The fatal error comes before the command line is logged.
    EXPECT_FALSE(logHas(L"Command line: []"));
}

TEST_F(Program, AFatalErrorOfAnUnattendedRunGoesToStandardErrorEvenWithADisplay) {
    XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    fs::create_directories(fs::path("/tmp/.") += instanceLockName);
    // A real X server makes a display available. With --quiet the fatal error still goes to
    // standard error, and the 60-second limit would catch a dialog left waiting.
    const ProgramResult result = runProgram(QVD_INSTALLER_EXE, {"--quiet", "sync"}, std::chrono::seconds(60));
    EXPECT_EQ(result.status, 255) << "no dialog waits for an answer";
    EXPECT_NE(result.err.find("Fatal error\n"), std::string::npos) << result.err;
}

// One helper-mode command line, plus the words that name it in failure messages.
struct HelperCase {
    const char* what;
    std::vector<std::string> args;
};

TEST_F(Program, HelperModeWithMissingOrInvalidValuesEndsWithOne) {
    // --commandClient needs a nonzero numeric process id and a nonempty base name. The last two
    // cases show that it is found after other arguments, and that only its first occurrence is
    // read, here the one with id 0.
    const std::vector<HelperCase> cases{
        {"no values", {"--commandClient"}},
        {"one value", {"--commandClient", "4242"}},
        {"process id 0", {"--commandClient", "0", "base"}},
        {"a process id that is no number", {"--commandClient", "parent", "base"}},
        {"an empty base name", {"--commandClient", "4242", ""}},
        {"after other arguments", {"--quiet", "--logInfo", "--commandClient", "0", "base"}},
        {"the first occurrence counts", {"--commandClient", "0", "base", "--commandClient", "4242", "base"}},
    };
    for (const auto& c : cases) {
        const ProgramResult result = run(c.args);
        EXPECT_EQ(result.status, 1) << c.what;
        // Helper mode writes nothing to standard error, whatever was wrong.
        EXPECT_EQ(result.err, "") << c.what;
    }
    EXPECT_FALSE(logHas(L"Raw command line arguments")) << "no application is made in helper mode";
}

TEST_F(Program, HelperModeServesItsParentAndEndsWithZeroWhenTheParentDies) {
    // A child process that stays alive until go() is called. Its process id is the parent the
    // helper is told to watch.
    Peer parent([](Peer& self) {
        self.waitForGo();
        return 0;
    });
    CommandChannel channel;
    // With an empty name given, the channel's baseName afterwards is what the helper is told to
    // connect to.
    CommandClient::openChannel(channel, L"");
    // The thread writes the status only once the run has returned, so -2 means the program is
    // still running.
    std::atomic<int> status{-2};
    std::thread helper([&] {
        status =
            run({"--logInfo", "--commandClient", std::to_string(parent.processId()), toUtf8(channel.baseName)}).status;
    });
    // The writer becomes Open once the helper has connected to the pipes.
    EXPECT_TRUE(waitUntil([&] { return channel.writer.getState() == NamedPipe::Open; }))
        << "the helper opens the pipes";
    EXPECT_EQ(status, -2) << "the helper serves while its parent lives";
    // The parent exits with 0, and the helper must notice this and end on its own with status 0.
    parent.go();
    EXPECT_EQ(parent.wait(), 0);
    helper.join();
    EXPECT_EQ(status, 0);
}

// Program's sandbox, with the system paths at hand.
class DataFolder : public Program {
protected:
    const SystemPaths& paths = getSystemPaths();
};

TEST_F(DataFolder, APathTakenByAFileIsFatal) {
    // Writing a file at the data folder's parent path makes creating the data folder impossible,
    // which is fatal.
    fs::create_directories(paths.dataFolder.parent_path().parent_path());
    writeFile(paths.dataFolder.parent_path(), "not a folder");
    const ProgramResult result = run({});
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.err.find("Fatal error\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("with the following information:\n\nCould not create Quorvandel folder\n"),
              std::string::npos)
        << result.err;
}

// The permission bits of a path, including the set-id and sticky bits. lstat does not follow a
// link at the end of the path.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST_F(DataFolder, EntriesAreOpenedUpToAllButTheInstalledApplication) {
    for (const fs::path& folder : {paths.dataFolder / "cache", paths.getInstallerBundlePath() / "Contents",
                                   paths.getOldInstallerBundlePath() / "Contents"})
        fs::create_directories(folder);
    writeFile(paths.dataFolder / "cache" / "index.json", "{}");
    // All five entries are closed to the owner alone (0700) before the runs.
    for (const fs::path& path :
         {paths.dataFolder / "cache", paths.dataFolder / "cache" / "index.json", paths.getInstallerBundlePath(),
          paths.getInstallerBundlePath() / "Contents", paths.getOldInstallerBundlePath()})
        fs::permissions(path, fs::owner_all);

    EXPECT_EQ(run({"--skipRelax"}).status, 1);
    EXPECT_EQ(modeOf(paths.dataFolder / "cache"), 0700u) << "--skipRelax leaves the entries as they are";

    // A plain run opens the data folder and the folders and files below it to 0777. The installed
    // and old installer bundles stay at 0700, both the bundles and the folders below them.
    EXPECT_EQ(run({}).status, 1);
    EXPECT_EQ(modeOf(paths.dataFolder), 0777u);
    EXPECT_EQ(modeOf(paths.dataFolder / "cache"), 0777u);
    EXPECT_EQ(modeOf(paths.dataFolder / "cache" / "index.json"), 0777u);
    EXPECT_EQ(modeOf(paths.getInstallerBundlePath()), 0700u);
    EXPECT_EQ(modeOf(paths.getInstallerBundlePath() / "Contents"), 0700u);
    EXPECT_EQ(modeOf(paths.getOldInstallerBundlePath()), 0700u);
}

TEST_F(DataFolder, TheOlderPerUserFolderIsMergedWithoutReplacingEntries) {
    const fs::path legacy = legacyUserDataFolder();
    fs::create_directories(legacy / "presets");
    writeFile(legacy / "presets" / "old.preset", "old");
    // Both folders have cache/index.json, so the older copy must lose to the current one.
    writeFile(legacy / "cache" / "index.json", "older");
    writeFile(paths.dataFolder / "cache" / "index.json", "current");

    EXPECT_EQ(run({}).status, 1);
    // An entry found only in the older folder appears in the data folder, while one found in both
    // keeps the data folder's content.
    EXPECT_EQ(readFile(paths.dataFolder / "presets" / "old.preset"), "old");
    EXPECT_EQ(readFile(paths.dataFolder / "cache" / "index.json"), "current");
}

// "--quiet" runs of the application against the demo catalogue on a test web site named in "server.txt".
class QuietRun : public Program {
protected:
    // Writes the catalogue into the served folder and points the program at the server before
    // every run.
    void SetUp() override {
        Program::SetUp();
        testsupport::writeDemoCatalogue(siteFolder.path());
        // server.txt names the site by its base URL, followed by a newline.
        writeFile(getSystemPaths().dataFolder / "server.txt", site.baseUrl() + "\n");
    }

    // Where a product's VST3 bundle lands.
    static fs::path vst3Bundle(const std::string& fileName) {
        return getSystemPaths().getVst3Folder() / "Quorvandel" / (fileName + ".vst3");
    }

    // Declared before site: members are built in order, so the folder exists when the server is
    // made and is destroyed after it.
    TempDir siteFolder;
    HttpServer site{siteFolder.path()};
};

TEST_F(QuietRun, InstallsAndUninstallsTheNamedProducts) {
    // Products are named by id, separated by commas. The checks below use the bundles' file names.
    ProgramResult result = run({"--quiet", "install", "--plugins", "brightverb,tapedelay"});
    ASSERT_EQ(result.status, 0) << result.err << toUtf8(readLog());
    for (const char* fileName : {"BrightVerb", "TapeDelay"})
        EXPECT_EQ(readBundleInfo(vst3Bundle(fileName)).version, 0x010200u) << fileName;
    // An additional file from the catalogue is installed into the data folder.
    EXPECT_TRUE(fs::exists(getSystemPaths().dataFolder / "Tessarine.core"));

    result = run({"--quiet", "uninstall", "--plugins", "brightverb,tapedelay"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(fs::exists(vst3Bundle("BrightVerb")));
    EXPECT_FALSE(fs::exists(vst3Bundle("TapeDelay")));
}

TEST_F(QuietRun, ErrorsEndWithStatusOne) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    // With the package gone from the site, the tapedelay install fails.
    fs::remove(siteFolder / "files/releases/TapeDelay-1.2.0.zip");
    for (const Case& c : std::initializer_list<Case>{
             {"a missing package", {"--quiet", "install", "--plugins", "tapedelay"}},
             {"an unknown product", {"--quiet", "install", "--plugins", "nonesuch"}},
             {"no mode", {"--quiet"}},
         })
        EXPECT_EQ(run(c.args).status, 1) << c.what;
    // The failed install leaves no bundle behind.
    EXPECT_FALSE(fs::exists(vst3Bundle("TapeDelay")));
}

TEST_F(QuietRun, SyncAsksTheAccountServerAndEndsWithItsOutcome) {
    site.handle("data/getSession", HttpReply{200, R"({"session": {"id": "s-42", "users": []}})"});
    // A sync asks data/getSession with quicksync=true and ends with 0 on a 200 reply.
    EXPECT_EQ(run({"--quiet", "sync"}).status, 0);
    const auto requests = site.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const testsupport::LoggedRequest& request) {
        return request.path == "data/getSession" && request.query.find("quicksync=true") != std::string::npos;
    }));

    // A refusal from the same server ends the sync with 1.
    site.handle("data/getSession", HttpReply{400, "refused"});
    EXPECT_EQ(run({"--quiet", "sync"}).status, 1);
}

TEST_F(QuietRun, RunsWhileAnotherInstanceHoldsTheLock) {
    // An unattended run does not stop for the lock. It only logs that another instance holds it.
    ProcessMutex lock(instanceLockName);
    ASSERT_TRUE(lock.tryLock());
    EXPECT_EQ(run({"--quiet", "install", "--plugins", "tapedelay"}).status, 0);
    EXPECT_TRUE(fs::exists(vst3Bundle("TapeDelay")));
    EXPECT_TRUE(logHas(L"Another instance is already running"));
}

// A run that finds the server's files in the download cache alone (where the payload's deployment puts them) and has
// no web site to ask.
TEST_F(Program, OfflineModeServesTheInstallFromTheCache) {
    TempDir dir;
    testsupport::writeDemoCatalogue(dir / "site");
    fs::create_directories(dir / "app");
    boost::system::error_code error;
    copyDirectory(installerBundle, dir / "app" / "Quorvandel Installer.app", error, false);
    ASSERT_FALSE(error) << error.message();
    // A .payload file beside the bundle copy. The second case expects it alone to put the run in
    // offline mode.
    writeFile(dir / "app" / ".payload", "PK");
    const fs::path copy = dir / "app" / "Quorvandel Installer.app" / "Contents" / "MacOS" / "Quorvandel Installer";
    const fs::path installed = getSystemPaths().getVst3Folder() / "Quorvandel" / "TapeDelay.vst3";

    struct Case {
        const char* what;
        fs::path program;
        std::vector<std::string> args;
    };
    // Program's fixture starts no web site, so each install can only be served from the cache
    // filled below.
    for (const Case& c : std::initializer_list<Case>{
             {"--offlineMode", QVD_INSTALLER_EXE, {"--offlineMode", "--quiet", "install", "--plugins", "tapedelay"}},
             {"a payload beside the bundle", copy, {"--quiet", "install", "--plugins", "tapedelay"}},
         }) {
        // Each case starts from an empty data folder and no installed bundle, then copies the
        // site's release files into the cache.
        fs::remove_all(getSystemPaths().dataFolder);
        fs::remove_all(installed);
        fs::create_directories(getSystemPaths().dataFolder);
        copyDirectory(dir / "site" / "files" / "releases", getSystemPaths().dataFolder / "cache", error, false);
        ASSERT_FALSE(error) << error.message();
        EXPECT_EQ(runProgram(c.program, c.args).status, 0) << c.what;
        EXPECT_TRUE(fs::exists(installed)) << c.what;
    }
}

} // namespace
