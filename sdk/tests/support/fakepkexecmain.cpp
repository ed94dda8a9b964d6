#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// qvd-fakepkexec PROGRAM ARGS...: what pkexec does once the user has been let through, without asking anyone. Installed
// set-user-id root in a test's private namespace, it names the calling user in PKEXEC_UID, becomes root fully and runs
// PROGRAM with ARGS in its place.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qvd-fakepkexec PROGRAM ARGS...\n");
        return 127;
    }
    const std::string caller = std::to_string(getuid());
    if (setenv("PKEXEC_UID", caller.c_str(), 1) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0) {
        std::perror("qvd-fakepkexec: cannot become root");
        return 127;
    }
    execv(argv[1], argv + 1);
    std::perror("qvd-fakepkexec: cannot run the program");
    return 127;
}
