#pragma once

#include <string>
#include <vector>

// What the application was started with; made once by the application main and never changed.
struct StartupInfo {
    // This process took the single-instance lock.
    bool firstInstance = false;
    // The program arguments, then the words of the disk image's file name.
    std::vector<std::wstring> args;
};
