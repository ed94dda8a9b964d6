/*
 * Keeps each submitted task in a list while the queue runs it. The finish callback reports
 * failures and removes the task, so getProgress averages only unfinished tasks.
 */
#include "common/backgroundtaskexecutor.h"

#include "common/errorhandler.h"
#include "system/taskqueue.h"
#include <algorithm>

BackgroundTaskExecutor::BackgroundTaskExecutor(ptr<ErrorHandler> errorHandler)
    : errorHandler(std::move(errorHandler)), queue(boost::make_shared<TaskQueue>(true, 1000)) {}

void BackgroundTaskExecutor::submit(ptr<InstallerTask> task) {
    task->finished.then(token.getToken(), [this](Task& finished) { onTaskFinished(finished); });
    tasks.push_back(task);
    queue->addTask(task);
}

void BackgroundTaskExecutor::onTaskFinished(Task& task) {
    if (task.getState() == TaskState::Failed)
        errorHandler->report(Severity::Error, task.getError());
    auto found =
        std::find_if(tasks.begin(), tasks.end(), [&task](const ptr<InstallerTask>& t) { return t.get() == &task; });
    if (found != tasks.end())
        tasks.erase(found);
}

void BackgroundTaskExecutor::stop() {
    queue->stop(false);
}

float BackgroundTaskExecutor::getProgress() {
    if (tasks.empty())
        return 0.0f;
    float sum = 0.0f;
    for (const ptr<InstallerTask>& task : tasks)
        sum += task->getProgress();
    // Two tasks at 0.5 and 1.0 give 0.75.
    return sum / static_cast<float>(tasks.size());
}
