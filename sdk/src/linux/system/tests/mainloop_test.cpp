/*
 * Tests the main loop: calls posted to the main thread run there in posting order until one of
 * them calls stopMainLoop, a stop issued before runMainLoop does not end the next run, and a call
 * that throws is logged while the loop keeps going.
 */
#include "support/mainloop.h"
#include "system/mainloop.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

TEST(MainLoop, RunsUntilStoppedAndAnEarlierStopChangesNothing) {
    // This earlier stop must not cut the following run short; only the stop made inside the second
    // call ends it.
    stopMainLoop();
    std::vector<int> calls;
    postToMainThread([&] { calls.push_back(1); });
    postToMainThread([&] {
        calls.push_back(2);
        stopMainLoop();
    });
    runMainLoop();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(MainLoop, CallsPostedFromOtherThreadsRunOnTheMainThreadInOrder) {
    std::vector<int> calls;
    std::vector<std::thread::id> threads;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            postToMainThread([&calls, &threads, i] {
                calls.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        postToMainThread(stopMainLoop);
    });
    runMainLoop();
    // Joined only after the loop returns; calls and threads are touched only by the posted calls,
    // which run on this thread.
    poster.join();
    ASSERT_EQ(calls.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(calls[i], i);
        EXPECT_EQ(threads[i], std::this_thread::get_id());
    }
}

TEST(MainLoop, AThrowingCallIsLoggedAndTheLoopGoesOn) {
    setLogLevel(LogLevel::Info);
    deleteLogFile();
    bool later = false;
    postToMainThread([] { throw std::runtime_error("posted call failed"); });
    postToMainThread([] { throw 7; });
    postToMainThread([&] { later = true; });
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return later; }));
    std::wstring log = readLog();
    EXPECT_NE(log.find(L"Exception caught: posted call failed"), std::wstring::npos) << log;
    EXPECT_NE(log.find(L"Unknown exception caught!"), std::wstring::npos) << log;
}
