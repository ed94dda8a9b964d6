/*
 * Tests Process on Linux by starting the helper program at childProgram in its exit, signal, hold
 * and record modes and checking the state, the error text and the log lines that result. The
 * record mode writes its arguments to a file, and recorded() reads that file back, so a test can
 * see the exact argv and whether the child leads its own session. Hold keeps a hold child running
 * until the test closes a pipe. makeBundle builds an application bundle directory whose
 * Contents/MacOS entry links to the helper. The tests cover the asChild, withAdministratorRights
 * and asApplication flags, and resolveBundleExecutable.
 */
#include "support/asnobody.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "system/process.h"
#include "util/log.h"
#include "util/stringutil.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using testsupport::readFile;
using testsupport::runAsNobody;
using testsupport::TempDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

const fs::path childProgram = QVD_PROCESSCHILD;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    // Splits at each newline and drops any text after the last one: "a\nb\n" gives {"a", "b"},
    // while "a\nb" gives only {"a"}.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    return result;
}

// The state once the program has left the running state (or still running after the wait).
int stateAfterEnd(Process& process) {
    waitUntil([&] { return process.getState() != Process::running; });
    return process.getState();
}

// The lines a "record" child wrote, once it has written them all.
std::vector<std::string> recorded(const fs::path& file) {
    // The child writes FILE.part and renames it to FILE, so once FILE exists all of its lines are
    // in it. On timeout this returns an empty vector, which fails every comparison.
    return waitUntil([&] { return fs::exists(file); }) ? lines(readFile(file)) : std::vector<std::string>{};
}

// A pipe whose read end a "hold" child inherits; the child ends when release closes the write end.
class Hold {
public:
    Hold() {
        // Both ends start as close-on-exec. The next line clears the flag on the read end only, so
        // the child inherits the read end but not the write end. If the child held the write end
        // too, its read would never reach end of file.
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        fcntl(fds[0], F_SETFD, 0);
    }
    ~Hold() {
        // Closes both ends. After release() the write end is -1, so it is not closed a second
        // time.
        close(fds[0]);
        release();
    }
    // Passes the descriptor number as text, which becomes the FD argument of the hold mode.
    std::wstring readEnd() const { return toWString(fds[0]); }
    void release() {
        if (fds[1] >= 0)
            close(fds[1]);
        fds[1] = -1;
    }

private:
    // fds[0] is the read end and fds[1] the write end; fds[1] becomes -1 once released.
    int fds[2];
};

// An application bundle whose executable (named by the Info.plist, or absent when executable is empty) is the
// test program.
fs::path makeBundle(const fs::path& folder, const std::string& executable, bool linkExecutable = true) {
    // When executable is empty, the Info.plist has no CFBundleExecutable and the link is named
    // "Test App". When linkExecutable is false, Contents/MacOS stays empty.
    fs::path bundle = folder / "Test App.app";
    std::string keys = "<key>CFBundleName</key><string>Test App</string>";
    if (!executable.empty())
        keys += "<key>CFBundleExecutable</key><string>" + executable + "</string>";
    writeFile(bundle / "Contents" / "Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>" +
                  keys + "</dict></plist>\n");
    fs::create_directories(bundle / "Contents" / "MacOS");
    if (linkExecutable)
        fs::create_symlink(childProgram,
                           bundle / "Contents" / "MacOS" / (executable.empty() ? "Test App" : executable));
    return bundle;
}

TEST(Process, PlainChildRunsUntilItEnds) {
    Hold hold;
    // The state is read twice to show that polling does not change it while the pipe is still
    // open.
    auto process = Process::create(childProgram, {L"hold", hold.readEnd()}, Process::asChild);
    EXPECT_EQ(process->getState(), Process::running);
    EXPECT_EQ(process->getState(), Process::running);
    hold.release();
    EXPECT_EQ(stateAfterEnd(*process), Process::finished);
    EXPECT_EQ(process->getState(), Process::finished);
    EXPECT_EQ(process->getError(), L"");
}

