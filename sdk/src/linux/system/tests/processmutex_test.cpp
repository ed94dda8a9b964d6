/*
 * Tests ProcessMutex, a lock kept on the file /tmp/.<name>, by setting it against other processes.
 * Those are forked with runInChild, Peer and runAsNobody, since only another process is excluded
 * by the lock. The tests cover how the file is created and kept, that a held lock refuses others
 * at once, that objects in one process share the lock, that unlock can be repeated, and the errors
 * stored by getError when a link, a long name or permissions stop the open.
 */
#include "support/asnobody.h"
#include "support/child.h"
#include "support/peer.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "system/processmutex.h"
#include "util/stringutil.h"
#include "util/types.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using testsupport::Peer;
using testsupport::readFile;
using testsupport::runAsNobody;
using testsupport::runInChild;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Each test process has a /tmp of its own; the names still differ so that no two tests share a lock file.
fs::path lockFile(const std::wstring& name) {
    // For example, L"qvd-test-held" maps to "/tmp/.qvd-test-held".
    return fs::path("/tmp/." + toUtf8(name));
}

std::wstring messageOf(const Error& error) {
    return error.describe().message;
}

std::string tryLockElsewhere(const std::wstring& name) {
    // tryLock runs in a forked child, so it counts as another process. Only its result string
    // comes back.
    return runInChild([&] { return ProcessMutex(name).tryLock() ? "locked" : "refused"; });
}

// Another process that takes the lock and keeps it until it is let go (or killed, when the holder is destroyed).
class LockHolder {
public:
    explicit LockHolder(const std::wstring& name)
        : marker("/tmp/holder-" + toUtf8(name)), peer([name, marker = marker](Peer& self) {
              ProcessMutex mutex(name);
              if (!mutex.tryLock())
                  return 1;
              writeFile(marker, "");
              self.waitForGo();
              mutex.unlock();
              return 0;
          }) {}

    bool locked() {
        return waitUntil([&] { return fs::exists(marker); });
    }
    // Lets the peer unlock and returns its exit result.
    int release() {
        peer.go();
        return peer.wait();
    }

private:
    fs::path marker;
    Peer peer;
};

TEST(ProcessMutex, FirstLockCreatesTheLockFileOpenToEveryone) {
    ProcessMutex mutex(L"qvd-test-create");
    ASSERT_FALSE(fs::exists(lockFile(L"qvd-test-create")));
    EXPECT_TRUE(mutex.tryLock());
    // Only the permission bits are compared: the file must be readable and writable by every user.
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
    // In the first round the holder unlocks before it is destroyed. In the second it is destroyed
    // while still holding the lock. Either way tryLock must be refused within two seconds with no
    // error, and must succeed once the holder is gone.
    for (bool killHolder : {false, true}) {
        std::wstring name = killHolder ? L"qvd-test-killed" : L"qvd-test-released";
        auto holder = std::make_unique<LockHolder>(name);
        ASSERT_TRUE(holder->locked());
        ProcessMutex mutex(name);
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(mutex.tryLock());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(messageOf(mutex.getError()), L"");
        if (!killHolder) {
            EXPECT_EQ(holder->release(), 0);
        }
        holder.reset();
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
    // Locking again while holding the lock succeeds and keeps other processes out.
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
    // Unlocking the second object frees the lock for others even though first never unlocked.
    second.unlock();
    EXPECT_EQ(tryLockElsewhere(L"qvd-test-shared"), "locked");
}

// Unlock before any lock, and a repeated unlock, change nothing. The lock file remains after
// unlocking.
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
    // ELOOP in the error shows the link was refused at open rather than followed.
    EXPECT_NE(text.find(L"  Errno: " + widen(std::strerror(ELOOP)) + L"\n"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"  Status type: 2\n"), std::wstring::npos) << text;
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
}

TEST(ProcessMutex, LockFileThatCannotBeInspectedStoresTheError) {
    // A 300-character name gives ENAMETOOLONG at the existence check. The stored error then
    // carries the full path and that code.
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
        bool locked;
        std::wstring message;
    };
    // A file made by tryLock opens and locks for nobody. A 0644 file made by root is refused with
    // a longer message, and a 0600 file is refused with the short one.
    for (const auto& c :
         std::vector<Case>{{L"qvd-test-shared-file", -1, true, L""},
                           {L"qvd-test-readable", 0644, false, L"Failed to open mutex for reading. Boost was able"},
                           {L"qvd-test-private", 0600, false, L"Failed to open mutex for reading"}}) {
        if (c.mode < 0) {
            ProcessMutex maker(c.name);
            ASSERT_TRUE(maker.tryLock());
        } else {
            writeFile(lockFile(c.name), "");
            fs::permissions(lockFile(c.name), fs::perms(c.mode));
        }
        int result = runAsNobody([&] {
            ProcessMutex mutex(c.name);
            bool locked = mutex.tryLock();
            std::wstring message = messageOf(mutex.getError());
            return locked == c.locked && message == c.message ? 0 : 1;
        });
        EXPECT_EQ(result, 0) << toUtf8(c.name);
    }
}

} // namespace
