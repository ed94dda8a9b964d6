#include "system/platform.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

void setShowInDock(bool) {
    // There is no dock to leave: every window shows in the task list.
}

bool hasElevatedPrivileges() {
    return true;
}

int getProcessId() {
    return static_cast<int>(::getpid());
}

bool isProcessAlive(int pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}
