/*
 * Enters the sandbox, then replaces itself with the given command. It exits 2 on bad usage or
 * sandbox failure, and 127 when exec fails.
 */
#include "support/sandbox.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qvd-sandbox COMMAND [ARGS...]\n");
        return 2;
    }
    try {
        testsupport::enterSandbox();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
