#include "system/processmutex.h"
#include "util/atomicfile.h"
#include "util/stringutil.h"

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Infos = std::vector<std::pair<std::wstring, std::wstring>>;

constexpr int lockFileFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;

fs::path lockFilePath(const std::wstring& name) {
    return fs::path("/tmp/." + toUtf8(name));
}

// Never follows a link and never truncates. An existing file is opened without O_CREAT first: on a /tmp protected
// with fs.protected_regular, O_CREAT on another user's file fails even when its permissions allow writing.
int openLockFile(const fs::path& path) {
    int fd = open(path.c_str(), lockFileFlags);
    if (fd < 0 && errno == ENOENT)
        fd = open(path.c_str(), lockFileFlags | O_CREAT, 0666);
    return fd;
}

bool lockFirstByte(int fd, short type) {
    struct flock region {};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 1;
    return fcntl(fd, F_SETLK, &region) == 0;
}

Infos statusCheckInfos(const fs::path& path, const boost::system::error_code& ec) {
    return {{L"Path", fromUtf8(path.string())}, {L"EC", toWString(ec.value())}, {L"EC message", widen(ec.message())}};
}

// What is known about a lock file that could not be opened for writing; the first value tells whether it could
// still be opened for reading.
std::pair<bool, Infos> openFailureInfos(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int openErrno = errno;
    if (fd >= 0)
        close(fd);
    boost::system::error_code ec;
    fs::file_status status = fs::status(path, ec);
    return {fd >= 0,
            {{L"Path", fromUtf8(path.string())},
             {L"Errno", widen(std::strerror(openErrno))},
             {L"EC", toWString(ec.value())},
             {L"EC message", widen(ec.message())},
             {L"Status type", toWString(static_cast<int32_t>(status.type()))},
             {L"Status permission", toWString(static_cast<int32_t>(status.permissions()))}}};
}

} // namespace

bool ProcessMutex::tryLock() {
    if (file.valid())
        return true;
    fs::path path = lockFilePath(name);
    boost::system::error_code ec;
    fs::status(path, ec);
    if (ec && ec.value() != ENOENT) {
        lastError = Error(L"Failed to check if mutex exists", statusCheckInfos(path, ec));
        return false;
    }
    FileDescriptor fd(openLockFile(path));
    if (!fd.valid()) {
        auto [readable, infos] = openFailureInfos(path);
        lastError =
            Error(readable ? L"Failed to open mutex for reading. Boost was able" : L"Failed to open mutex for reading",
                  std::move(infos));
        return false;
    }
    relaxOpenFile(fd.get(), path);
    if (!lockFirstByte(fd.get(), F_WRLCK))
        return false;
    file = std::move(fd);
    return true;
}

void ProcessMutex::unlock() {
    if (!file.valid())
        return;
    lockFirstByte(file.get(), F_UNLCK);
    file.reset();
}
