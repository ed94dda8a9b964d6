/*
 * Tests TaskQueue, which runs added tasks on a worker thread and delivers each `finished` event on
 * the main thread, in the order the tasks were added. runLoopUntil drives the main loop.
 * Deliveries records each event along with its thread and run count, and threadCount reads the
 * Linux process status to see workers start and end. completesWithin reports whether a call got
 * past the queue's lock, and makeBlocker gives a task that is still running when the test stops or
 * cancels the queue. Most cases repeat 200 times to expose timing races.
 */
#include "support/functiontask.h"
#include "support/mainloop.h"
#include "system/mainloop.h"
#include "system/taskqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testsupport::FunctionTask;
using testsupport::makeTask;
using testsupport::runLoopUntil;

namespace {

// One recorded `finished` event: the task's id, its state when emitted, the thread that emitted
// it, and its doRun count at that time.
struct Delivery {
    int id;
    TaskState state;
    std::thread::id thread;
    int runs;
};

// Records every `finished` event of the tasks it watches.
class Deliveries {
public:
    void watch(const ptr<FunctionTask>& task, int id) {
        // `list` has no lock; this relies on events arriving on the main thread, which
        // DeliversFinishedTasksInOrderOnTheMainThread checks.
        task->finished.then(token, [this, id](Task& t) {
            list.push_back({id, t.getState(), std::this_thread::get_id(), static_cast<FunctionTask&>(t).runs});
        });
    }

    ptr<FunctionTask> add(TaskQueue& queue, int id, TaskState result = TaskState::Done) {
        // The listener is attached before addTask, so an event from a queue that is already
        // running cannot be missed.
        auto task = makeTask(result);
        watch(task, id);
        queue.addTask(task);
        return task;
    }

    std::vector<int> ids() const {
        std::vector<int> result;
        for (const Delivery& d : list)
            result.push_back(d.id);
        return result;
    }

    std::vector<Delivery> list;

private:
    // The token every listener is registered with; it lives exactly as long as this Deliveries.
    ptr<int> token = boost::make_shared<int>();
};

int threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    // When no "Threads:" line exists the result is -1, so the counts cannot change.
    return -1;
}

// Runs `body` on another thread: false when it has not returned within the limit (it waits for a lock).
bool completesWithin(std::function<void()> body, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // The promise is shared with the detached thread so that it can still set it after this call
    // has timed out and returned. A thread still stuck on the lock simply stays blocked.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::thread([body = std::move(body), done] {
        body();
        done->set_value();
    }).detach();
    return future.wait_for(limit) == std::future_status::ready;
}

// Spins until cancelled, so that it is still running when the test acts; `started` is set on the main thread.
ptr<FunctionTask> makeBlocker(bool& started) {
    return makeTask([&started](Task& self) {
        // The flag is written on the main thread, where the test reads it, so it needs no lock.
        postToMainThread([&started] { started = true; });
        // Only a cancel ends the loop, which comes from stop, cancelAll or destroying the queue.
        while (!self.isCancelled())
            std::this_thread::yield();
        return TaskState::Done;
    });
}

} // namespace

TEST(TaskQueue, DeliversFinishedTasksInOrderOnTheMainThread) {
    for (int iteration = 0; iteration < 200; ++iteration) {
        TaskQueue queue(false, 15);
        Deliveries deliveries;
        // Task 0 is added before start and the others after it, and all three must still be
        // delivered in order.
        deliveries.add(queue, 0);
        queue.start();
        deliveries.add(queue, 1);
        deliveries.add(queue, 2, TaskState::Failed);
        ASSERT_TRUE(runLoopUntil([&] { return deliveries.list.size() == 3; }));

        ASSERT_EQ(deliveries.ids(), (std::vector<int>{0, 1, 2}));
        for (const Delivery& d : deliveries.list) {
            EXPECT_EQ(d.thread, std::this_thread::get_id());
            EXPECT_EQ(d.runs, 1);
        }
        EXPECT_EQ(deliveries.list[2].state, TaskState::Failed);
    }
}

