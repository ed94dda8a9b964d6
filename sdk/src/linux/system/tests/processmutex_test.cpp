#include "support/child.h"
#include "support/tempdir.h"
#include "system/processmutex.h"
#include "util/stringutil.h"
#include "util/types.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testsupport::readFile;
using testsupport::runInChild;
using testsupport::writeFile;

namespace {

// Each test process has a /tmp of its own; the names still differ so that no two tests share a lock file.
fs::path lockFile(const std::wstring& name) {
    return fs::path("/tmp/." + toUtf8(name));
}

std::wstring messageOf(const Error& error) {
    return error.describe().message;
}

std::string tryLockElsewhere(const std::wstring& name) {
    return runInChild([&] { return ProcessMutex(name).tryLock() ? "locked" : "refused"; });
}

// Another process that takes the lock and keeps it until it is released or killed.
class LockHolder {
public:
    explicit LockHolder(const std::wstring& name) {
        int ready[2];
        int hold[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(hold), 0);
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(hold[1]);
            ProcessMutex mutex(name);
            char result = mutex.tryLock() ? '1' : '0';
            if (write(ready[1], &result, 1) != 1)
                _exit(1);
            while (read(hold[0], &result, 1) > 0) {
            }
            mutex.unlock();
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        releaseEnd = hold[1];
        char result = 0;
        EXPECT_EQ(read(ready[0], &result, 1), 1);
        close(ready[0]);
        locked = result == '1';
    }
    ~LockHolder() {
        if (pid > 0)
            release();
    }

    void release() { end(false); }
    void kill() { end(true); }

    bool locked = false;

private:
    void end(bool killIt) {
        if (killIt)
            ::kill(pid, SIGKILL);
        close(releaseEnd);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    pid_t pid = -1;
    int releaseEnd = -1;
};

TEST(ProcessMutex, FirstLockCreatesTheLockFileOpenToEveryone) {
    ProcessMutex mutex(L"qvd-test-create");
    ASSERT_FALSE(fs::exists(lockFile(L"qvd-test-create")));
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_EQ(fs::status(lockFile(L"qvd-test-create")).permissions() & 0777, 0777);
    EXPECT_EQ(readFile(lockFile(L"qvd-test-create")), "");
    EXPECT_EQ(messageOf(mutex.getError()), L"");
}

TEST(ProcessMutex, ExistingLockFileKeepsItsContents) {
    writeFile(lockFile(L"qvd-test-keep"), "kept");
    ProcessMutex mutex(L"qvd-test-keep");
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_EQ(readFile(lockFile(L"qvd-test-keep")), "kept");
}

TEST(ProcessMutex, LockHeldByAnotherProcessIsRefusedAtOnceUntilItEnds) {
    for (bool killHolder : {false, true}) {
        std::wstring name = killHolder ? L"qvd-test-killed" : L"qvd-test-released";
        LockHolder holder(name);
        ASSERT_TRUE(holder.locked);
        ProcessMutex mutex(name);
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(mutex.tryLock());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(messageOf(mutex.getError()), L"");
        killHolder ? holder.kill() : holder.release();
        EXPECT_TRUE(mutex.tryLock()) << killHolder;
    }
}

TEST(ProcessMutex, HeldLockExcludesOtherProcessesUntilUnlocked) {
    ProcessMutex mutex(L"qvd-test-held");
    ASSERT_TRUE(mutex.tryLock());
    EXPECT_EQ(tryLockElsewhere(L"qvd-test-held"), "refused");
    mutex.unlock();
    EXPECT_EQ(tryLockElsewhere(L"qvd-test-held"), "locked");
    ASSERT_TRUE(mutex.tryLock());
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_EQ(tryLockElsewhere(L"qvd-test-held"), "refused");
}

// Record locks belong to the process: a second object of the same name is not excluded, and unlocking either
// releases the process's lock.
TEST(ProcessMutex, ObjectsOfOneProcessShareItsLock) {
    ProcessMutex first(L"qvd-test-shared");
    ProcessMutex second(L"qvd-test-shared");
    ASSERT_TRUE(first.tryLock());
    EXPECT_TRUE(second.tryLock());
    second.unlock();
    EXPECT_EQ(tryLockElsewhere(L"qvd-test-shared"), "locked");
}

TEST(ProcessMutex, UnlockWithoutTheLockDoesNothing) {
    ProcessMutex mutex(L"qvd-test-unlock");
    mutex.unlock();
    ASSERT_TRUE(mutex.tryLock());
    mutex.unlock();
    mutex.unlock();
    EXPECT_EQ(tryLockElsewhere(L"qvd-test-unlock"), "locked");
    EXPECT_TRUE(fs::exists(lockFile(L"qvd-test-unlock")));
}

// A link planted at the lock path is neither followed nor changed, and neither is the file it points to.
TEST(ProcessMutex, LinkAtTheLockPathIsRefused) {
    testsupport::TempDir dir;
    fs::path target = dir / "target";
    writeFile(target, "precious");
    fs::permissions(target, fs::perms(0600));
    fs::create_symlink(target, lockFile(L"qvd-test-link"));
    ProcessMutex mutex(L"qvd-test-link");
    EXPECT_FALSE(mutex.tryLock());
    EXPECT_EQ(messageOf(mutex.getError()), L"Failed to open mutex for reading");
    std::wstring text = mutex.getError().toString();
    EXPECT_NE(text.find(L"  Errno: " + widen(std::strerror(ELOOP)) + L"\n"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"  Status type: 2\n"), std::wstring::npos) << text;
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
}

TEST(ProcessMutex, LockFileThatCannotBeInspectedStoresTheError) {
    std::wstring name(300, L'n');
    ProcessMutex mutex(name);
    EXPECT_FALSE(mutex.tryLock());
    Error error = mutex.getError();
    EXPECT_EQ(messageOf(error), L"Failed to check if mutex exists");
    std::wstring text = error.toString();
    EXPECT_NE(text.find(L"  Path: /tmp/." + name + L"\n"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"  EC: " + toWString(ENAMETOOLONG) + L"\n"), std::wstring::npos) << text;
}

// Another user opens a lock file that root made through the lock, but not one it may not write.
TEST(ProcessMutex, OtherUsersNeedWriteAccessToTheLockFile) {
    struct Case {
        const wchar_t* name;
        int mode; // -1: made by tryLock
        std::string outcome;
    };
    for (const auto& c :
         std::vector<Case>{{L"qvd-test-shared-file", -1, "locked "},
                           {L"qvd-test-readable", 0644, "refused Failed to open mutex for reading. Boost was able"},
                           {L"qvd-test-private", 0600, "refused Failed to open mutex for reading"}}) {
        if (c.mode < 0) {
            ProcessMutex maker(c.name);
            ASSERT_TRUE(maker.tryLock());
        } else {
            writeFile(lockFile(c.name), "");
            fs::permissions(lockFile(c.name), fs::perms(c.mode));
        }
        std::string outcome = runInChild([&] {
            testsupport::becomeNobody();
            ProcessMutex mutex(c.name);
            bool locked = mutex.tryLock();
            return std::string(locked ? "locked " : "refused ") + toUtf8(messageOf(mutex.getError()));
        });
        EXPECT_EQ(outcome, c.outcome) << toUtf8(c.name);
    }
}

} // namespace
