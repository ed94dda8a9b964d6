/*
 * Starts a program with posix_spawn and follows it through waitpid on its process id. launch picks
 * one of four kinds from the flags under the mutex; the kind later decides whether the destructor
 * blocks for the program and whether exit statuses 126 and 127 mean a pkexec refusal. A failed
 * start leaves pid at 0 and an error text for getError.
 */
#include "linux/system/posixprocess.h"
#include "util/log.h"
#include "util/stringutil.h"

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The current environment, passed unchanged to every spawned program.
extern char** environ;

namespace {

const char* const pkexecPath = "/usr/bin/pkexec";
// pkexec's exit statuses when the user dismissed its dialog, and when authorisation was refused or failed.
constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorized = 127;

std::wstring describe(const fs::path& path) {
    return fromUtf8(path.string());
}

std::vector<std::string> utf8Arguments(const std::vector<std::wstring>& args) {
    std::vector<std::string> result;
    for (const auto& arg : args)
        result.push_back(toUtf8(arg));
    return result;
}

// The started program begins with no blocked signals and SIGPIPE at its default, whatever this process uses.
class SpawnAttributes {
public:
    // Setting the mask and defaults explicitly keeps the child from inheriting the calling
    // thread's signal mask; with newSession it also starts its own session.
    explicit SpawnAttributes(bool newSession) {
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (newSession)
            flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attributes, flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes; }

private:
    posix_spawnattr_t attributes;
};

} // namespace

ptr<Process> Process::create(const fs::path& program, const std::vector<std::wstring>& args, int flags) {
    auto process = boost::make_shared<PosixProcess>();
    process->launch(program, args, flags);
    return process;
}

PosixProcess::~PosixProcess() {
    // Nothing to reap when no program started or getState already collected its status.
    if (pid == 0 || done)
        return;
    // A plain child is waited for; the helper and an application live on after their owner.
    int options = kind == Kind::child ? 0 : WNOHANG;
    // The loop only repeats a wait cut short by a signal; with WNOHANG a program still running is
    // not waited for.
    while (waitpid(pid, nullptr, options) < 0 && errno == EINTR) {
    }
}

void PosixProcess::launch(const fs::path& program, const std::vector<std::wstring>& args, int flags) {
    logInfo(L"Launching process (", flags, L"): ", describe(program), L" [", join(args, L", "), L"]");
    // The lock spans the whole start, so getState and getError never see a half-set pid, kind or
    // error.
    std::lock_guard lock(mutex);
    if (flags & withAdministratorRights)
        launchWithAdministratorRights(program, args);
    else if (flags & asChild)
        launchChild(program, args);
    else
        launchApplication(program, args);
}

void PosixProcess::launchWithAdministratorRights(const fs::path& program, const std::vector<std::wstring>& args) {
    // argv[0] is the absolute executable; under pkexec the argv becomes {"pkexec", "/abs/program",
    // args...}.
    fs::path executable = fs::absolute(resolveBundleExecutable(program));
    std::vector<std::string> argv = utf8Arguments(args);
    argv.insert(argv.begin(), executable.string());
    int result;
    // As root the program is spawned directly, and kind elevated keeps 126 and 127 as its own exit
    // codes.
    if (geteuid() == 0) {
        kind = Kind::elevated;
        result = spawn(executable, argv, false);
    } else {
        kind = Kind::authorizing;
        argv.insert(argv.begin(), "pkexec");
        result = spawn(pkexecPath, argv, false);
    }
    if (result != 0)
        fail(L"Launch failed: " + widen(std::strerror(result)));
}

void PosixProcess::launchChild(const fs::path& program, const std::vector<std::wstring>& args) {
    kind = Kind::child;
    fs::path executable = resolveBundleExecutable(program);
    std::vector<std::string> argv = utf8Arguments(args);
    argv.insert(argv.begin(), executable.string());
    int result = spawn(executable, argv, false);
    if (result != 0)
        fail(L"posix_spawn failed: " + toWString(result));
}

void PosixProcess::launchApplication(const fs::path& program, const std::vector<std::wstring>& args) {
    kind = Kind::application;
    // The launch counts as failed when resolveBundleExecutable returns the path unchanged; an
    // empty program skips the call and always fails here.
    fs::path executable = program.empty() ? program : resolveBundleExecutable(program);
    if (executable == program) {
        fail(L"Unable to launch application '" + describe(program) + L"'.");
        return;
    }
    std::vector<std::string> argv = utf8Arguments(args);
    argv.insert(argv.begin(), executable.string());
    int result = spawn(executable, argv, true);
    if (result != 0)
        fail(L"The application '" + describe(program) + L"' could not be launched: " + widen(std::strerror(result)));
}

int PosixProcess::spawn(const fs::path& executable, const std::vector<std::string>& argv, bool newSession) {
    // The pointers point into argv's strings, which outlive the posix_spawn call; the array must
    // end with a null pointer.
    std::vector<char*> pointers;
    for (const auto& arg : argv)
        pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    SpawnAttributes attributes(newSession);
    pid_t child = 0;
    int result = posix_spawn(&child, executable.c_str(), nullptr, attributes.get(), pointers.data(), environ);
    // pid 0 means not started; getState and the destructor rely on it.
    pid = result == 0 ? child : 0;
    return result;
}

int PosixProcess::getState() {
    std::lock_guard lock(mutex);
    if (pid == 0)
        return notStarted;
    if (done)
        return finished;
    // WNOHANG gives 0 while the program runs and its pid once it has ended.
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0)
        return running;
    // A child collected elsewhere (result -1, ECHILD) has ended as well.
    ended(result == pid ? status : 0);
    // ended may reset pid to 0 for a pkexec refusal, which then reports notStarted together with
    // an error.
    return pid == 0 ? notStarted : finished;
}

// pkexec ends with 126 or 127 when the program was never started for want of authorisation.
void PosixProcess::ended(int status) {
    done = true;
    // Only an authorising start that exited normally is checked; a signal death or any other kind
    // is an ordinary finish.
    if (kind != Kind::authorizing || !WIFEXITED(status))
        return;
    if (WEXITSTATUS(status) == pkexecDismissed) {
        // Zeroing pid makes every later getState report notStarted, since the program itself never
        // ran.
        pid = 0;
        fail(L"Authorization failed: The authentication dialog was dismissed.");
    } else if (WEXITSTATUS(status) == pkexecNotAuthorized) {
        pid = 0;
        fail(L"Authorization failed: The user could not be authorized.");
    }
}

std::wstring PosixProcess::getError() const {
    std::lock_guard lock(mutex);
    return error;
}

// Every caller already holds the mutex, so error is written here without locking.
void PosixProcess::fail(std::wstring text) {
    error = std::move(text);
    logWarning(error);
}