TEST(TaskQueue, AThrowingListenerDoesNotCostTheOtherTasksTheirEvent) {
    TaskQueue queue(false, 15);
    Deliveries deliveries;
    auto throwing = makeTask(TaskState::Done);
    // The throwing listener uses the task itself as its token and is attached before the
    // Deliveries listener.
    throwing->finished.then(throwing, [] { throw std::runtime_error("listener failed"); });
    deliveries.watch(throwing, 0);
    queue.addTask(throwing);
    deliveries.add(queue, 1);
    queue.start();
    ASSERT_TRUE(runLoopUntil([&] { return deliveries.list.size() == 1; }));
    // Only task 1 is recorded: the throw ends delivery to task 0's later listener, yet the queue
    // still delivers task 1's event.
    EXPECT_EQ(deliveries.ids(), (std::vector<int>{1}));
}

TEST(TaskQueue, ATaskThatReturnsRunningIsRunAgainBeforeLaterTasks) {
    TaskQueue queue(false, 15);
    Deliveries deliveries;
    std::mutex logMutex;
    // doRun runs on the worker while the main thread reads the log afterwards, so it is guarded by
    // a mutex.
    std::vector<int> runLog;
    auto log = [&](int id) {
        std::lock_guard lock(logMutex);
        runLog.push_back(id);
    };
    auto repeating = makeTask([&, calls = 0](Task&) mutable {
        log(0);
        return ++calls < 3 ? TaskState::Running : TaskState::Done;
    });
    auto later = makeTask([&](Task&) {
        log(1);
        return TaskState::Done;
    });
    deliveries.watch(repeating, 0);
    deliveries.watch(later, 1);
    queue.addTask(repeating);
    queue.addTask(later);
    queue.start();
    ASSERT_TRUE(runLoopUntil([&] { return deliveries.list.size() == 2; }));

    // The repeating task runs three times before `later` runs even once, and only its final Done
    // is delivered.
    EXPECT_EQ(runLog, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(deliveries.ids(), (std::vector<int>{0, 1}));
    EXPECT_EQ(deliveries.list[0].state, TaskState::Done);
}

TEST(TaskQueue, ATaskThatWaitsByReturningRunningDoesNotSpin) {
    TaskQueue queue(false, 15);
    Deliveries deliveries;
    const auto start = std::chrono::steady_clock::now();
    auto waiting = makeTask([&](Task&) {
        return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300) ? TaskState::Running
                                                                                          : TaskState::Done;
    });
    deliveries.watch(waiting, 0);
    queue.addTask(waiting);
    queue.start();
    ASSERT_TRUE(runLoopUntil([&] { return deliveries.list.size() == 1; }));
    // The task asks to be rerun for 300 ms. Fewer than 100 runs shows that the queue pauses
    // between reruns instead of calling it in a tight loop.
    EXPECT_LT(waiting->runs, 100);
}

TEST(TaskQueue, CancelOnFailureCancelsExactlyTheTasksStillQueued) {
    for (bool cancelOnFailure : {true, false}) {
        for (int iteration = 0; iteration < 200; ++iteration) {
            TaskQueue queue(false, 15);
            queue.setCancelOnFailure(cancelOnFailure);
            Deliveries deliveries;
            deliveries.add(queue, 0);
            deliveries.add(queue, 1, TaskState::Failed);
            deliveries.add(queue, 2);
            deliveries.add(queue, 3);
            queue.start();
            ASSERT_TRUE(runLoopUntil([&] { return deliveries.list.size() == 4; }));
            deliveries.add(queue, 4);
            ASSERT_TRUE(runLoopUntil([&] { return deliveries.list.size() == 5; }));

            ASSERT_EQ(deliveries.ids(), (std::vector<int>{0, 1, 2, 3, 4}));
            auto& list = deliveries.list;
            EXPECT_EQ(list[0].state, TaskState::Done);
            EXPECT_EQ(list[1].state, TaskState::Failed);
            // With the flag set, tasks 2 and 3, still queued when task 1 failed, are delivered
            // Cancelled without ever running. Without it, they run normally.
            TaskState behind = cancelOnFailure ? TaskState::Cancelled : TaskState::Done;
            int runsBehind = cancelOnFailure ? 0 : 1;
            for (int i : {2, 3}) {
                EXPECT_EQ(list[i].state, behind) << cancelOnFailure;
                EXPECT_EQ(list[i].runs, runsBehind) << cancelOnFailure;
            }
            // Task 4 is added after all four events, so a past failure does not cancel later work.
            EXPECT_EQ(list[4].state, TaskState::Done) << "added after the failure";
        }
    }
}

