#pragma once

#include "util/event.h"
#include "util/eventtokenprovider.h"
#include "util/types.h"

#include <atomic>

// Wakes the main thread from any thread: `event` is emitted on the main thread once for every number of triggers
// made before that emission begins. A trigger made while the handlers run schedules one more emission, so no
// wake-up is lost.
class ThreadCallback : public EventTokenProvider {
public:
    ThreadCallback();
    // A call still scheduled on the main thread then does nothing.
    ~ThreadCallback();
    ThreadCallback(const ThreadCallback&) = delete;
    ThreadCallback& operator=(const ThreadCallback&) = delete;

    // Never blocks.
    void trigger();

    ptr<Event<>> event;

private:
    class Caller;

    void clearPending();

    std::atomic<bool> pending{false};
    ptr<Caller> caller;
};
