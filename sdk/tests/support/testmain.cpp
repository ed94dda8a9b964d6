/*
 * Test entry point. It enters the sandbox before Google Test starts and exits 2 when that fails.
 */
#include "support/sandbox.h"
#include "util/stringutil.h"

#include <cstdio>
#include <exception>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    try {
        testsupport::enterSandbox();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    usePathsInUtf8();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
