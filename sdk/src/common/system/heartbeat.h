#pragma once

#include "system/timer.h"
#include "util/event.h"
#include "util/eventtokenprovider.h"

#include <cstdint>

// The process-wide beat: every 500 ms on the main thread, dropping a tick that comes 300 ms or less after the last
// beat by the wall clock.
class HeartBeat {
public:
    HeartBeat();

    Event<> beat;

private:
    void onTick();

    Timer timer;
    EventTokenProvider tokens;
    int64_t lastBeatMs;
};

// Creates the process-wide heartbeat, replacing a previous one.
void initHeartBeat();
void shutdownHeartBeat();
