#pragma once

#include "common/taskexecutor.h"
#include "util/eventtokenprovider.h"
#include "util/types.h"

class ErrorHandler;
class Task;
class TaskQueue;

// Runs the tasks one after the other on a worker thread of its own (started with the first task, stopped when the
// queue runs empty) and reports every failed task to the error hub. Used on the main thread, where the tasks'
// finished events arrive.
class BackgroundTaskExecutor : public TaskExecutor {
public:
    explicit BackgroundTaskExecutor(ptr<ErrorHandler> errorHandler);

    void submit(ptr<InstallerTask> task) override;
    // Cancels the waiting tasks, ends the worker and waits for it.
    void stop() override;
    const std::vector<ptr<InstallerTask>>& getTasks() override { return tasks; }
    // The mean progress of the listed tasks; 0 when there are none.
    float getProgress() override;

    ptr<TaskQueue> getQueue() const { return queue; }

private:
    void onTaskFinished(Task& task);

    ptr<ErrorHandler> errorHandler;
    ptr<TaskQueue> queue;
    std::vector<ptr<InstallerTask>> tasks;
    EventTokenProvider token;
};
