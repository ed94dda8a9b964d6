#pragma once

#include "common/taskexecutor.h"

// Runs each task to its end inside submit, in the calling thread (the unattended mode). Reports nothing: the callers
// look at the task after submit returns.
class ImmediateTaskExecutor : public TaskExecutor {
public:
    void submit(ptr<InstallerTask> task) override;
    void stop() override {}
    const std::vector<ptr<InstallerTask>>& getTasks() override;
    float getProgress() override { return 1.0f; }
};
