#pragma once

#include <functional>

// The application's main loop: the loop of the main thread, which delivers input, timer ticks and work handed over
// from other threads. It needs no display, so the privileged helper and the unattended mode run it too.

// Runs the main loop until stopMainLoop is called. Entered at most once at a time.
void runMainLoop();

// Makes a running runMainLoop return; does nothing when none runs.
void stopMainLoop();

// Callable from any thread, never waits: `call` runs once on the main loop at a later turn. Whatever it throws is
// logged there.
void postToMainThread(std::function<void()> call);
