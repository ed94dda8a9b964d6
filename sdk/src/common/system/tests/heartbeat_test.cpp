/*
 * Checks the heartbeat signal's timing with getTimeMs, and that the process-wide heartbeat
 * survives repeated init and shutdown with the main loop still draining afterwards.
 */
#include "support/mainloop.h"
#include "system/heartbeat.h"
#include "util/stringutil.h"

#include <gtest/gtest.h>

#include <vector>

TEST(HeartBeat, BeatsEvery500Ms) {
    int64_t constructed = getTimeMs();
    HeartBeat heartBeat;
    std::vector<int64_t> beats;
    auto token = boost::make_shared<int>();
    heartBeat.beat.then(token, [&] { beats.push_back(getTimeMs()); });

    ASSERT_TRUE(testsupport::runLoopUntil([&] { return beats.size() == 2; }));
    // The bounds leave 10 ms of slack below 500 and 1000 ms after construction. The gap between
    // beats only has to exceed 300 ms.
    EXPECT_GE(beats[0] - constructed, 490);
    EXPECT_GE(beats[1] - constructed, 990);
    EXPECT_GE(beats[1] - beats[0], 301);
}

TEST(HeartBeat, TheProcessWideHeartBeatCanBeReplacedAndShutDown) {
    // The second init replaces the first heartbeat, and the second shutdown finds nothing left to
    // shut down.
    initHeartBeat();
    initHeartBeat();
    shutdownHeartBeat();
    shutdownHeartBeat();
    EXPECT_TRUE(testsupport::drainMainLoop());
}
