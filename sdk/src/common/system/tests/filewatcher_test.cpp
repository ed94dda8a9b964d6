/*
 * Tests the polling file watcher against a real temporary folder. Each test starts watching in
 * SetUp and stops it in TearDown, registers watchers on paths, and changes files by writing them
 * or setting their modification time. It then runs the main loop until a Reports collector has
 * gathered enough "name:file" entries, so the order and count of notifications can be compared.
 * waitForTwoPolls lets negative checks wait for a point by which any due report must have arrived.
 * The cases cover one path with several watchers, destruction, stop and restart, listeners that
 * reenter the watcher or the loop, and watchers made on other threads.
 */
#include "linux/system/modalloop.h"
#include "support/mainloop.h"
#include "support/tempdir.h"
#include "system/filewatcher.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testsupport::runLoopFor;
using testsupport::runLoopUntil;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Several polls (500 ms apart) fit in it.
constexpr std::chrono::milliseconds pollDeadline(3000);

// Fixed times such as 1000 or 2000 seconds after the epoch differ from a fresh write's time and
// from each other, so the poll sees a change even within one second.
void setTime(const fs::path& path, std::time_t seconds) {
    fs::last_write_time(path, seconds);
}

// Records what every watcher it follows reports, as "name:file".
class Reports {
public:
    // All subscriptions share this object's one token. The name is captured by value, so the
    // caller's string need not outlive the callback.
    void follow(FileWatcher& watcher, std::string name) {
        watcher.changed.then(
            token, [this, name](const fs::path& path) { list.push_back(name + ":" + path.filename().string()); });
    }

    // Returns false on timeout, which tests turn into a failed ASSERT. Because the check is >=
    // rather than ==, extra reports pass here, so tests compare the exact list afterwards.
    bool waitFor(size_t count) {
        return runLoopUntil([&] { return list.size() >= count; }, pollDeadline);
    }

    std::vector<std::string> list;

private:
    ptr<int> token = boost::make_shared<int>();
};

class FileWatching : public testing::Test {
protected:
    // Each test gets its own start and stop. NothingIsReportedWhileStopped also stops and restarts
    // inside the test.
    void SetUp() override { startFileWatching(); }
    void TearDown() override { stopFileWatching(); }

    // Waits for two polls: whatever was due is reported by then.
    void waitForTwoPolls() {
        // A fresh watcher and a fresh file per call (probe0, probe1, ...) keep earlier probes'
        // entries from interfering.
        FileWatcher probe;
        Reports probed;
        probed.follow(probe, "probe");
        fs::path path = dir / ("probe" + std::to_string(probes++));
        probe.watch(path);
        // The creation is reported by one poll, and the time change made after it by a later poll.
        // By the second report, at least two polls have run since the call began, so any change
        // that was due on other paths has been reported too.
        writeFile(path, "x");
        ASSERT_TRUE(probed.waitFor(1));
        setTime(path, 1000);
        ASSERT_TRUE(probed.waitFor(2));
    }

