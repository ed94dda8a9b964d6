#pragma once

#include "util/error.h"
#include "util/event.h"

#include <boost/smart_ptr/enable_shared_from_raw.hpp>

#include <atomic>
#include <cstdint>

enum class TaskState : int32_t {
    NotStarted = 0,
    Running = 1, // returned by doRun: run the task again
    Done = 2,
    Failed = 3,
    Cancelled = 4,
};

bool isFinished(TaskState state);

// One long operation. A runner calls run() on the thread that does the work (a queue's worker, or the caller of
// runUntilDone); listeners of `finished` always find the task in a finished state, and a task cancelled before its
// `finished` event reaches them as Cancelled whatever its run ended with.
class Task : public boost::enable_shared_from_raw {
public:
    Task();
    // Copies the outcome (state and error chain) for reading; the copy has its own, empty `finished` event.
    Task(const Task& other);
    Task& operator=(const Task&) = delete;
    virtual ~Task() = default;

    virtual void cancel();

    void run();
    void runUntilDone();

    bool isCancelled() const { return cancelled; }
    TaskState getState() const { return state; }
    Error& getError() { return error; }
    void setError(Error value) { error = std::move(value); }

    Event<Task&> finished;

protected:
    // Done, Failed (after setError), Cancelled when it noticed isCancelled(), or Running to be called again.
    virtual TaskState doRun() = 0;

private:
    void onFinished();

    std::atomic<TaskState> state{TaskState::NotStarted};
    Error error;
    std::atomic<bool> cancelled{false};
};
