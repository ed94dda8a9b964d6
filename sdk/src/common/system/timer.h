#pragma once

#include "util/event.h"
#include "util/eventtokenprovider.h"
#include "util/types.h"

#include <cstdint>

// A timer on the main loop of the thread that starts it (the main thread here): `tick` is emitted there after the
// given time and, when repeating, at every interval after it. start, stop and destruction belong to that thread.
// A listener may start or stop the timer from within its tick, and whatever it throws is logged.
class Timer : public EventTokenProvider {
public:
    Timer();
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Replaces the timer's previous schedule.
    void start(int32_t ms, bool repeat);
    // Does nothing when the timer is stopped.
    void stop();

    Event<Timer&> tick;

private:
    struct NativeTimer;

    ptr<NativeTimer> runLoopTimer;
};
