/*
 * Checks ThreadCallback against the main loop. Triggers from worker threads merge into one
 * emission, delivered on the test's own thread. A trigger made during an emission brings exactly
 * one more. No trigger after the last change to shared state goes unanswered, and destroying the
 * callback cancels a call already posted. The racy tests repeat 200 times so that many thread
 * interleavings get exercised.
 */
#include "support/mainloop.h"
#include "system/threadcallback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using testsupport::runLoopUntil;

TEST(ThreadCallback, TriggersFromManyThreadsBeforeTheCallMergeIntoOneEmission) {
    for (int iteration = 0; iteration < 200; ++iteration) {
        ThreadCallback callback;
        int emissions = 0;
        std::thread::id emittedOn;
        auto token = boost::make_shared<int>();
        callback.event->then(token, [&] {
            ++emissions;
            emittedOn = std::this_thread::get_id();
        });

        // Four threads of 25 triggers make 100 triggers, all made before the main loop runs; only
        // the first posts a call, so draining must yield exactly one emission.
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&callback] {
                for (int i = 0; i < 25; ++i)
                    callback.trigger();
            });
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_TRUE(testsupport::drainMainLoop());
        ASSERT_EQ(emissions, 1);
        EXPECT_EQ(emittedOn, std::this_thread::get_id());
    }
}

TEST(ThreadCallback, ATriggerDuringTheEmissionBringsOneMoreEmission) {
    ThreadCallback callback;
    int emissions = 0;
    auto token = boost::make_shared<int>();
    callback.event->then(token, [&] {
        // Only the first emission triggers again, three times; these merge into one more emission,
        // and the drain after reaching two checks that no third follows.
        if (++emissions == 1)
            for (int i = 0; i < 3; ++i)
                callback.trigger();
    });
    callback.trigger();
    ASSERT_TRUE(runLoopUntil([&] { return emissions == 2; }));
    ASSERT_TRUE(testsupport::drainMainLoop());
    EXPECT_EQ(emissions, 2);
}

TEST(ThreadCallback, NoWakeUpIsLostWhileHandlersRun) {
    for (int iteration = 0; iteration < 200; ++iteration) {
        ThreadCallback callback;
        std::atomic<int> produced{0};
        int seen = 0;
        auto token = boost::make_shared<int>();
        callback.event->then(token, [&] { seen = produced.load(); });

        std::thread producer([&] {
            for (int i = 0; i < 20; ++i) {
                ++produced;
                callback.trigger();
                std::this_thread::yield();
            }
        });
        // The counter is raised before each trigger, so the emission answering the last trigger
        // must see 20; a lost wake-up would leave seen below it.
        ASSERT_TRUE(runLoopUntil([&] { return seen == 20; })) << "last seen " << seen;
        producer.join();
    }
}

TEST(ThreadCallback, ACallScheduledBeforeDestructionDoesNothing) {
    int emissions = 0;
    auto token = boost::make_shared<int>();
    {
        ThreadCallback callback;
        callback.event->then(token, [&] { ++emissions; });
        callback.trigger();
    }
    ASSERT_TRUE(testsupport::drainMainLoop());
    EXPECT_EQ(emissions, 0);
}
