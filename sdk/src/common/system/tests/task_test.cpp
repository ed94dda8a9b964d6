/*
 * Tests the Task base class through FunctionTask, which test support builds from either a fixed
 * result or a callable and which counts its doRun calls in `runs`. A task is expected to start
 * NotStarted and to be Running while doRun runs, then to take doRun's result. A cancel before or
 * during the run ends it Cancelled, an exception ends it Failed with a recorded error, and a
 * cancel after the run shows as Cancelled when `finished` is emitted. runUntilDone reruns the task
 * while it reports Running, and a copy keeps the outcome but not the listeners.
 */
#include "support/errorinfo.h"
#include "support/functiontask.h"
#include "system/task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

using testsupport::FunctionTask;
using testsupport::infoOf;
using testsupport::makeTask;

namespace {

// Returns the text of the error's first info pair, or an empty string when it has none.
std::wstring message(const Error& error) {
    return error.infos.empty() ? L"" : error.infos.front().second;
}

} // namespace

TEST(Task, StartsNotStartedWithAnErrorMadeByItsConstructor) {
    auto task = makeTask(TaskState::Done);
    EXPECT_EQ(task->getState(), TaskState::NotStarted);
    EXPECT_TRUE(task->getError().infos.empty());
    EXPECT_FALSE(task->getError().cause);
    // The default error's location names the Task constructor, which shows where it was made.
    EXPECT_NE(std::string(task->getError().location.function_name()).find("Task::Task()"), std::string::npos)
        << task->getError().location.function_name();
}

TEST(Task, RunTakesTheResultOfDoRun) {
    for (TaskState result : {TaskState::Running, TaskState::Done, TaskState::Failed, TaskState::Cancelled}) {
        TaskState seen = TaskState::NotStarted;
        auto task = makeTask([&](Task& self) {
            // Recording the state inside doRun shows that run sets Running before calling it.
            seen = self.getState();
            return result;
        });
        task->run();
        EXPECT_EQ(seen, TaskState::Running);
        EXPECT_EQ(task->getState(), result) << static_cast<int>(result);
        EXPECT_EQ(task->runs, 1);
    }
}

TEST(Task, CancelBeforeOrDuringTheRunEndsItCancelled) {
    auto early = makeTask(TaskState::Done);
    early->cancel();
    early->run();
    EXPECT_EQ(early->getState(), TaskState::Cancelled);
    // A task cancelled before run never calls doRun, so its run count stays 0.
    EXPECT_EQ(early->runs, 0);

    // Running is included so that a cancelled task is not left reporting Running.
    for (TaskState result : {TaskState::Done, TaskState::Failed, TaskState::Running}) {
        auto during = makeTask([result](Task& self) {
            self.cancel();
            return result;
        });
        during->run();
        EXPECT_EQ(during->getState(), TaskState::Cancelled) << static_cast<int>(result);
        EXPECT_TRUE(during->getError().infos.empty()) << "a cancel makes no error";
    }
}

TEST(Task, AnExceptionFromDoRunFailsTheTaskEvenAfterACancel) {
    auto task = makeTask([](Task& self) -> TaskState {
        self.cancel();
        throw std::runtime_error("disk on fire");
    });
    task->run();
    EXPECT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(message(task->getError()), L"Task failed");
    EXPECT_NE(infoOf(task->getError(), L"Exception").value_or(L"").find(L"disk on fire"), std::wstring::npos);
    EXPECT_NE(std::string(task->getError().location.function_name()).find("Task::run()"), std::string::npos);

    // For an exception that is not a std::exception, the info names the thrown type instead.
    auto odd = makeTask([](Task&) -> TaskState { throw 42; });
    odd->run();
    EXPECT_EQ(odd->getState(), TaskState::Failed);
    EXPECT_EQ(infoOf(odd->getError(), L"Exception"), L"Unknown exception of type int");
}

TEST(Task, ACancelAfterTheRunReachesEveryListenerAsCancelled) {
    auto task = makeTask(TaskState::Done);
    std::vector<TaskState> seen;
    auto token = boost::make_shared<int>();
    task->finished.then(token, [&](Task& t) { seen.push_back(t.getState()); });
    task->finished.then(token, [&](Task& t) { seen.push_back(t.getState()); });

    task->run();
    EXPECT_EQ(task->getState(), TaskState::Done);
    // Cancelling after a Done run changes what listeners see: both get Cancelled when the event is
    // emitted.
    task->cancel();
    task->finished.emit(*task);
    EXPECT_EQ(seen, (std::vector<TaskState>{TaskState::Cancelled, TaskState::Cancelled}));

    auto uncancelled = makeTask(TaskState::Failed);
    uncancelled->run();
    uncancelled->finished.emit(*uncancelled);
    // Without a cancel, emitting leaves a Failed task as it was.
    EXPECT_EQ(uncancelled->getState(), TaskState::Failed);
}

TEST(Task, RunUntilDoneRunsAgainEvery100MsWhileRunning) {
    int calls = 0;
    // Calls 1 to 3 return Running and call 4 returns Done. That means three 100 ms waits, so at
    // least 300 ms must pass.
    auto task = makeTask([&](Task&) { return ++calls < 4 ? TaskState::Running : TaskState::Done; });
    bool emitted = false;
    auto token = boost::make_shared<int>();
    task->finished.then(token, [&] { emitted = true; });

    auto begin = std::chrono::steady_clock::now();
    task->runUntilDone();
    auto elapsed = std::chrono::steady_clock::now() - begin;

    EXPECT_EQ(task->getState(), TaskState::Done);
    EXPECT_EQ(calls, 4);
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    EXPECT_FALSE(emitted) << "runUntilDone leaves the event to its caller";
}

TEST(Task, ACopyHasTheOutcomeButNoListener) {
    auto source = makeTask([](Task& self) {
        Error error(L"outer");
        error.cause = std::make_unique<Error>(Error(L"inner"));
        self.setError(std::move(error));
        return TaskState::Failed;
    });
    source->run();
    // The copy is taken after the run, and the source is destroyed before the copy is read. The
    // copy's error, nested cause included, must outlive the source.
    auto copy = std::make_unique<FunctionTask>(*source);
    source.reset();

    EXPECT_EQ(copy->getState(), TaskState::Failed);
    EXPECT_EQ(message(copy->getError()), L"outer");
    ASSERT_TRUE(copy->getError().cause);
    EXPECT_EQ(message(*copy->getError().cause), L"inner");

    copy->cancel();
    // The copy has no listener from the source, so this emit reaches no one, and its Failed state
    // is expected to survive the cancel.
    copy->finished.emit(*copy);
    EXPECT_EQ(copy->getState(), TaskState::Failed);
}
