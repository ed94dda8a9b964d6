/*
 * Creates the single heartbeat in initHeartBeat and drops it in shutdownHeartBeat. Each timer tick
 * passes through onTick, which emits beat only when more than 300 ms have passed since the last
 * beat.
 */
#include "system/heartbeat.h"

#include "util/stringutil.h"

#include <memory>

HeartBeat::HeartBeat() : lastBeatMs(getTimeMs()) {
    timer.start(500, true);
    timer.tick.then(tokens.getToken(), this, &HeartBeat::onTick);
}

void HeartBeat::onTick() {
    if (getTimeMs() <= lastBeatMs + 300)
        return;
    lastBeatMs = getTimeMs();
    beat.emit();
}

namespace {

std::unique_ptr<HeartBeat> heartBeat;

} // namespace

void initHeartBeat() {
    // The old heartbeat is destroyed before the new one is built, so two never exist at once.
    heartBeat.reset();
    heartBeat = std::make_unique<HeartBeat>();
}

void shutdownHeartBeat() {
    heartBeat.reset();
}
