/*
 * Checks both task executors against tasks whose outcome each test scripts. The background
 * executor runs tasks on a worker in submission order and delivers each end through the main loop.
 * The immediate executor finishes and delivers a task inside submit. StepTask counts how often its
 * run step is entered, so a test can tell a cancelled task that never started from one that ran.
 * Background tests collect the error hub's reports through the fixture, and run the main loop
 * until the task list empties.
 */
#include "common/backgroundtaskexecutor.h"
#include "common/errorhandler.h"
#include "common/immediatetaskexecutor.h"
#include "support/mainloop.h"
#include "support/wait.h"
#include "system/taskqueue.h"
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

using testsupport::runLoopUntil;

namespace {

// An installer task that ends as its work says, with a fixed progress.
class StepTask : public InstallerTask {
public:
    StepTask(std::function<TaskState()> work, float progress) : work(std::move(work)), progress(progress) {}

    float getProgress() override { return progress; }
    std::wstring getStatusText() override { return L"Working..."; }

    // Counts calls of doRun; it is atomic because the background executor calls it from its worker
    // while the test reads it.
    std::atomic<int> runs{0};

protected:
    TaskState doRun() override {
        ++runs;
        return work();
    }

private:
    std::function<TaskState()> work;
    float progress;
};

ptr<StepTask> makeTask(TaskState result, float progress = 0.0f) {
    return boost::make_shared<StepTask>([result] { return result; }, progress);
}

struct Report {
    Severity severity;
    std::wstring message;
};

class BackgroundExecutor : public testing::Test {
protected:
    BackgroundExecutor() {
        // Keeps only the first info text of each reported error, which the tests compare with the
        // text passed to setError.
        errorHandler->then(token, [this](Severity severity, const Error& error) {
            reports.push_back({severity, error.infos.at(0).second});
        });
    }

    ptr<ErrorHandler> errorHandler = boost::make_shared<ErrorHandler>();
    ptr<BackgroundTaskExecutor> executor = boost::make_shared<BackgroundTaskExecutor>(errorHandler);
    ptr<int> token = boost::make_shared<int>(0);
    std::vector<Report> reports;
};

} // namespace

TEST_F(BackgroundExecutor, AFailedTaskIsReportedOnceAndCancelsTheTasksBehindIt) {
    // With cancel-on-failure on, the task queued after the failing one is expected to end
    // Cancelled without ever running.
    executor->getQueue()->setCancelOnFailure(true);
    std::atomic<bool> release{false};
    // Returns Running until release is set, so all three tasks are still listed when the counts
    // below are read.
    auto first = boost::make_shared<StepTask>([&] { return release ? TaskState::Done : TaskState::Running; }, 0.5f);
    auto failing = boost::make_shared<StepTask>([] { return TaskState::Failed; }, 0.25f);
    auto last = makeTask(TaskState::Done);
    failing->setError(Error(L"Could not remove Alpha."));
    std::vector<TaskState> delivered;
    for (const ptr<StepTask>& task : {first, failing, last}) {
        task->finished.then(token, [&](Task& t) { delivered.push_back(t.getState()); });
        executor->submit(task);
    }
    EXPECT_EQ(executor->getTasks().size(), 3u);
    // Progress is the mean over listed tasks: (0.5 + 0.25 + 0.0) / 3 = 0.25.
    EXPECT_FLOAT_EQ(executor->getProgress(), 0.75f / 3);

    release = true;
    ASSERT_TRUE(runLoopUntil([&] { return executor->getTasks().empty(); }));
    EXPECT_EQ(delivered, (std::vector<TaskState>{TaskState::Done, TaskState::Failed, TaskState::Cancelled}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, Severity::Error);
    EXPECT_EQ(reports[0].message, L"Could not remove Alpha.");
    EXPECT_EQ(last->runs, 0);
    // Once the list is empty, the background executor's progress falls back to 0.
    EXPECT_EQ(executor->getProgress(), 0.0f);
}

TEST_F(BackgroundExecutor, ATaskStaysListedUntilItsEndIsDelivered) {
    auto task = makeTask(TaskState::Done, 1.0f);
    executor->submit(task);
    // waitUntil only polls, so the end reached on the worker is not yet delivered; runLoopUntil
    // below runs the main loop that delivers it and unlists the task.
    ASSERT_TRUE(testsupport::waitUntil([&] { return task->getState() == TaskState::Done; }));
    EXPECT_EQ(executor->getTasks().size(), 1u) << "not yet delivered on the main thread";
    EXPECT_EQ(executor->getProgress(), 1.0f);
    ASSERT_TRUE(runLoopUntil([&] { return executor->getTasks().empty(); }));
    EXPECT_TRUE(reports.empty());
}

TEST_F(BackgroundExecutor, StopCancelsTheWaitingTasksAndALaterSubmitRunsAgain) {
    std::atomic<bool> started{false};
    auto endless = boost::make_shared<StepTask>(
        [&] {
            started = true;
            return TaskState::Running;
        },
        0.0f);
    auto waiting = makeTask(TaskState::Done);
    executor->submit(endless);
    executor->submit(waiting);
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }));
    // endless is mid-run and waiting has not started; both are expected to end Cancelled, and the
    // executor still runs a task submitted afterwards.
    executor->stop();
    EXPECT_EQ(waiting->runs, 0);

    auto later = makeTask(TaskState::Done);
    executor->submit(later);
    ASSERT_TRUE(runLoopUntil([&] { return executor->getTasks().empty(); }));
    EXPECT_EQ(endless->getState(), TaskState::Cancelled);
    EXPECT_EQ(waiting->getState(), TaskState::Cancelled);
    EXPECT_EQ(later->getState(), TaskState::Done);
    EXPECT_TRUE(reports.empty()) << "cancelled tasks are not reported";
}

TEST(ImmediateExecutor, RunsEachTaskToItsEndAndDeliversItBeforeSubmitReturns) {
    ImmediateTaskExecutor executor;
    int calls = 0;
    auto task =
        boost::make_shared<StepTask>([&] { return ++calls < 2 ? TaskState::Running : TaskState::Failed; }, 0.0f);
    bool delivered = false;
    auto token = boost::make_shared<int>(0);
    task->finished.then(token, [&](Task& t) { delivered = t.getState() == TaskState::Failed; });
    executor.submit(task);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(task->runs, 2);
    EXPECT_TRUE(executor.getTasks().empty());
    // With nothing listed, the immediate executor reports full progress, unlike the background
    // executor's 0.
    EXPECT_EQ(executor.getProgress(), 1.0f);
}
