#include "support/diskimage.h"

#include "support/program.h"
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <stdexcept>
#include <sys/mount.h>

namespace fs = boost::filesystem;

namespace testsupport {
namespace {

std::string run(const fs::path& program, const std::vector<std::string>& args) {
    const ProgramResult result = runProgram(program, args);
    if (result.status != 0)
        throw std::runtime_error(program.string() + " failed: " + result.err);
    return result.out;
}

uintmax_t folderSize(const fs::path& folder) {
    uintmax_t size = 0;
    for (fs::recursive_directory_iterator entry(folder), end; entry != end; ++entry)
        if (fs::is_regular_file(entry->symlink_status()))
            size += fs::file_size(entry->path());
    return size;
}

} // namespace

DiskImage::DiskImage(const fs::path& imageFile, const fs::path& contents, const fs::path& mountPoint)
    : mountPoint(mountPoint) {
    const uintmax_t kilobytes = folderSize(contents) / 1024 * 5 / 4 + 2048;
    run("/sbin/mke2fs",
        {"-q", "-F", "-t", "ext2", "-d", contents.string(), imageFile.string(), std::to_string(kilobytes) + "k"});
    fs::create_directories(mountPoint);
    // The mount tool marks its loop device to be detached when the file system is unmounted, which also happens
    // when the test's mount namespace ends.
    run("/bin/mount", {"-t", "ext2", "-o", "loop", imageFile.string(), mountPoint.string()});
}

DiskImage::~DiskImage() {
    umount2(mountPoint.c_str(), MNT_DETACH);
}

} // namespace testsupport
