/*
 * Tests Timer on the main loop through drainMainLoop, runLoopFor and runLoopUntil. TickCounter
 * counts the ticks of a timer. The tests cover one-shot and repeating schedules, restarting and
 * stopping from inside a tick, listeners that throw, a timer destroyed before it fires, and ticks
 * held back while a ModalLoopGuard exists.
 */
#include "linux/system/modalloop.h"
#include "support/mainloop.h"
#include "system/mainloop.h"
#include "system/timer.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using testsupport::drainMainLoop;
using testsupport::runLoopFor;
using testsupport::runLoopUntil;

namespace {

// Counts the ticks of a timer.
struct TickCounter {
    explicit TickCounter(Timer& timer) {
        timer.tick.then(token, [this] { ++ticks; });
    }

    int ticks = 0;
    ptr<int> token = boost::make_shared<int>();
};

} // namespace

TEST(Timer, AOneShotTimerFiresOnceAndAZeroDelayAtTheNextTurn) {
    Timer timer;
    TickCounter counter(timer);
    timer.start(0, false);
    EXPECT_EQ(counter.ticks, 0) << "a timer never fires inside start";
    ASSERT_TRUE(drainMainLoop());
    EXPECT_EQ(counter.ticks, 1);
    runLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(counter.ticks, 1);
}

TEST(Timer, StartingAgainReplacesTheFirstSchedule) {
    Timer timer;
    TickCounter counter(timer);
    timer.start(0, true);
    auto begin = std::chrono::steady_clock::now();
    // The second start replaces the zero-delay repeating schedule. There is exactly one tick, and
    // it comes no earlier than 40 ms.
    timer.start(40, false);
    ASSERT_TRUE(runLoopUntil([&] { return counter.ticks == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(40));
    runLoopFor(std::chrono::milliseconds(60));
    EXPECT_EQ(counter.ticks, 1);
}

TEST(Timer, ARepeatingTimerEndsWhenAListenerStopsIt) {
    Timer timer;
    timer.stop();
    TickCounter counter(timer);
    auto token = boost::make_shared<int>();
    // This listener was registered after the counter's, and the test expects 3 ticks. It relies on
    // listeners running in the order they were registered, so the counter has already counted the
    // tick when this one checks it.
    timer.tick.then(token, [&](Timer& t) {
        if (counter.ticks == 3)
            t.stop();
    });
    timer.start(1, true);
    ASSERT_TRUE(runLoopUntil([&] { return counter.ticks == 3; }));
    runLoopFor(std::chrono::milliseconds(30));
    EXPECT_EQ(counter.ticks, 3);
    timer.stop();
}

TEST(Timer, AListenerMayRestartItsOneShotTimer) {
    Timer timer;
    TickCounter counter(timer);
    auto token = boost::make_shared<int>();
    // Restarts the one-shot schedule from inside its own tick until five ticks have been counted.
    timer.tick.then(token, [&](Timer& t) {
        if (counter.ticks < 5)
            t.start(1, false);
    });
    timer.start(1, false);
    ASSERT_TRUE(runLoopUntil([&] { return counter.ticks == 5; }));
    runLoopFor(std::chrono::milliseconds(30));
    EXPECT_EQ(counter.ticks, 5);
}

TEST(Timer, AThrowingListenerIsLoggedAndTheTicksGoOn) {
    setLogLevel(LogLevel::Info);
    deleteLogFile();
    Timer timer;
    TickCounter counter(timer);
    auto token = boost::make_shared<int>();
    // Every tick throws, yet the counter must still reach 3, and the exception text must be
    // logged.
    timer.tick.then(token, [] { throw std::runtime_error("tick went wrong"); });
    timer.start(1, true);
    ASSERT_TRUE(runLoopUntil([&] { return counter.ticks == 3; }));
    EXPECT_NE(readLog().find(L"Exception caught: tick went wrong"), std::wstring::npos) << readLog();
}

TEST(Timer, DestroyingATimerForgetsItsSchedule) {
    int ticks = 0;
    auto token = boost::make_shared<int>();
    {
        Timer timer;
        timer.tick.then(token, [&] { ++ticks; });
        // The timer is destroyed before the loop runs, so its zero-delay tick never comes.
        timer.start(0, false);
    }
    ASSERT_TRUE(drainMainLoop());
    EXPECT_EQ(ticks, 0);
}

TEST(ModalLoopGuard, TimersHoldTheirTicksBackWhileAModalLoopRuns) {
    Timer repeating, oneShot, stopped;
    TickCounter repeatingTicks(repeating), oneShotTicks(oneShot), stoppedTicks(stopped);
    bool posted = false;
    {
        ModalLoopGuard modal;
        { ModalLoopGuard nested; }
        EXPECT_TRUE(isInModalLoop());
        repeating.start(10, true);
        oneShot.start(0, false);
        stopped.start(0, false);
        postToMainThread([&] { posted = true; });
        runLoopFor(std::chrono::milliseconds(100));
        // Stopped while held back, so its tick must never come after the modal loop ends.
        stopped.stop();
        EXPECT_TRUE(posted) << "other work of the main loop goes on";
        EXPECT_EQ(repeatingTicks.ticks + oneShotTicks.ticks + stoppedTicks.ticks, 0);
    }
    EXPECT_FALSE(isInModalLoop());
    ASSERT_TRUE(drainMainLoop());
    EXPECT_EQ(oneShotTicks.ticks, 1);
    EXPECT_EQ(stoppedTicks.ticks, 0);
    // Held back about ten times: one tick for all of them, perhaps followed by a regular one.
    EXPECT_GE(repeatingTicks.ticks, 1);
    EXPECT_LE(repeatingTicks.ticks, 2);
    ASSERT_TRUE(runLoopUntil([&] { return repeatingTicks.ticks >= 4; })) << "the timer goes on after the modal loop";
}
