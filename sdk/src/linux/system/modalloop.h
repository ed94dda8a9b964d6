#pragma once

#include <functional>

// Marks the nested main loop of a modal native dialog for as long as it lives. While one runs, timers hold their
// ticks back (the other work of the main loop goes on); each timer that came due fires once after the outermost
// modal loop has ended. Main thread only.
class ModalLoopGuard {
public:
    ModalLoopGuard();
    ~ModalLoopGuard();
    ModalLoopGuard(const ModalLoopGuard&) = delete;
    ModalLoopGuard& operator=(const ModalLoopGuard&) = delete;
};

bool isInModalLoop();

// Runs `call` on the main loop once no modal loop runs.
void runAfterModalLoop(std::function<void()> call);
