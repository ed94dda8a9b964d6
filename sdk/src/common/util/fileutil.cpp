#include "util/fileutil.h"

#include "util/error.h"
#include "util/filedescriptor.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    return error_code(errno, system_category());
}

class RelaxWalk {
public:
    PathErrors failures;

    // One step of the walk: `name` in the folder `parent` (or a whole path with AT_FDCWD).
    void visit(int parent, const char* name, const fs::path& path) {
        struct stat st;
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                throw fs::filesystem_error("relaxPermissionsRecursive", path, lastError());
            failures.emplace_back(lastError(), path);
            return;
        }
        if (S_ISLNK(st.st_mode))
            return;
        if ((st.st_mode & 0777) != 0777 &&
            ::fchmodat(parent, name, (st.st_mode & 07777) | 0777, AT_SYMLINK_NOFOLLOW) != 0)
            failures.emplace_back(lastError(), path);
        if (S_ISDIR(st.st_mode))
            visitFolder(parent, name, path);
    }

private:
    void visitFolder(int parent, const char* name, const fs::path& path) {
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
        folder.release();
        std::unique_ptr<DIR, int (*)(DIR*)> owner(listing, ::closedir);
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (!entry)
                break;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            visit(::dirfd(listing), entry->d_name, path / entry->d_name);
        }
        if (errno != 0)
            throw fs::filesystem_error("relaxPermissionsRecursive", path, lastError());
    }
};

} // namespace

void copyDirectory(const fs::path& source, const fs::path& target, boost::system::error_code& ec, bool skipExisting) {
    ec.clear();
    fs::copy_options options = fs::copy_options::recursive;
    if (skipExisting)
        options |= fs::copy_options::skip_existing;
    fs::copy(source, target, options, ec);
}

int countPathComponents(fs::path path) {
    int count = 0;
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
    walk.visit(AT_FDCWD, path.c_str(), path);
    return std::move(walk.failures);
}
