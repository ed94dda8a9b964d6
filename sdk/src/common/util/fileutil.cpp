/*
 * Copies file trees and relaxes permissions with POSIX calls, using Boost filesystem for status
 * and folder iteration. copyDirectory enters copyTree, which stats the source and hands it to
 * copyFolder or copyFile. copyFolder calls copyTree again for each entry, and one shared
 * error_code stops the walk at the first failure. The recursive relax uses RelaxWalk, which works
 * through descriptor-relative calls without following links and collects failures instead of
 * stopping.
 */
#include "util/fileutil.h"

#include "util/error.h"
#include "util/filedescriptor.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using boost::system::error_code;
using boost::system::system_category;

bool hasAllAccessBits(const fs::file_status& status) {
    return (status.permissions() & fs::all_all) == fs::all_all;
}

// Steps shared by both forms: read the status (throwing, absence reads as not found), then add
// the missing bits. A failure of the change is left in ec.
void addAccessBits(const fs::path& path, error_code& ec) {
    ec.clear();
    const fs::file_status status = fs::status(path);
    if (hasAllAccessBits(status))
        return;
    fs::permissions(path, fs::add_perms | fs::all_all, ec);
}

Error permissionError(const fs::path& path, error_code& ec) {
    { fs::ifstream probe(path, std::ios::binary); }
    const fs::file_status status = fs::status(path, ec);
    const int errorNumber = errno;
    return Error(L"Could not set permissions",
                 {{L"Path", fromUtf8(path.string())},
                  {L"Errno", widen(std::strerror(errorNumber))},
                  {L"EC", toWString(ec.value())},
                  {L"EC message", widen(ec.message())},
                  {L"Status type", toWString(static_cast<int32_t>(status.type()))},
                  {L"Status permission", toWString(static_cast<int32_t>(status.permissions()))}});
}

error_code lastError() {
    // Must be called right after the failing call, before anything else can change errno.
    return error_code(errno, system_category());
}

// Declared ahead because copyFolder and copyTree call each other.
void copyTree(const fs::path& source, const fs::path& target, bool skipExisting, error_code& ec);

// Boost's copy_file relies on copy_file_range, which fails with EXDEV between file systems on
// current kernels; the data is copied here instead. O_EXCL never overwrites and never follows a
// link at the target.
void copyFile(const fs::path& source, const fs::path& target, mode_t mode, bool skipExisting, error_code& ec) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        ec = lastError();
        return;
    }
    // The new file stays owner-only until the fchmod after all data is written, and O_CLOEXEC
    // keeps both descriptors out of exec'd children.
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) {
        // An existing file under skipExisting returns with ec untouched and the file left as it
        // was.
        if (!(errno == EEXIST && skipExisting))
            ec = lastError();
        return;
    }
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        // A read interrupted by a signal is retried, and 0 (end of file) ends the loop.
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                ec = lastError();
            break;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(out.get(), buffer.data() + written, static_cast<size_t>(got - written));
            if (n < 0 && errno != EINTR) {
                ec = lastError();
                return;
            }
            // Short writes advance by what was written, and an interrupted write adds nothing and
            // tries again.
            written += n > 0 ? n : 0;
        }
    }
    // The mask keeps the permission and setuid, setgid and sticky bits and drops the file-type
    // bits. The mode is not set after a failed copy.
    if (!ec && ::fchmod(out.get(), mode & 07777) != 0)
        ec = lastError();
    // Release first so the destructor does not close again. A close failure is reported only when
    // nothing failed earlier.
    if (::close(out.release()) != 0 && !ec)
        ec = lastError();
}

// A folder of the copy: made with the source's mode, or an existing folder (not a link to one).
void copyFolder(const fs::path& source, const fs::path& target, mode_t mode, bool skipExisting, error_code& ec) {
    if (::mkdir(target.c_str(), mode & 07777) != 0) {
        struct stat st;
        // lstat does not follow links, so a link to a folder at the target fails with ENOTDIR.
        if (errno != EEXIST || ::lstat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            ec = errno == EEXIST ? error_code(ENOTDIR, system_category()) : lastError();
            return;
        }
    }
    // The iterator advances only after a successful copy, so a copy error in ec is not
    // overwritten.
    for (fs::directory_iterator it(source, ec), end; !ec && it != end;) {
        copyTree(it->path(), target / it->path().filename(), skipExisting, ec);
        if (!ec)
            it.increment(ec);
    }
}