TEST(TaskQueue, AnOnDemandQueueRunsAWorkerOnlyWhileItHasWork) {
    int baseline = threadCount();
    // An idle sleep far longer than the deadlines: the worker must end because it is woken, not by time.
    TaskQueue queue(true, 60000);
    // An on-demand queue starts no thread when it is made.
    EXPECT_EQ(threadCount(), baseline);
    Deliveries deliveries;
    for (int iteration = 0; iteration < 50; ++iteration) {
        deliveries.add(queue, iteration);
        ASSERT_TRUE(runLoopUntil([&] { return deliveries.list.size() == size_t(iteration + 1); }));
        EXPECT_EQ(deliveries.list.back().runs, 1);
        // Each worker must end within 3 s although the idle sleep is 60 s, so it has to be woken
        // rather than left to time out.
        ASSERT_TRUE(runLoopUntil([&] { return threadCount() == baseline; }, std::chrono::seconds(3)))
            << "the worker of iteration " << iteration << " did not end";
    }
}

TEST(TaskQueue, ItsLockIsFreeWhileATaskRunsAndWhileEventsAreEmitted) {
    for (int iteration = 0; iteration < 200; ++iteration) {
        TaskQueue queue(false, 15);
        queue.start();
        Deliveries deliveries;
        auto follower = makeTask(TaskState::Done);
        auto extra = makeTask(TaskState::Done);
        deliveries.watch(follower, 1);
        deliveries.watch(extra, 2);
        bool freeDuringRun = false, freeDuringEmit = false;
        auto task = makeTask([&](Task&) {
            // addTask is called from a helper thread while the worker is inside doRun. A timeout
            // here would mean the queue holds its lock during the run.
            freeDuringRun = completesWithin([&] { queue.addTask(follower); });
            return TaskState::Done;
        });
        auto token = boost::make_shared<int>();
        // The same check is made during the emit on the main thread.
        task->finished.then(token, [&] { freeDuringEmit = completesWithin([&] { queue.addTask(extra); }); });
        queue.addTask(task);

        ASSERT_TRUE(runLoopUntil([&] { return deliveries.list.size() == 2; }));
        ASSERT_TRUE(freeDuringRun);
        ASSERT_TRUE(freeDuringEmit);
        // The outer task is not watched, so only the two tasks added from inside appear.
        EXPECT_EQ(deliveries.ids(), (std::vector<int>{1, 2}));
    }
}

