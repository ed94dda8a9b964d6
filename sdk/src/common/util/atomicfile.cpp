/*
 * Writes files so that readers see whole old or whole new contents. replaceFile creates a uniquely
 * named temporary beside the target, writes and syncs it, and opens its permissions through the
 * descriptor. It then closes the temporary and renames it over the target, removing the temporary
 * after any failure.
 */
#include "util/atomicfile.h"
#include "util/error.h"
#include "util/log.h"
#include "util/stringutil.h"

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

boost::system::error_code lastSystemError() {
    return {errno, boost::system::system_category()};
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried; a zero-byte write counts as failure so the
        // loop cannot spin.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

void relaxOpenFile(int fd, const fs::path& path) {
    struct stat info {};
    if (fstat(fd, &info) == 0) {
        // Setuid, setgid and sticky bits are kept; the call is skipped when all nine bits are
        // already set.
        if ((info.st_mode & 0777) == 0777 || fchmod(fd, (info.st_mode & 07777) | 0777) == 0)
            return;
    }
    Error error(L"Could not set permissions",
                {{L"Path", fromUtf8(path.string())}, {L"Errno", widen(std::strerror(errno))}});
    logWarning(error.toString());
}

boost::system::error_code replaceFile(const fs::path& path, const std::string& bytes) {
    // Each % of the model becomes a random hex digit; using the target's folder keeps the rename
    // within one file system.
    fs::path temp = path.parent_path() / fs::unique_path("." + path.filename().string() + ".%%%%%%%%.tmp");
    // O_EXCL and O_NOFOLLOW refuse an existing file or a link at the temporary path; the mode is
    // reduced by the umask, which relaxOpenFile then undoes.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return lastSystemError();
    boost::system::error_code ec;
    if (!writeAll(fd, bytes) || fsync(fd) != 0)
        ec = lastSystemError();
    else
        relaxOpenFile(fd, path);
    // A close error is reported only if nothing failed before.
    if (close(fd) != 0 && !ec)
        ec = lastSystemError();
    if (!ec && std::rename(temp.c_str(), path.c_str()) != 0)
        ec = lastSystemError();
    if (ec)
        unlink(temp.c_str());
    return ec;
}
