/*
 * Runs a program through posix_spawn with its standard output and standard error sent to two
 * pipes, drains both under one deadline, kills the program if the deadline passes, and reaps it
 * for its exit status. Each OutputPipe owns its pipe's descriptors and points at the result string
 * that its output is appended to.
 */
#include "support/program.h"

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
namespace {

struct OutputPipe {
    int fds[2] = {-1, -1};
    std::string* text = nullptr;

    OutputPipe() {
        // Close-on-exec keeps both ends out of every spawned program; the dup2 file actions give
        // the child new standard descriptors that lack the flag.
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("runProgram: cannot make a pipe");
    }
    ~OutputPipe() {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
};

pid_t spawn(const boost::filesystem::path& program, const std::vector<std::string>& args, OutputPipe& out,
            OutputPipe& err) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    // The argv pointers point into words, which must outlive posix_spawn; argv[0] is the program
    // path.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], STDERR_FILENO);
    pid_t child = -1;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("runProgram: cannot start " + program.string());
    // The parent drops its write ends; without this, reads would never see end of file after the
    // program exits.
    for (OutputPipe* pipe : {&out, &err}) {
        close(pipe->fds[1]);
        pipe->fds[1] = -1;
    }
    return child;
}

// Collects both outputs until the program closes them or the deadline passes; false at the deadline.
bool readOutputs(OutputPipe& out, OutputPipe& err, std::chrono::steady_clock::time_point deadline) {
    std::vector<OutputPipe*> open{&out, &err};
    while (!open.empty()) {
        // The remaining time is recomputed each round, so repeated wakeups cannot stretch the
        // deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        std::vector<pollfd> fds;
        for (OutputPipe* pipe : open)
            fds.push_back({pipe->fds[0], POLLIN, 0});
        if (poll(fds.data(), fds.size(), int(left.count())) < 0 && errno != EINTR)
            return false;
        // Walking backwards lets a finished pipe be erased from open without shifting entries
        // still to be visited; fds and open share indices.
        for (size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0)
                continue;
            char buffer[4096];
            // A hangup also sets revents, so a closed pipe reads 0 bytes and leaves open; a failed
            // read that was not interrupted drops the pipe as well.
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                open[i]->text->append(buffer, size_t(got));
            else if (got == 0 || errno != EINTR)
                open.erase(open.begin() + long(i));
        }
    }
    return true;
}

} // namespace

ProgramResult runProgram(const boost::filesystem::path& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout) {
    ProgramResult result;
    OutputPipe out, err;
    out.text = &result.out;
    err.text = &result.err;
    const pid_t child = spawn(program, args, out, err);
    if (!readOutputs(out, err, std::chrono::steady_clock::now() + timeout))
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace testsupport