TEST(TaskQueue, StoppingWithRunningAndQueuedTasksNeitherHangsNorLeaks) {
    enum class Ending { StopClearing, StopKeeping, Destroy };
    for (Ending ending : {Ending::StopClearing, Ending::StopKeeping, Ending::Destroy}) {
        for (int iteration = 0; iteration < 200; ++iteration) {
            auto queue = std::make_unique<TaskQueue>(false, 15);
            Deliveries deliveries;
            bool started = false;
            auto blocker = makeBlocker(started);
            deliveries.watch(blocker, 0);
            queue->addTask(blocker);
            // Weak pointers check that the queue lets go of every task, and resetting `blocker`
            // leaves the queue as its only owner.
            std::vector<weak<FunctionTask>> tasks{blocker, deliveries.add(*queue, 1), deliveries.add(*queue, 2)};
            blocker.reset();
            queue->start();
            // The test waits for the blocker to be running, so stopping has to cancel a task in
            // progress.
            ASSERT_TRUE(runLoopUntil([&] { return started; }));

            if (ending == Ending::Destroy)
                queue.reset();
            else
                queue->stop(ending == Ending::StopClearing);
            ASSERT_TRUE(testsupport::drainMainLoop());
            // Neither stop nor destroy delivers any event, even after the main loop is drained.
            EXPECT_TRUE(deliveries.list.empty());

            if (ending == Ending::StopKeeping) {
                // A stop that keeps the tasks delivers them after a restart, all Cancelled, and
                // tasks 1 and 2 never run.
                queue->start();
                ASSERT_TRUE(runLoopUntil([&] { return deliveries.list.size() == 3; }));
                EXPECT_EQ(deliveries.ids(), (std::vector<int>{0, 1, 2}));
                for (const Delivery& d : deliveries.list)
                    EXPECT_EQ(d.state, TaskState::Cancelled);
                EXPECT_EQ(deliveries.list[1].runs + deliveries.list[2].runs, 0);
            }
            queue.reset();
            for (const auto& task : tasks)
                EXPECT_TRUE(task.expired()) << "a task outlived its queue";
        }
    }
}

TEST(TaskQueue, CancelAllLetsTheRunEndAndDeliversWhenTheQueueStartsAgain) {
    int baseline = threadCount();
    TaskQueue queue(true, 60000);
    Deliveries deliveries;
    bool started = false;
    auto blocker = makeBlocker(started);
    deliveries.watch(blocker, 0);
    queue.addTask(blocker);
    deliveries.add(queue, 1);
    ASSERT_TRUE(runLoopUntil([&] { return started; }));

    // cancelAll lets the blocker's loop end, after which the on-demand worker exits.
    queue.cancelAll();
    ASSERT_TRUE(runLoopUntil([&] { return threadCount() == baseline; }));
    ASSERT_TRUE(testsupport::drainMainLoop());
    // No event arrives until the queue gets new work.
    EXPECT_TRUE(deliveries.list.empty());

    deliveries.add(queue, 2);
    // Adding task 2 starts a worker again, which first delivers the cancelled 0 and 1, with 1
    // never run, and then runs 2.
    ASSERT_TRUE(runLoopUntil([&] { return deliveries.list.size() == 3; }));
    EXPECT_EQ(deliveries.ids(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(deliveries.list[0].state, TaskState::Cancelled);
    EXPECT_EQ(deliveries.list[1].state, TaskState::Cancelled);
    EXPECT_EQ(deliveries.list[1].runs, 0);
    EXPECT_EQ(deliveries.list[2].state, TaskState::Done);
}

TEST(TaskQueue, StopOnItsOwnWorkerFailsInsteadOfWaitingForItself) {
    TaskQueue queue(false, 15);
    auto task = makeTask([&](Task&) {
        // Stopping from the queue's own worker would wait for itself. The expectation is that stop
        // throws instead, so the task fails with "Task failed".
        queue.stop(false);
        return TaskState::Done;
    });
    queue.addTask(task);
    queue.start();
    ASSERT_TRUE(runLoopUntil([&] { return task->getState() == TaskState::Failed; }));
    EXPECT_EQ(task->getError().infos.front().second, L"Task failed");
}

TEST(TaskQueue, TheSharedQueuesRunThreeWorkersUntilShutdown) {
    int baseline = threadCount();
    initTaskQueues();
    // initTaskQueues starts three worker threads, and a second call adds none.
    EXPECT_EQ(threadCount(), baseline + 3);
    initTaskQueues();
    EXPECT_EQ(threadCount(), baseline + 3);
    shutdownTaskQueues();
    // shutdownTaskQueues ends all three workers.
    EXPECT_TRUE(runLoopUntil([&] { return threadCount() == baseline; }));
}
