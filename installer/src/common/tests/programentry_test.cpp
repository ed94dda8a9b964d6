#include "support/program.h"

#include <cstdlib>
#include <gtest/gtest.h>

using testsupport::ProgramResult;
using testsupport::runProgram;

namespace {

// Runs the real application in this test's sandbox. Without a display, alerts go to standard error.
class Program : public testing::Test {
protected:
    void SetUp() override { unsetenv("DISPLAY"); }

    static ProgramResult run(const std::vector<std::string>& args) { return runProgram(QVD_INSTALLER_EXE, args); }
};

TEST_F(Program, AStartThatWouldOpenTheWindowSaysSoAndEndsWithOne) {
    const ProgramResult result = run({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Quorvandel Installer cannot open its window in this build.\n");
}

} // namespace
