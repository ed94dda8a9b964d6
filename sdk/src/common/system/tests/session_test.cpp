/*
 * Tests the session kept as a JSON file at sessionFilePath. It checks saving, and loading through
 * initSession and getSession. It checks reset, lenient reading of unusual but valid JSON, and
 * rejection of invalid files. It checks reloading when another process changes the file while file
 * watching runs. Peer runs a lambda in a child process, so two processes can exchange changes or
 * one can hold the process-wide mutex. The last tests check that runMutexed gives up while another
 * process holds the lock, fails at once when the lock file cannot be opened, and keeps two threads
 * of one process apart.
 */
#include "support/mainloop.h"
#include "support/peer.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "system/filewatcher.h"
#include "system/processmutex.h"
#include "system/session.h"
#include "system/systempaths.h"
#include "util/stringutil.h"
#include <algorithm>
#include <atomic>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testsupport::Peer;
using testsupport::readFile;
using testsupport::runLoopUntil;
using testsupport::writeFile;

// Lets EXPECT_EQ compare user lists; all three fields must match.
bool operator==(const SessionUser& a, const SessionUser& b) {
    return a.name == b.name && a.email == b.email && a.id == b.id;
}

namespace {

// The watcher sees modification times in whole seconds. Each test write gets a time of its own, so that the other
// process notices it however soon it follows the previous change.
void stampSessionFile(int secondsBack) {
    // The offsets used below (100, 50 and 25 s back) differ from each other and from a fresh
    // save's time, so each stamp changes the time the other process last saw.
    fs::last_write_time(sessionFilePath, std::time(nullptr) - secondsBack);
}

class SessionFile : public testing::Test {
protected:
    void SetUp() override {
        // The data folder must exist before a save can write the file there.
        fs::create_directories(getSystemPaths().dataFolder);
        Session::deleteFile();
    }
    void TearDown() override { shutdownSession(); }

    static ptr<Session> loadedSession() {
        // initSession reads the file and installs the result as the global session that getSession
        // returns.
        initSession();
        return getSession();
    }
};

} // namespace

TEST_F(SessionFile, SavesIdAndUsersAsIndentedJsonThatLoadsBack) {
    Session session;
    session.id = L"s\u00e9ssion-1";
    session.users = {{L"Ann", L"ann@example.test", L"7"}, {L"\u00c5sa \u266b", L"ann@example.test", L""}};
    session.save();

    // Keys come out as email, name, id with four-space indents, and non-ASCII text is written as
    // raw UTF-8 bytes.
    EXPECT_EQ(readFile(sessionFilePath), "{\n"
                                         "    \"id\": \"s\xc3\xa9ssion-1\",\n"
                                         "    \"users\": [\n"
                                         "        {\n"
                                         "            \"email\": \"ann@example.test\",\n"
                                         "            \"name\": \"Ann\",\n"
                                         "            \"id\": \"7\"\n"
                                         "        },\n"
                                         "        {\n"
                                         "            \"email\": \"ann@example.test\",\n"
                                         "            \"name\": \"\xc3\x85sa \xe2\x99\xab\",\n"
                                         "            \"id\": \"\"\n"
                                         "        }\n"
                                         "    ]\n"
                                         "}\n");
    // all_all gives every user read, write and execute permission on the file.
    EXPECT_EQ(fs::status(sessionFilePath).permissions(), fs::all_all);
    ptr<Session> loaded = loadedSession();
    EXPECT_EQ(loaded->id, session.id);
    EXPECT_EQ(loaded->users, session.users);
}

TEST_F(SessionFile, WritesNoUsersAsTheEmptyStringAndResetLeavesAnEmptySession) {
    writeFile(sessionFilePath, R"({"id": "abc", "users": [{"email": "e", "name": "n"}]})");
    ptr<Session> session = loadedSession();
    int changes = 0;
    session->changed.then(session, [&changes] { ++changes; });

    resetSession();

    EXPECT_EQ(changes, 1);
    EXPECT_EQ(session->id, L"");
    EXPECT_TRUE(session->users.empty());
    // An empty user list is saved as the empty string rather than as an empty array, and it loads
    // back as an empty list.
    EXPECT_EQ(readFile(sessionFilePath), "{\n    \"id\": \"\",\n    \"users\": \"\"\n}\n");
    shutdownSession();
    EXPECT_TRUE(loadedSession()->users.empty());
}

