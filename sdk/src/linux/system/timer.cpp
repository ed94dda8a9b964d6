#include "system/timer.h"

#include "linux/system/modalloop.h"
#include "util/log.h"

#include <glib.h>

#include <algorithm>

// One schedule of a timer: a timeout source on the thread's main context. A one-shot source stays referenced after
// it has fired until the next start, stop or destruction.
struct Timer::NativeTimer {
    NativeTimer(Timer& owner, int32_t ms, bool repeat)
        : owner(owner), repeat(repeat), source(g_timeout_source_new(static_cast<guint>(std::max(ms, 0)))) {}

    ~NativeTimer() {
        g_source_destroy(source);
        g_source_unref(source);
    }

    NativeTimer(const NativeTimer&) = delete;
    NativeTimer& operator=(const NativeTimer&) = delete;

    void attach() {
        g_source_set_callback(source, &NativeTimer::fire, this, nullptr);
        GMainContext* context = g_main_context_ref_thread_default();
        g_source_attach(source, context);
        g_main_context_unref(context);
    }

    static gboolean fire(gpointer data) {
        auto* self = static_cast<NativeTimer*>(data);
        // Decided before the tick: a listener may stop the timer, which destroys this schedule.
        gboolean again = self->repeat ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        if (isInModalLoop())
            self->holdBack();
        else
            guardCallback([self] { self->owner.tick.emit(self->owner); });
        return again;
    }

    // A modal dialog's loop runs: the tick comes once that loop has ended, unless this schedule is gone by then.
    void holdBack() {
        if (heldBack)
            return;
        heldBack = true;
        weak<NativeTimer> schedule = owner.runLoopTimer;
        runAfterModalLoop([schedule] {
            if (ptr<NativeTimer> alive = schedule.lock())
                alive->fireHeldBack();
        });
    }

    void fireHeldBack() {
        heldBack = false;
        // Another modal loop may have begun since the last one ended.
        if (isInModalLoop())
            holdBack();
        else
            owner.tick.emit(owner);
    }

    Timer& owner;
    const bool repeat;
    GSource* const source;
    bool heldBack = false;
};

Timer::Timer() = default;

Timer::~Timer() {
    stop();
}

void Timer::start(int32_t ms, bool repeat) {
    stop();
    runLoopTimer = boost::make_shared<NativeTimer>(*this, ms, repeat);
    runLoopTimer->attach();
}

void Timer::stop() {
    runLoopTimer.reset();
}