void copyTree(const fs::path& source, const fs::path& target, bool skipExisting, error_code& ec) {
    struct stat st;
    // stat follows links, so a linked source is copied as its target. Sockets, devices and the
    // like fail with ENOTSUP.
    if (::stat(source.c_str(), &st) != 0)
        ec = lastError();
    else if (S_ISDIR(st.st_mode))
        copyFolder(source, target, st.st_mode, skipExisting, ec);
    else if (S_ISREG(st.st_mode))
        copyFile(source, target, st.st_mode, skipExisting, ec);
    else
        ec = error_code(ENOTSUP, system_category());
}

class RelaxWalk {
public:
    PathErrors failures;

    // One step of the walk: `name` in the folder `parent` (or a whole path with AT_FDCWD).
    void visit(int parent, const char* name, const fs::path& path) {
        struct stat st;
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // A vanished entry is only recorded, while any other stat error aborts the whole walk
            // by throwing.
            if (errno != ENOENT)
                throw fs::filesystem_error("relaxPermissionsRecursive", path, lastError());
            failures.emplace_back(lastError(), path);
            return;
        }
        if (S_ISLNK(st.st_mode))
            return;
        // Special bits are kept, and the call is made only when some access bit is missing.
        if ((st.st_mode & 0777) != 0777 &&
            ::fchmodat(parent, name, (st.st_mode & 07777) | 0777, AT_SYMLINK_NOFOLLOW) != 0)
            failures.emplace_back(lastError(), path);
        // Descending after the change lets a folder that lacked read or search bits be listed.
        if (S_ISDIR(st.st_mode))
            visitFolder(parent, name, path);
    }

private:
    void visitFolder(int parent, const char* name, const fs::path& path) {
        // With O_NOFOLLOW the open fails if the name has become a link since the fstatat.
        FileDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0) {
            failures.emplace_back(lastError(), path);
            return;
        }
        DIR* listing = ::fdopendir(folder.get());
        if (!listing) {
            failures.emplace_back(lastError(), path);
            return;
        }
        // Once fdopendir succeeds the DIR owns the descriptor, so closedir alone closes it.
        folder.release();
        std::unique_ptr<DIR, int (*)(DIR*)> owner(listing, ::closedir);
        for (;;) {
            // Zeroing errno tells the end of the listing (null, errno 0) apart from a read error.
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (!entry)
                break;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            // Names are resolved relative to the opened folder's descriptor, not by full path.
            visit(::dirfd(listing), entry->d_name, path / entry->d_name);
        }
        if (errno != 0)
            throw fs::filesystem_error("relaxPermissionsRecursive", path, lastError());
    }
};

} // namespace

void copyDirectory(const fs::path& source, const fs::path& target, boost::system::error_code& ec, bool skipExisting) {
    ec.clear();
    copyTree(source, target, skipExisting, ec);
}

int countPathComponents(fs::path path) {
    int count = 0;
    // "/a/b/c" steps through "/a/b", "/a" and "/", whose parent is empty, so it counts 3.
    while (!path.parent_path().empty()) {
        path = path.parent_path();
        ++count;
    }
    return count;
}

fs::path relativePath(fs::path base, fs::path path, bool requireInside) {
    error_code ec;
    fs::path result = fs::relative(path.lexically_normal(), base.lexically_normal(), ec);
    if (ec)
        return {};
    // Base "/a" with path "/b" gives "../b", which is rejected. Equal paths are not.
    if (requireInside && !result.empty() && *result.begin() == "..")
        return {};
    return result;
}

void relaxPermissions(const fs::path& path) {
    error_code ec;
    addAccessBits(path, ec);
    if (ec)
        logWarning(permissionError(path, ec).toString().c_str());
}

void relaxPermissions(const fs::path& path, boost::system::error_code& ec) {
    addAccessBits(path, ec);
}

PathErrors relaxPermissionsRecursive(const fs::path& path) {
    RelaxWalk walk;
    // AT_FDCWD makes the full path itself the name to resolve.
    walk.visit(AT_FDCWD, path.c_str(), path);
    return std::move(walk.failures);
}