TEST_F(SessionFile, ReadsEveryChildOfUsersAndEveryScalarAsText) {
    struct Case {
        std::string file;
        std::wstring id;
        std::vector<SessionUser> users;
    };
    for (
        const auto& c : std::initializer_list<Case>{
            {R"({"id": "a"})", L"a", {}},
            {R"({"id": "a", "users": ""})", L"a", {}},
            {R"({"id": "a", "users": {"x": {"email": "e1", "name": "n1"}, "y": {"name": "n2", "email": "e2", "id": "3"}}})",
             L"a",
             {{L"n1", L"e1", L""}, {L"n2", L"e2", L"3"}}},
            {R"({"id": 42, "users": [{"email": true, "name": null, "id": {"k": "v"}}], "extra": [1]})",
             L"42",
             {{L"null", L"true", L""}}},
        }) {
        writeFile(sessionFilePath, c.file);
        ptr<Session> session = loadedSession();
        EXPECT_EQ(session->id, c.id) << c.file;
        EXPECT_EQ(session->users, c.users) << c.file;
        shutdownSession();
    }
    // A save writes only id and users, so the unknown key "extra" disappears.
    loadedSession()->save();
    EXPECT_EQ(readFile(sessionFilePath).find("extra"), std::string::npos);
}

TEST_F(SessionFile, AnInvalidFileFailsTheStartAndKeepsThePreviousSession) {
    writeFile(sessionFilePath, R"({"id": "previous"})");
    ptr<Session> previous = loadedSession();
    // Empty, truncated, non-JSON and trailing-text files throw json_parser_error, and the
    // installed session stays the previous one.
    for (const std::string& file : {std::string(), std::string(R"({"id": "a", "users": [{"email": "e", "na)"),
                                    std::string("not json"), std::string("{\"id\": \"a\"} trailing")}) {
        writeFile(sessionFilePath, file);
        EXPECT_THROW(initSession(), boost::property_tree::json_parser_error) << file;
        EXPECT_EQ(getSession(), previous);
    }
    // A missing id, or a user without name or email, throws ptree_bad_path instead.
    for (const char* file : {R"({"users": ""})", R"({"id": "a", "users": [{"name": "n"}]})",
                             R"({"id": "a", "users": [{"email": "e"}]})"}) {
        writeFile(sessionFilePath, file);
        EXPECT_THROW(initSession(), boost::property_tree::ptree_bad_path) << file;
        EXPECT_EQ(getSession(), previous);
    }
}

TEST_F(SessionFile, WithoutAFileStaysEmptyAndIgnoresLaterFiles) {
    startFileWatching();
    Session session;
    session.id = L"kept";
    int changes = 0;
    auto token = boost::make_shared<int>(0);
    session.changed.then(token, [&changes] { ++changes; });

    // Loading with no file present reports no error and leaves the session as it was.
    EXPECT_FALSE(session.load().isError());
    writeFile(sessionFilePath, R"({"id": "outside"})");
    // 1200 ms covers at least two 500 ms polls, so a watch on the file would have fired.
    testsupport::runLoopFor(1200ms);

    EXPECT_EQ(session.id, L"kept");
    EXPECT_EQ(changes, 0);
    stopFileWatching();
}

TEST_F(SessionFile, AssignAndMergeWithItselfStillSaveAndAnnounce) {
    Session session;
    session.id = L"own";
    auto token = boost::make_shared<int>(0);
    std::vector<std::wstring> announced;
    session.changed.then(token, [&announced](Session& s) { announced.push_back(s.id); });

    // Assigning a session to itself still saves it; loadedSession then reads back what was
    // written.
    session.assign(session);
    EXPECT_EQ(loadedSession()->id, L"own");
    session.id = L"merged";
    session.merge(session);
    shutdownSession();
    EXPECT_EQ(loadedSession()->id, L"merged");
    EXPECT_EQ(announced, (std::vector<std::wstring>{L"own", L"merged"}));
}

TEST_F(SessionFile, TwoProcessesTakeOverEachOthersChanges) {
    writeFile(sessionFilePath, R"({"id": "start"})");
    stampSessionFile(100);

    // The child returns 1 or 2 if it times out waiting for the parent's first or last change, so
    // its exit code shows which wait failed.
    Peer child([](Peer&) {
        startFileWatching();
        initSession();
        if (!runLoopUntil([] { return getSession()->id == L"from parent"; }, 20s))
            return 1;
        getSession()->id = L"from child";
        getSession()->users = {{L"Child", L"child@example.test", L"2"}};
        getSession()->save();
        stampSessionFile(50);
        return runLoopUntil([] { return getSession()->id == L"done"; }, 20s) ? 0 : 2;
    });

    startFileWatching();
    ptr<Session> session = loadedSession();
    std::vector<std::wstring> announced;
    session->changed.then(session, [&announced](Session& s) { announced.push_back(s.id); });
    // The parent's save gives a time different from the 100 s back stamp, so the child's watcher
    // notices it.
    session->id = L"from parent";
    session->save();

    ASSERT_TRUE(runLoopUntil([&session] { return session->id == L"from child"; }, 20s));
    EXPECT_EQ(session->users, (std::vector<SessionUser>{{L"Child", L"child@example.test", L"2"}}));
    EXPECT_NE(std::find(announced.begin(), announced.end(), L"from child"), announced.end());
    session->id = L"done";
    session->save();
    stampSessionFile(25);
    // The child only exits with 0 after it has seen "done" from the parent.
    EXPECT_EQ(child.wait(), 0);
    stopFileWatching();
}

