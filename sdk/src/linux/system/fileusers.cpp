/*
 * Finds the processes that use a file by going through every numeric /proc entry in ascending
 * order and checking both the memory mappings and the open descriptors of each. The file is
 * identified once, by stat, as a device, an inode and a path; a process matches if either check
 * succeeds. A process whose /proc entries cannot be read doesn't match. getProcessName reads the
 * short command name from /proc/PID/comm.
 */
#include "system/fileusers.h"

#include "util/stringutil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The device and inode identify the file under any path. The path is kept for mapping lines that
// show a different device.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    std::string path;
};

std::string procPath(int pid, const char* entry) {
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    // "." and ".." are included; callers skip them.
    while (const dirent* entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

std::vector<int> listProcessIds() {
    std::vector<int> pids;
    // Only names made wholly of digits are processes; entries such as "self" are skipped.
    for (const std::string& name : listFolder("/proc"))
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            pids.push_back(std::stoi(name));
    std::sort(pids.begin(), pids.end());
    return pids;
}

// A line of /proc/PID/maps: "start-end perms offset major:minor inode   path". The mapped file is matched by its
// device and inode, and by its path for file systems (overlays) that show the device of the file underneath.
bool mapsFile(int pid, const FileIdentity& file) {
    std::ifstream in(procPath(pid, "maps"));
    std::string line;
    while (std::getline(in, line)) {
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        int pathStart = 0;
        // %n doesn't count towards the return value, so 3 means the device and inode were read.
        // pathStart stays 0 if %n is not reached.
        if (std::sscanf(line.c_str(), "%*x-%*x %*s %*x %x:%x %llu %n", &major, &minor, &inode, &pathStart) < 3)
            continue;
        // makedev rebuilds a dev_t from the hex fields; for example, "08:01" gives major 8 and
        // minor 1.
        if (inode == file.inode && makedev(major, minor) == file.device)
            return true;
        // Everything from the path column to the end of the line must equal the path exactly.
        if (pathStart > 0 && line.compare(static_cast<size_t>(pathStart), std::string::npos, file.path) == 0)
            return true;
    }
    return false;
}

bool holdsFileOpen(int pid, const FileIdentity& file) {
    const std::string folder = procPath(pid, "fd");
    for (const std::string& name : listFolder(folder)) {
        // stat follows the descriptor link to the open file itself.
        struct stat target {};
        if (name != "." && name != ".." && stat((folder + "/" + name).c_str(), &target) == 0 &&
            target.st_dev == file.device && target.st_ino == file.inode)
            return true;
    }
    return false;
}

} // namespace

std::vector<int> listProcessesUsingFile(const fs::path& path) {
    struct stat status {};
    // A path that cannot be stat'ed has no identity to match, so it has no users.
    if (stat(path.c_str(), &status) != 0)
        return {};
    const FileIdentity file{status.st_dev, status.st_ino, path.string()};
    std::vector<int> users;
    for (int pid : listProcessIds())
        if (mapsFile(pid, file) || holdsFileOpen(pid, file))
            users.push_back(pid);
    return users;
}

std::wstring getProcessName(int pid) {
    std::ifstream in(procPath(pid, "comm"));
    std::string name;
    std::getline(in, name);
    return fromUtf8(name);
}
