/*
 * Finds the running executable and the user's home folder, growing buffers until the system calls
 * fit.
 */
#include "system/systempaths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string getExecutablePath() {
    std::vector<char> buffer(4096);
    while (true) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        // readlink truncates without a terminator, so a result filling the whole buffer may be cut
        // and the buffer doubles, e.g. 4096 to 8192.
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string getUserHomeFolder() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry;
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // Without a passwd entry or home field, HOME is used, then the root folder.
    if (found && found->pw_dir)
        return found->pw_dir;
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    return "/";
}
