#pragma once

#include "system/process.h"
#include <mutex>
#include <string>
#include <vector>

// Every kind of start gives a process id here, so the state follows the started program itself through waitpid:
// with administrator rights it is the program (spawned directly when this process is root, else through pkexec, which
// becomes the program once authorised); an application is the bundle's executable in a new session.
class PosixProcess : public Process {
public:
    PosixProcess() = default;
    ~PosixProcess() override;
    PosixProcess(const PosixProcess&) = delete;
    PosixProcess& operator=(const PosixProcess&) = delete;

    void launch(const fs::path& program, const std::vector<std::wstring>& args, int flags);

    int getState() override;
    std::wstring getError() const override;

private:
    enum class Kind { child, elevated, authorizing, application };

    void launchWithAdministratorRights(const fs::path& program, const std::vector<std::wstring>& args);
    void launchChild(const fs::path& program, const std::vector<std::wstring>& args);
    void launchApplication(const fs::path& program, const std::vector<std::wstring>& args);
    int spawn(const fs::path& executable, const std::vector<std::string>& argv, bool newSession);
    void ended(int status);
    void fail(std::wstring text);

    mutable std::mutex mutex;
    int pid = 0;
    Kind kind = Kind::child;
    bool done = false;
    std::wstring error;
};
