#include "system/taskqueue.h"

#include "util/log.h"

#include <boost/system/error_code.hpp>
#include <boost/thread/exceptions.hpp>

#include <array>
#include <chrono>

TaskQueue::TaskQueue(bool onDemand, int32_t idleMs) : onDemand(onDemand), idleMs(idleMs) {
    callback.event->then(getToken(), this, &TaskQueue::deliverFinished);
}

TaskQueue::~TaskQueue() {
    stop(false);
}

void TaskQueue::addTask(const ptr<Task>& task) {
    bool startWorker;
    {
        std::lock_guard lock(mutex);
        queue.push_back(task);
        startWorker = onDemand && !running;
        if (!startWorker)
            wakeWorker();
    }
    // Started outside the lock: start may wait for a previous worker, which may be about to take the lock.
    if (startWorker)
        start();
}

void TaskQueue::start() {
    if (running)
        return;
    refuseToJoinItself();
    std::lock_guard threadLock(threadMutex);
    if (running)
        return;
    if (thread.joinable())
        thread.join();
    running = true;
    thread = boost::thread([this] { guardCallback([this] { workerLoop(); }); });
}

void TaskQueue::stop(bool clear) {
    {
        std::lock_guard lock(mutex);
        cancelQueued();
        running = false;
        wakeWorker();
    }
    refuseToJoinItself();
    {
        std::lock_guard threadLock(threadMutex);
        if (thread.joinable())
            thread.join();
    }
    if (clear) {
        std::lock_guard lock(mutex);
        queue.clear();
        finishedTasks.clear();
    }
}

void TaskQueue::cancelAll() {
    std::lock_guard lock(mutex);
    cancelQueued();
    running = false;
    wakeWorker();
}

void TaskQueue::workerLoop() {
    workerId = std::this_thread::get_id();
    while (running) {
        if (ptr<Task> task = takeNextTask()) {
            task->run();
            if (task->getState() == TaskState::Running)
                pauseBeforeRerun();
        } else {
            idleSleep();
        }
    }
    workerId = std::thread::id();
}

// Checked before threadMutex is taken: another thread may hold it while it waits for this worker to end.
void TaskQueue::refuseToJoinItself() const {
    if (std::this_thread::get_id() == workerId.load())
        throw boost::thread_resource_error(static_cast<int>(boost::system::errc::resource_deadlock_would_occur),
                                           "The worker of a task queue cannot wait for itself");
}

ptr<Task> TaskQueue::takeNextTask() {
    std::lock_guard lock(mutex);
    // A worker that is being replaced (running was cleared) must not begin another run.
    if (!running)
        return {};
    moveFinishedTasks();
    return queue.empty() ? ptr<Task>() : queue.front();
}

void TaskQueue::moveFinishedTasks() {
    bool moved = false;
    while (!queue.empty() && isFinished(queue.front()->getState())) {
        ptr<Task> task = queue.front();
        if (cancelOnFailure && task->getState() == TaskState::Failed)
            for (const ptr<Task>& queued : queue)
                if (queued->getState() != TaskState::Failed)
                    queued->cancel();
        finishedTasks.push_back(task);
        queue.pop_front();
        moved = true;
    }
    if (moved)
        callback.trigger();
}

// A task that returns Running is waiting for something (a download, a helper's reply): it is run again soon, but
// not in a tight loop that would keep a core busy for the whole wait.
void TaskQueue::pauseBeforeRerun() {
    std::unique_lock lock(mutex);
    wakeUp.wait_for(lock, std::chrono::milliseconds(10), [this] { return !running; });
}

void TaskQueue::idleSleep() {
    std::unique_lock lock(mutex);
    wakeUp.wait_for(lock, std::chrono::milliseconds(idleMs), [this] { return wakeRequested || !running; });
    wakeRequested = false;
}

// A wake-up asked for while a task runs ends the next idle sleep at once; the task itself is never disturbed.
void TaskQueue::wakeWorker() {
    wakeRequested = true;
    wakeUp.notify_all();
}

void TaskQueue::cancelQueued() {
    for (const ptr<Task>& task : queue)
        task->cancel();
}

void TaskQueue::deliverFinished() {
    std::vector<ptr<Task>> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(finishedTasks);
    }
    // A listener that throws is logged; the other tasks of the batch still get their event.
    for (const ptr<Task>& task : taken)
        guardCallback([&task] { task->finished.emit(*task); });
    std::lock_guard lock(mutex);
    if (onDemand && queue.empty()) {
        running = false;
        wakeWorker();
    }
}

namespace {

std::array<ptr<TaskQueue>, 5> sharedQueues;

} // namespace

void initTaskQueues() {
    for (size_t slot = 0; slot < sharedQueues.size(); ++slot) {
        bool polling = slot < 3;
        sharedQueues[slot].reset();
        sharedQueues[slot] = boost::make_shared<TaskQueue>(false, polling ? 15 : 1000);
        if (polling)
            sharedQueues[slot]->start();
        else
            sharedQueues[slot]->setOnDemand(true);
    }
}

void shutdownTaskQueues() {
    for (ptr<TaskQueue>& queue : sharedQueues) {
        if (!queue)
            continue;
        queue->setOnDemand(false);
        queue->stop(true);
        queue.reset();
    }
}
