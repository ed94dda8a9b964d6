/*
 * Starts and stops the runtime's global services under one mutex, counting the uses. Only the
 * first initSdk runs the start steps, and only the shutdownSdk that brings the count back to zero
 * runs the stop steps.
 */
#include "common/sdkinit.h"

#include "system/filewatcher.h"
#include "system/heartbeat.h"
#include "system/httprequesttask.h"
#include "system/resource.h"
#include "system/session.h"
#include "system/socialpresetsapi.h"
#include "system/taskqueue.h"
#include <cstdint>
#include <mutex>

namespace {

std::mutex sdkMutex;
int64_t sdkUseCount = 0;

void initGlobals() {
    initHeartBeat();
    initTaskQueues();
    startFileWatching();
    initResourceFolder();
    initSession();
    socialapi::initSocialPresetsApi();
    initHttpLibrary();
}

void releaseGlobals() {
    stopFileWatching();
    cleanupResources();
    shutdownTaskQueues();
    shutdownHeartBeat();
    shutdownSession();
    socialapi::shutdownSocialPresetsApi();
    cleanupHttpLibrary();
}

} // namespace

void initSdk() {
    std::lock_guard lock(sdkMutex);
    // The count is raised only after initGlobals returns, so a start step that throws leaves the
    // count at zero.
    if (sdkUseCount == 0)
        initGlobals();
    ++sdkUseCount;
}

void shutdownSdk() {
    std::lock_guard lock(sdkMutex);
    // Only the call that brings the count to zero stops the services.
    if (--sdkUseCount == 0)
        releaseGlobals();
}
