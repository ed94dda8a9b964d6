/*
 * Counts nested modal loops and holds calls back until the outermost one ends; the last guard to
 * be destroyed hands every held call to postToMainThread in the order it was queued.
 */
#include "linux/system/modalloop.h"

#include "system/mainloop.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

int32_t modalDepth = 0;
std::vector<std::function<void()>> heldBack;

} // namespace

ModalLoopGuard::ModalLoopGuard() {
    ++modalDepth;
}

ModalLoopGuard::~ModalLoopGuard() {
    if (--modalDepth > 0)
        return;
    for (std::function<void()>& call : std::exchange(heldBack, {}))
        postToMainThread(std::move(call));
}

bool isInModalLoop() {
    return modalDepth > 0;
}

void runAfterModalLoop(std::function<void()> call) {
    if (isInModalLoop())
        heldBack.push_back(std::move(call));
    else
        postToMainThread(std::move(call));
}