TEST_F(SessionFile, ASessionStillHeldAtExitIsReleasedCleanly) {
    writeFile(sessionFilePath, R"({"id": "kept"})");
    // std::exit ends the process with the global session still installed. An exit code of 0 shows
    // both that the file loaded and that exit completed.
    Peer process([](Peer&) -> int {
        initSession();
        const bool loaded = getSession()->id == L"kept";
        std::exit(loaded ? 0 : 1);
    });
    EXPECT_EQ(process.wait(), 0);
}

TEST_F(SessionFile, GivesUpAfterTwentyTriesWhileAnotherProcessHoldsTheLock) {
    writeFile(sessionFilePath, R"({"id": "old"})");
    testsupport::TempDir folder;
    const fs::path held = folder / "held";
    // The holder takes the session's process mutex, creates the held file to signal it has the
    // lock, and keeps the lock until go.
    Peer holder([&held](Peer& self) {
        ProcessMutex lock(L"2adea5e6-08c8-4a5c-8ddb-0dc2faaca0f6");
        if (!lock.tryLock())
            return 1;
        writeFile(held, "");
        self.waitForGo();
        return 0;
    });
    ASSERT_TRUE(testsupport::waitUntil([&held] { return fs::exists(held); }));

    Session session;
    session.id = L"new";
    int changes = 0;
    auto token = boost::make_shared<int>(0);
    session.changed.then(token, [&changes] { ++changes; });
    auto start = std::chrono::steady_clock::now();
    try {
        // merge must take the lock to save, and here it fails with runtime_error. The wait must
        // last at least 1.9 s but stay under 10 s.
        session.merge(Session());
        ADD_FAILURE() << "saved while another process held the lock";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Session: could not get mutex in reasonable time"), std::string::npos);
    }
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 10s);
    // On failure, nothing is announced and the file keeps its old content.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(session.id, L"");
    EXPECT_EQ(readFile(sessionFilePath), R"({"id": "old"})");

    holder.go();
    EXPECT_EQ(holder.wait(), 0);
    bool ran = false;
    // Once the holder has exited, the lock is free and runMutexed runs its function.
    EXPECT_FALSE(session.runMutexed([&ran] { ran = true; }).isError());
    EXPECT_TRUE(ran);
}

TEST_F(SessionFile, ALockFileThatCannotBeOpenedFailsAtOnce) {
    const fs::path lockFile = "/tmp/.2adea5e6-08c8-4a5c-8ddb-0dc2faaca0f6";
    fs::remove(lockFile);
    // A directory at the lock file's path makes opening it fail. That is reported at once as an
    // error other than the timeout, and the function never runs.
    fs::create_directory(lockFile);
    bool ran = false;
    auto start = std::chrono::steady_clock::now();
    Result<> result = Session().runMutexed([&ran] { ran = true; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(toUtf8(result.getError().toString()).find("could not get mutex"), std::string::npos);
    EXPECT_FALSE(ran);
    fs::remove(lockFile);
}

// The lock file's record lock belongs to the process; the threads of one process must still take turns.
TEST_F(SessionFile, LockedFunctionsOfTwoThreadsNeverOverlap) {
    testsupport::TempDir folder;
    const fs::path counter = folder / "counter";
    writeFile(counter, "0");
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    // Each thread does 200 read-increment-write cycles under runMutexed. inside counts the threads
    // in the locked function at that moment, and any count above one, or any error, marks an
    // overlap.
    auto increment = [&] {
        Session session;
        for (int i = 0; i < 200; ++i) {
            Result<> result = session.runMutexed([&] {
                overlapped = overlapped || ++inside > 1;
                int value = std::stoi(readFile(counter));
                std::this_thread::yield();
                writeFile(counter, std::to_string(value + 1));
                --inside;
            });
            if (result.isError())
                overlapped = true;
        }
    };
    std::thread other(increment);
    increment();
    other.join();
    EXPECT_FALSE(overlapped);
    // Only if no increment was lost do the 2 × 200 cycles leave exactly 400.
    EXPECT_EQ(readFile(counter), "400");
}
