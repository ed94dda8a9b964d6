#include "system/task.h"

#include <boost/thread/thread.hpp>

bool isFinished(TaskState state) {
    return state == TaskState::Done || state == TaskState::Failed || state == TaskState::Cancelled;
}

// The error names the constructor as its site until a run sets another.
Task::Task() : error() {
    // The very first listener, so that every later one sees a cancel that came after the run.
    finished.then(this, &Task::onFinished);
}

Task::Task(const Task& other) : boost::enable_shared_from_raw(), state(other.state.load()), error(other.error) {}

void Task::cancel() {
    cancelled = true;
}

void Task::run() {
    state = TaskState::Running;
    TaskState result;
    try {
        result = cancelled ? TaskState::Cancelled : doRun();
    } catch (...) {
        error = errorFromCurrentException(L"Task failed");
        state = TaskState::Failed;
        return;
    }
    state = cancelled ? TaskState::Cancelled : result;
}

void Task::runUntilDone() {
    run();
    while (state == TaskState::Running) {
        try {
            boost::this_thread::sleep(boost::posix_time::milliseconds(100));
        } catch (const boost::thread_interrupted&) {
        }
        run();
    }
}

void Task::onFinished() {
    if (cancelled)
        state = TaskState::Cancelled;
}
