#pragma once

// What the command tests share: the command program (the helper, or an application without
// the file-access capabilities) started as a child, the log it shares with this process, and files of another user.

#include "support/tempdir.h"
#include "support/wait.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/path.hpp>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace commandtesting {

using testsupport::waitUntil;

// The command program as a child of this process, killed at destruction if it still runs.
class CommandProgram {
public:
    explicit CommandProgram(const std::vector<std::string>& args) {
        std::vector<char*> argv = {const_cast<char*>(QVD_COMMANDPROGRAM)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, QVD_COMMANDPROGRAM, nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start the command program");
    }
    ~CommandProgram() {
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    CommandProgram(const CommandProgram&) = delete;
    CommandProgram& operator=(const CommandProgram&) = delete;

    pid_t getPid() const { return pid; }

    // The exit status, or -1 when it has not ended in time (or ended by a signal).
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        int status = 0;
        exited = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
        return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid = 0;
    bool exited = false;
};

constexpr uid_t otherUser = 4321;

using testsupport::modeOf;

// Owned by another user, so that the application without the file-access capabilities is refused on it.
inline void giveToOtherUser(const boost::filesystem::path& path, mode_t mode = 0755) {
    if (lchown(path.c_str(), otherUser, otherUser) != 0 || chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot give " + path.string() + " to another user");
}

// Gone, or a zombie that its new parent has not collected yet.
inline bool hasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')');
    return end == std::string::npos || text.compare(end, 3, ") Z") == 0;
}

// The lines of the shared log that contain the text.
inline std::vector<std::wstring> logLines(const std::wstring& text) {
    std::vector<std::wstring> found;
    for (const std::wstring& line : split(readLog(), L'\n', false, true))
        if (line.find(text) != std::wstring::npos)
            found.push_back(line);
    return found;
}

inline bool logged(const std::wstring& text) {
    return !logLines(text).empty();
}

// The process id in a log line's head: "[date time:name PID~thread:LEVEL] ".
inline pid_t processOfLine(const std::wstring& line) {
    size_t tilde = line.find(L'~');
    size_t blank = line.rfind(L' ', tilde);
    return pid_t(std::stol(line.substr(blank + 1, tilde - blank - 1)));
}

} // namespace commandtesting
