/*
 * Keeps the lock's name, releases any hold when destroyed, and reports the last stored error.
 */
#include "system/processmutex.h"

#include <utility>

ProcessMutex::ProcessMutex(std::wstring name) : name(std::move(name)) {}

ProcessMutex::~ProcessMutex() {
    unlock();
}

Error ProcessMutex::getError() const {
    if (lastError)
        return *lastError;
    return Error(std::wstring());
}