// Exit status 0, exit status 3 and death by SIGTERM all report finished. args.back() labels the
// failing case.
TEST(Process, PlainChildEndsFinishedWhateverItsStatus) {
    for (auto args : std::vector<std::vector<std::wstring>>{{L"exit", L"0"}, {L"exit", L"3"}, {L"signal"}}) {
        auto process = Process::create(childProgram, args, Process::asChild);
        EXPECT_EQ(stateAfterEnd(*process), Process::finished) << toUtf8(args.back());
        EXPECT_EQ(process->getState(), Process::finished);
    }
}

TEST(Process, PlainChildGetsItsOwnPathFirstAndStaysInOurSession) {
    TempDir dir;
    fs::path out = dir / "out";
    auto process =
        Process::create(childProgram, {L"record", fromUtf8(out.string()), L"a b", L"\u00fcber"}, Process::asChild);
    // argv[0] is the helper's own path. Spaces and non-ASCII arguments arrive unchanged, and
    // "member" shows the child stayed in the test's session.
    EXPECT_EQ(recorded(out),
              (std::vector<std::string>{childProgram.string(), "record", out.string(), "a b", "\u00fcber", "member"}));
    EXPECT_EQ(stateAfterEnd(*process), Process::finished);
}

TEST(Process, PlainChildOfABundleRunsItsExecutable) {
    TempDir dir;
    fs::path bundle = makeBundle(dir.path(), "Runner");
    fs::path out = dir / "out";
    Process::create(bundle, {L"record", fromUtf8(out.string())}, Process::asChild);
    fs::path executable = bundle / "Contents" / "MacOS" / "Runner";
    // The bundle path resolves through Info.plist to Contents/MacOS/Runner, and argv[0] is that
    // executable's path rather than the bundle's.
    EXPECT_EQ(recorded(out), (std::vector<std::string>{executable.string(), "record", out.string(), "member"}));
}

// A spawn that fails leaves the state at notStarted with a fixed error text. Both are read twice
// to show they stay stable. In these tests the number in the log's parentheses is 2 for asChild, 1
// for withAdministratorRights and 0 for asApplication.
TEST(Process, FailedStartStaysNotStartedWithItsReason) {
    TempDir dir;
    fs::path missing = dir / "missing";
    auto process = Process::create(missing, {L"x"}, Process::asChild);
    EXPECT_EQ(process->getState(), Process::notStarted);
    EXPECT_EQ(process->getError(), L"posix_spawn failed: 2");
    EXPECT_EQ(process->getState(), Process::notStarted);
    EXPECT_EQ(process->getError(), L"posix_spawn failed: 2");
    EXPECT_NE(readLog().find(L"Launching process (2): " + fromUtf8(missing.string()) + L" [x]"), std::wstring::npos);
    EXPECT_NE(readLog().find(L"posix_spawn failed: 2"), std::wstring::npos);
}

// Running as root, the program with administrator rights is spawned directly, with the given arguments only.
TEST(Process, AdministratorRightsAsRootRunTheBundleExecutableDirectly) {
    ASSERT_EQ(geteuid(), 0u) << "the tests run as root";
    TempDir dir;
    fs::path bundle = makeBundle(dir.path(), "Helper");
    fs::path out = dir / "out";
    auto process =
        Process::create(bundle, {L"record", fromUtf8(out.string()), L"--logInfo"}, Process::withAdministratorRights);
    fs::path executable = bundle / "Contents" / "MacOS" / "Helper";
    EXPECT_EQ(recorded(out),
              (std::vector<std::string>{executable.string(), "record", out.string(), "--logInfo", "member"}));
    EXPECT_EQ(stateAfterEnd(*process), Process::finished);
    // The log names the bundle that was asked for, not the executable resolved from it.
    EXPECT_NE(readLog().find(L"Launching process (1): " + fromUtf8(bundle.string()) + L" [record, "),
              std::wstring::npos);

    // Exit statuses that pkexec uses for a refusal mean nothing from a program spawned directly.
    auto helper = Process::create(childProgram, {L"exit", L"127"}, Process::withAdministratorRights);
    EXPECT_EQ(stateAfterEnd(*helper), Process::finished);
    EXPECT_EQ(helper->getError(), L"");
}

