/*
 * Runs each usage check on the queue's worker and hands the result back through the task's
 * finished event. The constructor starts the first check, and onTestDone copies the list out,
 * announces it and starts the timer, whose tick starts the next check. After its check, the task
 * waits up to one second unless it is cancelled, so consecutive checks are spaced by that pause
 * plus the timer's interval.
 */
#include "common/usagetester.h"

#include "system/fileusers.h"
#include "system/systempaths.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// One check, followed by a pause on the worker that stopping the queue cuts short.
class UsageTestTask : public Task {
public:
    void cancel() override {
        {
            // The cancelled state is set under the same mutex the worker waits with, so the wait's
            // predicate cannot miss the wake-up between testing the flag and going to sleep.
            std::lock_guard lock(mutex);
            Task::cancel();
        }
        wakeUp.notify_all();
    }

    std::vector<std::wstring> users;

protected:
    TaskState doRun() override {
        users = UsageTester::listRuntimeUsers();
        std::unique_lock lock(mutex);
        // The predicate returns at once when cancellation came before the wait began; either way
        // the task ends as Done, so the finished handler still receives its list.
        wakeUp.wait_for(lock, std::chrono::milliseconds(1000), [this] { return isCancelled(); });
        return TaskState::Done;
    }

private:
    std::mutex mutex;
    std::condition_variable wakeUp;
};

fs::path runtimeExecutablePath() {
    return getSystemPaths().dataFolder / "Tessarine.core/Contents/MacOS/Tessarine";
}

} // namespace

UsageTester::UsageTester() : queue(true, 1000) {
    startTest();
    timer.tick.then(getToken(), this, &UsageTester::startTest);
}

std::vector<std::wstring> UsageTester::listRuntimeUsers() {
    std::vector<std::wstring> names;
    for (int pid : listProcessesUsingFile(runtimeExecutablePath())) {
        std::wstring name = getProcessName(pid);
        names.push_back(name.empty() ? L"<unknown>" : name);
    }
    return names;
}

void UsageTester::startTest() {
    auto task = boost::make_shared<UsageTestTask>();
    task->finished.then(getToken(), this, &UsageTester::onTestDone);
    queue.addTask(task);
}

void UsageTester::onTestDone(Task& task) {
    // The cast holds because this handler is connected only to UsageTestTask objects, in
    // startTest.
    users = static_cast<UsageTestTask&>(task).users;
    usersChanged.emit(users);
    timer.start(1000, false);
}
