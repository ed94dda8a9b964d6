/*
 * Forks a helper process and runs its body in the child. The parent keeps only the write end of a
 * close-on-exec pipe, which acts as the go signal: closing that end makes the child's blocking
 * read see end of file.
 */
#include "support/peer.h"

#include "support/wait.h"
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

Peer::Peer(const std::function<int(Peer& self)>& body) {
    // Close-on-exec: a program the test starts meanwhile must not keep the go pipe open.
    if (pipe2(goPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("Peer: pipe failed");
    pid = fork();
    if (pid < 0)
        throw std::runtime_error("Peer: fork failed");
    if (pid > 0) {
        close(goPipe[0]);
        return;
    }
    close(goPipe[1]);
    int status = 1;
    try {
        status = body(*this);
    } catch (...) {
    }
    // _exit skips the atexit handlers and stdio flushing that the forked copy inherited from the
    // test.
    _exit(status);
}

Peer::~Peer() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (goPipe[1] >= 0)
        close(goPipe[1]);
}

int Peer::wait() {
    int status = 0;
    if (!waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
        return -1;
    // Cleared so that the destructor does not kill a pid that has already been reaped.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Peer::go() {
    close(goPipe[1]);
    goPipe[1] = -1;
}

void Peer::waitForGo() {
    char byte;
    while (read(goPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
}

} // namespace testsupport
