#pragma once

#include "util/types.h"
#include <string>
#include <vector>

// Another program started by this one, whose owner asks later whether it still runs and why its start failed: the
// privileged helper (a second copy of this application started with administrator rights), a plain child process,
// or an application (the self-updater's relaunch). Nothing stops a started program.
class Process {
public:
    // Launch flags; bit 0 wins when both bits are set.
    static constexpr int asApplication = 0;
    static constexpr int withAdministratorRights = 1;
    static constexpr int asChild = 2;

    // States.
    static constexpr int notStarted = 0;
    static constexpr int running = 1;
    static constexpr int finished = 2;

    // Starts the program at once. A failed start does not throw: the process stays notStarted and getError tells why.
    static ptr<Process> create(const fs::path& program, const std::vector<std::wstring>& args, int flags);

    virtual ~Process() = default;
    virtual int getState() = 0;
    virtual std::wstring getError() const = 0;
};

// The executable inside an application bundle ("Contents/MacOS/" + the executable or bundle name of its Info.plist);
// any other path comes back unchanged.
fs::path resolveBundleExecutable(const fs::path& path);
