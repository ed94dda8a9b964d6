/*
 * Starts Xvfb as a child, reads the display number it reports over a pipe and keeps ":N" for
 * display(); the destructor stops and reaps the child. The constructor throws if the pipe, the
 * spawn or the readout fails.
 */
#include "support/xserver.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

XServer::XServer() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("XServer: pipe failed");
    // Xvfb picks a free display itself and writes its number to the descriptor given to -displayfd.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24", nullptr};
    const int failed = posix_spawn(&pid, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so the read below sees end-of-file if Xvfb exits without
    // writing.
    close(ready[1]);
    std::string number;
    pollfd fd{ready[0], POLLIN, 0};
    char c = 0;
    // Stops at newline, end-of-file, a read error or 30 seconds without data; output "1\n" yields
    // "1".
    while (failed == 0 && poll(&fd, 1, 30000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    if (failed != 0)
        throw std::runtime_error("XServer: cannot start Xvfb");
    if (number.empty()) {
        // The destructor will not run after a throw, so the child is killed and reaped here.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("XServer: Xvfb did not start");
    }
    name = ":" + number;
}

XServer::~XServer() {
    kill(pid, SIGTERM);
    // Retries only when a signal interrupts the wait.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace testsupport
