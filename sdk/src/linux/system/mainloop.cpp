/*
 * Runs the default GLib context as a nestable loop and queues calls onto it. runMainLoop saves the
 * enclosing loop and restores it on return, so stopMainLoop quits only the innermost one; each
 * posted call lives on the heap for as long as its idle source does.
 */
#include "system/mainloop.h"

#include "util/log.h"

#include <glib.h>

#include <utility>

namespace {

// The loop that runMainLoop runs now, if any; touched on the main thread only.
GMainLoop* runningLoop = nullptr;

gboolean dispatchPosted(gpointer data) {
    guardCallback([data] { (*static_cast<std::function<void()>*>(data))(); });
    // Removing the source after one dispatch runs the call exactly once; GLib then frees it
    // through deletePosted.
    return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void runMainLoop() {
    GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
    GMainLoop* outer = std::exchange(runningLoop, loop);
    g_main_loop_run(loop);
    runningLoop = outer;
    g_main_loop_unref(loop);
}

void stopMainLoop() {
    if (runningLoop)
        g_main_loop_quit(runningLoop);
}

void postToMainThread(std::function<void()> call) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &dispatchPosted, new std::function<void()>(std::move(call)), &deletePosted);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}
