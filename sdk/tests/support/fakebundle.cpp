/*
 * Lets a test check code that finds its files relative to the running executable. The constructor
 * lays out an empty Test.app with Contents/MacOS and Contents/Resources. rerunCurrentTest copies
 * this executable into it and runs only the current test there, with a marker variable set that
 * insideFakeBundle reads.
 */
#include "support/fakebundle.h"

#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace fs = boost::filesystem;

namespace testsupport {

namespace {

const char* const insideVariable = "QVD_INSIDE_FAKE_BUNDLE";

}

FakeBundle::FakeBundle(const fs::path& folder) : bundle(folder / "Test.app") {
    fs::create_directories(contents() / "MacOS");
    fs::create_directories(contents() / "Resources");
}

int FakeBundle::rerunCurrentTest() const {
    const fs::path copy = contents() / "MacOS" / "Test";
    {
        // A stream copy: Boost's copy_file fails across file systems on this kernel (EXDEV).
        std::ifstream in("/proc/self/exe", std::ios::binary);
        std::ofstream out(copy.string(), std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    // The copy must be executable by its owner for posix_spawn to start it.
    fs::permissions(copy, fs::owner_all | fs::group_read | fs::group_exe);

    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // Limits the copy to exactly the running test, for example "--gtest_filter=Suite.Name".
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string program = copy.string();
    char* argv[] = {program.data(), filter.data(), nullptr};
    ::setenv(insideVariable, "1", 1);
    pid_t child = 0;
    // posix_spawn hands the child the environment as it is now, marker included. Unsetting it
    // right after keeps later runs in this process from seeing it.
    const int spawned = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ);
    ::unsetenv(insideVariable);
    int status = 0;
    // Returns -1 when the spawn or the wait fails, and also when the copy died from a signal.
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool insideFakeBundle() {
    return std::getenv(insideVariable) != nullptr;
}

} // namespace testsupport
