#pragma once

#include "common/installertask.h"
#include "util/types.h"
#include <vector>

// Runs the installer tasks the user sees and reports each one's end through the task's finished event.
class TaskExecutor {
public:
    virtual ~TaskExecutor() = default;

    virtual void submit(ptr<InstallerTask> task) = 0;
    virtual void stop() = 0;
    // The submitted tasks whose end has not been delivered yet, in submission order (main thread only).
    virtual const std::vector<ptr<InstallerTask>>& getTasks() = 0;
    virtual float getProgress() = 0;
};
