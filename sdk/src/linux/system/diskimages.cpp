#include "system/diskimages.h"

#include <algorithm>
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <map>
#include <sstream>

// Disk images are loop devices here: /sys/block/loopN/loop/backing_file names the image of an attached device, and
// the device numbers in /sys/block/loopN/dev (and those of its partitions) lead to its mounts in mountinfo(5).

namespace {

// mountinfo writes blanks, tabs, line breaks and backslashes of a path as three octal digits after a backslash.
std::string unescapeMountField(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                           std::all_of(field.begin() + long(i) + 1, field.begin() + long(i) + 4,
                                       [](char c) { return c >= '0' && c <= '7'; });
        if (octal) {
            text += char(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// The first mount point of each device ("major:minor"), in the order of the mount table.
std::map<std::string, fs::path> readMountPoints() {
    std::map<std::string, fs::path> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (fields >> id >> parent >> device >> root >> mountPoint)
            mounts.emplace(device, unescapeMountField(mountPoint));
    }
    return mounts;
}

std::string readFirstLine(const fs::path& path) {
    std::ifstream in(path.string());
    std::string line;
    std::getline(in, line);
    return line;
}

// The device itself first, then its partitions.
std::vector<std::string> deviceNumbers(const fs::path& device) {
    std::vector<std::string> numbers{readFirstLine(device / "dev")};
    std::vector<fs::path> partitions;
    boost::system::error_code error;
    for (fs::directory_iterator entry(device, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().filename().string().rfind(device.filename().string() + "p", 0) == 0)
            partitions.push_back(entry->path());
    std::sort(partitions.begin(), partitions.end());
    for (const auto& partition : partitions)
        numbers.push_back(readFirstLine(partition / "dev"));
    return numbers;
}

fs::path mountPointOf(const fs::path& device, const std::map<std::string, fs::path>& mounts) {
    for (const auto& number : deviceNumbers(device))
        if (auto mount = mounts.find(number); mount != mounts.end())
            return mount->second;
    return {};
}

// loop0, loop1, ..., loop10 in the order of their numbers.
std::vector<fs::path> loopDevices() {
    std::vector<std::pair<int, fs::path>> devices;
    boost::system::error_code error;
    for (fs::directory_iterator entry("/sys/block", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind("loop", 0) == 0 && name.size() > 4 &&
            std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            devices.emplace_back(std::stoi(name.substr(4)), entry->path());
    }
    std::sort(devices.begin(), devices.end());
    std::vector<fs::path> paths;
    for (const auto& device : devices)
        paths.push_back(device.second);
    return paths;
}

} // namespace

std::vector<AttachedDiskImage> listAttachedDiskImages() {
    const auto mounts = readMountPoints();
    std::vector<AttachedDiskImage> images;
    for (const auto& device : loopDevices()) {
        const std::string backingFile = readFirstLine(device / "loop" / "backing_file");
        if (!backingFile.empty())
            images.push_back({backingFile, mountPointOf(device, mounts)});
    }
    return images;
}
