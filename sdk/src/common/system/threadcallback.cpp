#include "system/threadcallback.h"

#include "system/mainloop.h"

#include <mutex>

// The target of the main-thread calls. It outlives the callback while a call is scheduled, and then finds its event
// gone or cleared; the callback may be destroyed on another thread than the main one, hence the lock.
class ThreadCallback::Caller {
public:
    explicit Caller(const weak<Event<>>& event) : event(event) {}

    void clear() {
        std::lock_guard lock(mutex);
        event.reset();
    }

    void call() {
        ptr<Event<>> alive;
        {
            std::lock_guard lock(mutex);
            alive = event.lock();
        }
        if (alive)
            alive->emit();
    }

private:
    std::mutex mutex;
    weak<Event<>> event;
};

ThreadCallback::ThreadCallback() : event(boost::make_shared<Event<>>()) {
    event->then(getToken(), this, &ThreadCallback::clearPending);
    caller = boost::make_shared<Caller>(event);
}

ThreadCallback::~ThreadCallback() {
    caller->clear();
}

void ThreadCallback::trigger() {
    if (pending.exchange(true))
        return;
    postToMainThread([caller = caller] { caller->call(); });
}

void ThreadCallback::clearPending() {
    pending = false;
}
