/*
 * Checks that the shared runtime started by initSdk counts its starts: it keeps running until
 * there have been as many shutdownSdk calls as successful starts, and it can start again after a
 * full stop. A running runtime is seen from outside through getSession, the social presets API and
 * whether a FileWatcher reports a changed file. A start that fails while loading the session file
 * throws and adds nothing to the count.
 */
#include "common/sdkinit.h"
#include "support/mainloop.h"
#include "support/tempdir.h"
#include "system/filewatcher.h"
#include "system/session.h"
#include "system/socialpresetsapi.h"

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <ctime>
#include <gtest/gtest.h>

using testsupport::runLoopFor;
using testsupport::runLoopUntil;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The longest wait for a change report, so that a missing report fails the test instead of hanging
// it.
constexpr std::chrono::milliseconds pollDeadline(3000);

// File watching is one of the runtime's services that can be seen from outside: a watched file's change is
// reported only while the runtime runs.
class WatchedFile {
public:
    WatchedFile() {
        writeFile(path, "x");
        watcher.watch(path);
        watcher.changed.then(token, [this](const fs::path&) { ++reports; });
    }

    bool changeIsReported() {
        const int before = reports;
        // Moves the modification time ten seconds ahead so the watcher has a change to see.
        fs::last_write_time(path, fs::last_write_time(path) + 10);
        return runLoopUntil([&] { return reports > before; }, pollDeadline);
    }

    bool changeGoesUnreported() {
        const int before = reports;
        fs::last_write_time(path, fs::last_write_time(path) + 10);
        // The loop runs for 1.2 seconds, and no report in that time counts as unreported.
        runLoopFor(std::chrono::milliseconds(1200));
        return reports == before;
    }

private:
    TempDir dir;
    fs::path path = dir / "watched";
    FileWatcher watcher;
    ptr<int> token = boost::make_shared<int>();
    int reports = 0;
};

TEST(SharedRuntime, RunsUntilTheLastStartIsAnswered) {
    WatchedFile file;
    initSdk();
    initSdk();
    // After two starts and one stop, the runtime is still running.
    shutdownSdk();
    EXPECT_TRUE(getSession());
    EXPECT_TRUE(socialapi::getSocialPresetsApi());
    EXPECT_TRUE(file.changeIsReported());
    shutdownSdk();
    EXPECT_FALSE(getSession());
    EXPECT_FALSE(socialapi::getSocialPresetsApi());
    EXPECT_TRUE(file.changeGoesUnreported());
}

TEST(SharedRuntime, StartsAgainAfterACompleteStop) {
    initSdk();
    shutdownSdk();
    initSdk();
    EXPECT_TRUE(getSession());
    shutdownSdk();
    EXPECT_FALSE(getSession());
}

TEST(SharedRuntime, ASessionFileThatCannotBeLoadedFailsTheStartAndCountsNothing) {
    WatchedFile file;
    writeFile(sessionFilePath, "{ not json");
    // A session file that is not JSON makes the start throw.
    EXPECT_ANY_THROW(initSdk());
    EXPECT_FALSE(getSession());
    EXPECT_TRUE(file.changeIsReported()) << "the steps before the session stay in effect";

    writeFile(sessionFilePath, R"({"id": "s1", "users": []})");
    initSdk();
    ASSERT_TRUE(getSession());
    EXPECT_EQ(getSession()->id, L"s1");
    shutdownSdk();
    EXPECT_FALSE(getSession()) << "one stop answers the one start that counted";
}

} // namespace
