/*
 * Runs each submitted task synchronously, then emits its finished event. It keeps no tasks, so
 * getTasks is always empty.
 */
#include "common/immediatetaskexecutor.h"

void ImmediateTaskExecutor::submit(ptr<InstallerTask> task) {
    task->runUntilDone();
    task->finished.emit(*task);
}

const std::vector<ptr<InstallerTask>>& ImmediateTaskExecutor::getTasks() {
    static const std::vector<ptr<InstallerTask>> none;
    return none;
}
