/*
 * Tests the runtime usage tester, which announces through usersChanged the list of processes
 * running the runtime's executable after each check. Announcements records each list with its
 * arrival time, so the tests check both content and pacing. The second test copies /bin/sleep to
 * the runtime's executable path, starts two processes from it, then ends them one by one.
 */
#include "common/usagetester.h"

#include "support/mainloop.h"
#include "support/peer.h"
#include "support/tempdir.h"
#include "system/systempaths.h"
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testsupport::Peer;
using testsupport::runLoopUntil;
using Clock = std::chrono::steady_clock;

// Every list the tester announced, with the time it arrived.
struct Announcements {
    explicit Announcements(UsageTester& tester) {
        tester.usersChanged.then(token, [this](const std::vector<std::wstring>& users) {
            lists.push_back(users);
            times.push_back(Clock::now());
        });
    }

    ptr<void const> token = boost::make_shared<int>(0);
    std::vector<std::vector<std::wstring>> lists;
    std::vector<Clock::time_point> times;
};

// A stand-in for the runtime's executable: a real program, copied to the runtime's place, that runs until killed.
fs::path installFakeRuntime() {
    const fs::path executable = getSystemPaths().dataFolder / "Tessarine.core/Contents/MacOS/Tessarine";
    testsupport::writeFile(executable, testsupport::readFile("/bin/sleep"));
    fs::permissions(executable, fs::perms::owner_all);
    return executable;
}

// The child execs the copy with the runtime's name as argv[0] and 600 seconds to sleep; 127 is
// returned only if execl fails.
std::function<int(Peer&)> runProgram(const fs::path& executable) {
    return [executable](Peer&) {
        execl(executable.c_str(), "Tessarine", "600", static_cast<char*>(nullptr));
        return 127;
    };
}

TEST(UsageTester, AnnouncesAnEmptyListAfterEveryCheckWhileNoProgramUsesTheRuntime) {
    const auto created = Clock::now();
    UsageTester tester;
    Announcements announced(tester);
    EXPECT_TRUE(tester.getUsers().empty());

    ASSERT_TRUE(runLoopUntil([&] { return announced.lists.size() >= 2; }, 15s));
    // Both lists are empty: the tester announces after each check even when nothing changed.
    EXPECT_THAT(announced.lists, ElementsAre(ElementsAre(), ElementsAre()));
    // The first list waits for the check's pause on the worker; the next also for the timer after it.
    EXPECT_GE(announced.times[0] - created, 990ms);
    EXPECT_GE(announced.times[1] - announced.times[0], 1990ms);
}

TEST(UsageTester, ListsEachProcessThatRunsTheRuntimeUntilItEnds) {
    const fs::path runtime = installFakeRuntime();
    std::optional<Peer> first(std::in_place, runProgram(runtime));
    std::optional<Peer> second(std::in_place, runProgram(runtime));
    UsageTester tester;
    Announcements announced(tester);

    const std::vector<std::wstring> both{L"Tessarine", L"Tessarine"};
    // Processes are listed by name, so two copies give the same name twice.
    ASSERT_TRUE(runLoopUntil([&] { return tester.getUsers() == both; }, 15s));
    EXPECT_EQ(announced.lists.back(), both);

    // Resetting the optional destroys that Peer; the test then expects the count to drop to one.
    first.reset();
    ASSERT_TRUE(runLoopUntil([&] { return tester.getUsers().size() == 1; }, 15s));
    second.reset();
    ASSERT_TRUE(runLoopUntil([&] { return tester.getUsers().empty(); }, 15s));
    EXPECT_TRUE(announced.lists.back().empty());
}

} // namespace