    TempDir dir;
    int probes = 0;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(FileWatching, ReportsCreationChangeAndRemoval) {
    FileWatcher watcher;
    Reports reports;
    reports.follow(watcher, "w");
    fs::path path = dir / "settings.conf";
    watcher.watch(path);

    // Each step waits for its report before the next change, so creation, time change and removal
    // land in separate polls and give three reports rather than merging.
    writeFile(path, "{}");
    ASSERT_TRUE(reports.waitFor(1));
    setTime(path, 1000);
    ASSERT_TRUE(reports.waitFor(2));
    fs::remove(path);
    ASSERT_TRUE(reports.waitFor(3));
    EXPECT_EQ(reports.list, (Strings{"w:settings.conf", "w:settings.conf", "w:settings.conf"}));
}

TEST_F(FileWatching, WatchersOfOnePathHearInRegistrationOrderAndOnlyOfTheirLastPath) {
    writeFile(dir / "a", "");
    writeFile(dir / "b", "");
    FileWatcher first, second, moved;
    Reports reports;
    reports.follow(first, "first");
    reports.follow(second, "second");
    reports.follow(moved, "moved");
    first.watch(dir / "a");
    second.watch(dir / "a");
    moved.watch(dir / "a");
    // A second watch replaces the first path, so moved hears nothing about a. first and second,
    // registered on a in that order, are reported in that order.
    moved.watch(dir / "b");

    setTime(dir / "a", 1000);
    ASSERT_TRUE(reports.waitFor(2));
    setTime(dir / "b", 1000);
    ASSERT_TRUE(reports.waitFor(3));
    EXPECT_EQ(reports.list, (Strings{"first:a", "second:a", "moved:b"}));
}

TEST_F(FileWatching, SeveralChangesBetweenPollsAreReportedOnce) {
    writeFile(dir / "a", "");
    FileWatcher watcher;
    Reports reports;
    reports.follow(watcher, "w");
    watcher.watch(dir / "a");
    // Two polls pass first, so the entry records a's initial state before the changes below.
    waitForTwoPolls();

    // Four changes fall between two polls. The next poll sees only the final state and reports
    // once, and the two further polls show that no second report follows.
    writeFile(dir / "a", "one");
    setTime(dir / "a", 1000);
    writeFile(dir / "a", "two");
    setTime(dir / "a", 2000);
    ASSERT_TRUE(reports.waitFor(1));
    waitForTwoPolls();
    EXPECT_EQ(reports.list, (Strings{"w:a"}));
}

TEST_F(FileWatching, ADestroyedWatcherHearsNothingAndTakesItsEntryAlong) {
    writeFile(dir / "a", "");
    // The time is set before any watcher exists, so gone's entry records 1000 as its baseline.
    setTime(dir / "a", 1000);
    Reports reports;
    {
        auto gone = std::make_unique<FileWatcher>();
        reports.follow(*gone, "gone");
        gone->watch(dir / "a");
        waitForTwoPolls();
    }
    waitForTwoPolls();
    // Had the entry stayed with its time of 1000, the newcomer would hear of this change made before it came.
    setTime(dir / "a", 2000);
    // The newcomer registers after the change to 2000. Only a fresh entry takes 2000 as its
    // baseline and stays silent.
    FileWatcher newcomer;
    reports.follow(newcomer, "newcomer");
    newcomer.watch(dir / "a");
    waitForTwoPolls();
    EXPECT_TRUE(reports.list.empty()) << reports.list.front();
}

TEST_F(FileWatching, ALaterWatcherOfAWatchedPathHearsOnlyOfLaterChanges) {
    writeFile(dir / "a", "");
    setTime(dir / "a", 1000);
    FileWatcher early, late;
    Reports reports;
    reports.follow(early, "early");
    reports.follow(late, "late");
    early.watch(dir / "a");
    waitForTwoPolls();

    // late registers after the change to 2000 but before the next poll. The shared entry still
    // holds the 1000 recorded for early, so the next poll reports the change to both watchers,
    // early first.
    setTime(dir / "a", 2000);
    late.watch(dir / "a");
    ASSERT_TRUE(reports.waitFor(2));
    EXPECT_EQ(reports.list, (Strings{"early:a", "late:a"})) << "the entry kept its own time";
}

TEST_F(FileWatching, NothingIsReportedWhileStoppedAndAChangeOnceAfterRestart) {
    writeFile(dir / "a", "");
    FileWatcher watcher;
    Reports reports;
    reports.follow(watcher, "w");
    watcher.watch(dir / "a");
    waitForTwoPolls();

    stopFileWatching();
    setTime(dir / "a", 1000);
    // 1200 ms spans more than two 500 ms polls, yet nothing may be reported while watching is
    // stopped.
    runLoopFor(std::chrono::milliseconds(1200));
    EXPECT_TRUE(reports.list.empty());

    // After restart, the change made while stopped is reported exactly once; waitForTwoPolls
    // checks that no duplicate follows.
    startFileWatching();
    ASSERT_TRUE(reports.waitFor(1));
    waitForTwoPolls();
    EXPECT_EQ(reports.list, (Strings{"w:a"}));
}

TEST_F(FileWatching, ListenersMayWatchAndDestroyOtherWatchersAndRunANestedLoop) {
    writeFile(dir / "a", "");
    writeFile(dir / "b", "");
    writeFile(dir / "c", "");
    FileWatcher first, other, third;
    auto destroyed = std::make_unique<FileWatcher>();
    Reports reports;
    reports.follow(first, "first");
    reports.follow(*destroyed, "destroyed");
    reports.follow(other, "other");
    reports.follow(third, "third");
    first.watch(dir / "a");
    destroyed->watch(dir / "a");
    other.watch(dir / "b");
    third.watch(dir / "c");
    waitForTwoPolls();

    bool inNestedLoop = false, thirdHeardInNestedLoop = false;
    auto token = boost::make_shared<int>();
    third.changed.then(token, [&] { thirdHeardInNestedLoop = inNestedLoop; });
    // Acts only on the first report from first, because by first's next report the list already
    // holds more than one entry.
    first.changed.then(token, [&] {
        if (reports.list.size() > 1)
            return;
        // destroyed watches a after first, so it is destroyed in the middle of a's notifications
        // and must not be called.
        destroyed.reset();
        // other leaves b before b's change below, and joins a after a's change was already taken
        // in. Neither produces a report in this round.
        other.watch(dir / "a");
        setTime(dir / "b", 3000);
        setTime(dir / "c", 3000);
        // The poll timer ticks during this nested loop; it must not start a second walk over the table.
        inNestedLoop = true;
        // 1100 ms lets the poll timer tick about twice inside the listener. third must not be
        // notified from within this nested loop; c's change is reported only after the listener
        // returns.
        runLoopFor(std::chrono::milliseconds(1100));
        inNestedLoop = false;
    });
    setTime(dir / "a", 2000);
    {
        // While a modal dialog runs, the poll's tick is held back; it comes afterwards from another source than the
        // poll timer, which can then tick inside the poll.
        ModalLoopGuard modal;
        // The change to a at 2000 falls inside these 600 ms, so its poll tick is among those held
        // back.
        runLoopFor(std::chrono::milliseconds(600));
    }
    ASSERT_TRUE(reports.waitFor(2));
    EXPECT_EQ(reports.list, (Strings{"first:a", "third:c"}));
    EXPECT_FALSE(thirdHeardInNestedLoop);

    // By now destroyed's registration is gone and other watches a, so the change reaches first and
    // then other.
    setTime(dir / "a", 4000);
    ASSERT_TRUE(reports.waitFor(4));
    EXPECT_EQ(reports.list, (Strings{"first:a", "third:c", "first:a", "other:a"}));
}

TEST_F(FileWatching, WatchersMayComeAndGoOnOtherThreadsWhileThePollRuns) {
    std::vector<std::thread> threads;
    // Four threads each create 200 watchers, move each between two of the paths f0 to f4, and
    // destroy it, all while the main thread runs the poll.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                FileWatcher watcher;
                watcher.watch(dir / ("f" + std::to_string((t + i) % 5)));
                watcher.watch(dir / ("f" + std::to_string(i % 3)));
                std::this_thread::yield();
            }
        });
    std::vector<std::unique_ptr<FileWatcher>> kept;
    // The predicate always returns false, so the loop runs the full 1200 ms. On each check it adds
    // a watcher on f1 and, past 20, destroys the oldest one.
    runLoopUntil(
        [&] {
            kept.push_back(std::make_unique<FileWatcher>());
            kept.back()->watch(dir / "f1");
            if (kept.size() > 20)
                kept.erase(kept.begin());
            return false;
        },
        std::chrono::milliseconds(1200));
    for (std::thread& thread : threads)
        thread.join();
    // The table is still sound: a fresh watcher hears of a change.
    FileWatcher watcher;
    Reports reports;
    reports.follow(watcher, "w");
    // The file exists before the watch, so the time change afterwards is a change against the
    // recorded state.
    writeFile(dir / "f1", "");
    watcher.watch(dir / "f1");
    setTime(dir / "f1", 1000);
    EXPECT_TRUE(reports.waitFor(1));
}
