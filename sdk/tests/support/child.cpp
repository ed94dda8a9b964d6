/*
 * Runs a callable in a forked child and hands its returned text back to the parent through a pipe.
 * The child writes the text and exits. The parent reads until end of file, then reaps the child.
 * Any nonzero or abnormal exit becomes std::runtime_error.
 */
#include "support/child.h"

#include <cerrno>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Loops until every byte is written, retrying writes interrupted by a signal. A failed or
// zero-length write ends the child with status 3, which the parent reports as a failure.
void writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(3);
        done += static_cast<size_t>(n);
    }
}

// Reads until end of file, which comes once every write end is closed. A read error also just ends
// the text.
std::string readAll(int fd) {
    std::string bytes;
    char buffer[4096];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace

std::string runInChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("runInChild: pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("runInChild: fork failed");
    if (pid == 0) {
        close(fds[0]);
        int status = 0;
        try {
            writeAll(fds[1], body());
        } catch (...) {
            status = 1;
        }
        // _exit skips atexit handlers and stdio flushing, so the child does not rerun cleanup it
        // inherited from the parent.
        _exit(status);
    }
    // The parent must close its own write end first, or readAll would never see end of file.
    close(fds[1]);
    std::string output = readAll(fds[0]);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("runInChild: the child failed");
    return output;
}

} // namespace testsupport
