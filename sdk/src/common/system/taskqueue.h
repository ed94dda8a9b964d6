#pragma once

#include "system/task.h"
#include "system/threadcallback.h"
#include "util/eventtokenprovider.h"
#include "util/types.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Runs tasks one at a time, in the order they were added, on a worker thread of its own, and emits each finished
// task's `finished` event on the main thread, in the same order. A task stays first in the queue until it has
// finished (one that returns Running is run again at once). The queue's mutex is never held while a task runs,
// while `finished` events are emitted, or while the worker is joined.
class TaskQueue : public EventTokenProvider {
public:
    // An on-demand queue starts its worker when a task is added and stops it once a delivery finds the queue empty.
    // idleMs is the worker's sleep while it has nothing to run; adding a task ends the sleep at once.
    TaskQueue(bool onDemand, int32_t idleMs);
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Callable from any thread.
    void addTask(const ptr<Task>& task);
    // Starts the worker unless it runs. Waits for a previous worker to end.
    void start();
    // Cancels every queued task, stops the worker and waits for the run in progress to return. With `clear` the
    // queued and undelivered tasks are dropped without a `finished` event; without it they stay, and a later start
    // delivers them (as Cancelled).
    void stop(bool clear);
    // Cancels every queued task and lets the worker end after the run in progress, without waiting.
    void cancelAll();

    void setOnDemand(bool flag) { onDemand = flag; }
    // While set, a task that ends Failed cancels every task still queued.
    void setCancelOnFailure(bool flag) { cancelOnFailure = flag; }

private:
    void workerLoop();
    void refuseToJoinItself() const;
    // Returns the task to run next, or none when the queue is empty or the worker is to end.
    ptr<Task> takeNextTask();
    void moveFinishedTasks();
    void idleSleep();
    void pauseBeforeRerun();
    void wakeWorker();
    void cancelQueued();
    void deliverFinished();

    std::atomic<bool> running{false};
    // Guards `thread` alone: start and stop join a worker while holding it, never while holding `mutex`.
    std::mutex threadMutex;
    boost::thread thread;
    std::atomic<std::thread::id> workerId;
    std::mutex mutex;
    std::condition_variable wakeUp;
    bool wakeRequested = false;
    std::deque<ptr<Task>> queue;
    std::vector<ptr<Task>> finishedTasks;
    ThreadCallback callback;
    std::atomic<bool> onDemand;
    int32_t idleMs;
    std::atomic<bool> cancelOnFailure{false};
};

// The five shared queues of the runtime: three started queues that poll every 15 ms and two on-demand queues.
// Each call replaces the queues of a previous one.
void initTaskQueues();
// Stops (dropping what they hold) and destroys the shared queues.
void shutdownTaskQueues();
