/*
 * Helpers that run the default GLib main context until a predicate holds or a timeout passes,
 * until a marker queued behind earlier work has run, or for a fixed time with no condition.
 */
#include "support/mainloop.h"

#include <glib.h>

namespace testsupport {

bool runLoopUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // A 5 ms no-op timer wakes the blocking iteration below, so a predicate that turns true
    // without any source firing still gets rechecked.
    GSource* recheck = g_timeout_source_new(5);
    g_source_set_callback(
        recheck, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr, nullptr);
    g_source_attach(recheck, g_main_context_default());
    bool holds = predicate();
    while (!holds && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(g_main_context_default(), TRUE);
        holds = predicate();
    }
    g_source_destroy(recheck);
    g_source_unref(recheck);
    return holds;
}

bool drainMainLoop() {
    bool reached = false;
    GSource* marker = g_idle_source_new();
    g_source_set_priority(marker, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        marker,
        [](gpointer data) {
            *static_cast<bool*>(data) = true;
            return gboolean(G_SOURCE_REMOVE);
        },
        &reached, nullptr);
    g_source_attach(marker, g_main_context_default());
    bool drained = runLoopUntil([&reached] { return reached; });
    // Destroying the marker also keeps it from running after a timeout and writing to the local
    // that no longer exists.
    g_source_destroy(marker);
    g_source_unref(marker);
    return drained;
}

void runLoopFor(std::chrono::milliseconds duration) {
    runLoopUntil([] { return false; }, duration);
}

} // namespace testsupport
