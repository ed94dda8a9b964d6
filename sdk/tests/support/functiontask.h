#pragma once

#include "system/task.h"

#include <atomic>
#include <functional>
#include <utility>

namespace testsupport {

// A task whose work is a callable; it counts how often it was run.
class FunctionTask : public Task {
public:
    explicit FunctionTask(std::function<TaskState(Task&)> work) : work(std::move(work)) {}
    FunctionTask(const FunctionTask& other) : Task(other), work(other.work) {}

    std::atomic<int> runs{0};

protected:
    TaskState doRun() override {
        ++runs;
        return work(*this);
    }

private:
    std::function<TaskState(Task&)> work;
};

inline ptr<FunctionTask> makeTask(std::function<TaskState(Task&)> work) {
    return boost::make_shared<FunctionTask>(std::move(work));
}

inline ptr<FunctionTask> makeTask(TaskState result) {
    return makeTask([result](Task&) { return result; });
}

} // namespace testsupport