// Without root, pkexec asks for the rights; where no authorisation can be had (no polkit here) it ends with 127 and
// the program never starts. Bit 0 of the flags wins over bit 1, and a later start asks again.
TEST(Process, AdministratorRightsRefusedLeaveTheProcessNotStarted) {
    if (!fs::exists("/usr/bin/pkexec"))
        GTEST_SKIP() << "pkexec is not installed";
    // The body runs in a child that is nobody, so pkexec has to ask for rights. Each of the two
    // attempts must end notStarted with an "Authorization failed: " error. Any other outcome is
    // printed to stderr. runAsNobody returns -1 if the child could not become nobody, which also
    // fails the check against 2.
    int result = runAsNobody([] {
        int refusals = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto process =
                Process::create(childProgram, {L"exit", L"0"}, Process::withAdministratorRights | Process::asChild);
            int state = stateAfterEnd(*process);
            if (state == Process::notStarted && startsWith(process->getError(), L"Authorization failed: "))
                ++refusals;
            else
                std::fprintf(stderr, "state %d, error '%s'\n", state, toUtf8(process->getError()).c_str());
        }
        return refusals;
    });
    EXPECT_EQ(result, 2);
}

TEST(Process, ApplicationRunsTheBundleExecutableInANewSession) {
    TempDir dir;
    fs::path bundle = makeBundle(dir.path(), "Quorvandel Installer");
    fs::path out = dir / "out";
    auto process =
        Process::create(bundle, {L"record", fromUtf8(out.string()), L"--skipUpdate"}, Process::asApplication);
    // The state is checked straight after create: an application that did start is not notStarted.
    EXPECT_NE(process->getState(), Process::notStarted);
    fs::path executable = bundle / "Contents" / "MacOS" / "Quorvandel Installer";
    EXPECT_EQ(recorded(out),
              (std::vector<std::string>{executable.string(), "record", out.string(), "--skipUpdate", "leader"}));
    EXPECT_EQ(stateAfterEnd(*process), Process::finished);
}

TEST(Process, ApplicationWithoutProgramLogsItsEmptyArgumentList) {
    auto process = Process::create(fs::path(), {}, Process::asApplication);
    EXPECT_EQ(process->getState(), Process::notStarted);
    // An empty path gives an error naming '' and a log line with an empty program and an empty
    // list "[]".
    EXPECT_EQ(process->getError(), L"Unable to launch application ''.");
    EXPECT_NE(readLog().find(L"Launching process (0):  []"), std::wstring::npos);
}

TEST(Process, ApplicationThatCannotStartStaysNotStarted) {
    TempDir dir;
    fs::path notABundle = dir / "folder";
    fs::create_directories(notABundle);
    fs::path broken = makeBundle(dir / "broken", "Missing", false);
    struct Case {
        fs::path program;
        std::wstring error;
    };
    // A plain folder and a plain executable are both refused as applications. A bundle whose named
    // executable is absent gets a different message that carries the system's error text.
    for (const auto& c :
         std::vector<Case>{{notABundle, L"Unable to launch application '" + fromUtf8(notABundle.string()) + L"'."},
                           {childProgram, L"Unable to launch application '" + fromUtf8(childProgram.string()) + L"'."},
                           {broken, L"The application '" + fromUtf8(broken.string()) +
                                        L"' could not be launched: No such file or directory"}}) {
        auto process = Process::create(c.program, {}, Process::asApplication);
        EXPECT_EQ(process->getState(), Process::notStarted) << c.program;
        EXPECT_EQ(process->getError(), c.error);
    }
}

TEST(Process, ResolveBundleExecutable) {
    TempDir dir;
    fs::path named = makeBundle(dir / "a", "Exec", false);
    fs::path nameOnly = makeBundle(dir / "b", "", false);
    fs::path plain = dir / "plain";
    writeFile(plain, "");
    // The executable is not linked here, yet the path still comes from CFBundleExecutable.
    EXPECT_EQ(resolveBundleExecutable(named), named / "Contents" / "MacOS" / "Exec");
    // Without CFBundleExecutable the result is "Test App", which is both the CFBundleName and the
    // bundle folder's stem.
    EXPECT_EQ(resolveBundleExecutable(nameOnly), nameOnly / "Contents" / "MacOS" / "Test App");
    // A plain file and a path that does not exist come back unchanged.
    EXPECT_EQ(resolveBundleExecutable(plain), plain);
    EXPECT_EQ(resolveBundleExecutable(dir / "missing.app"), dir / "missing.app");
}

} // namespace
