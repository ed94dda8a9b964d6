#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Runs the main loop (the default GLib context) until `predicate` holds or `timeout` has passed; returns whether the
// predicate holds. The predicate is also checked every few milliseconds, for conditions that other threads make
// true without waking the loop.
bool runLoopUntil(const std::function<bool()>& predicate,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Runs the main loop until everything it had been asked to do before this call (posted calls, triggered callbacks)
// is done: calls of equal priority run in the order they were made. False when that takes too long.
bool drainMainLoop();

// Runs the main loop for `duration`, for tests that check that something does not happen.
void runLoopFor(std::chrono::milliseconds duration);

} // namespace testsupport
