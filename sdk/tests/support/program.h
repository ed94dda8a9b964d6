#pragma once

#include <boost/filesystem/path.hpp>
#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// What a finished program left: its exit status (0 to 255; -1 when a signal ended it or it was killed at the
// deadline) and everything it wrote to standard output and standard error.
struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with these arguments and the test's environment, and waits for it to end. A program still
// running at the deadline is killed. Throws std::runtime_error when it cannot be started.
ProgramResult runProgram(const boost::filesystem::path& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = std::chrono::seconds(120));

} // namespace testsupport
