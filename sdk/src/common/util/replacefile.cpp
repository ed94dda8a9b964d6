/*
 * Writes a whole file through a hidden temporary sibling. writeAll loops over ::write until every
 * byte is out. writeFileReplacing creates the sibling, fills it, syncs it, closes it and renames
 * it over the target, deleting it on any failure. Errors surface as fs::filesystem_error carrying
 * errno.
 */
#include "util/replacefile.h"

#include "util/filedescriptor.h"
#include "util/fileutil.h"
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void throwErrno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, boost::system::error_code(errno, boost::system::system_category()));
}

void writeAll(int fd, const std::string& bytes, const fs::path& path) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // An interrupted write is retried, and a short write only advances the offset.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("Could not write", path);
        written += static_cast<size_t>(n);
    }
}

} // namespace

void writeFileReplacing(const fs::path& path, const std::string& bytes) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Staying in the same folder keeps the rename within one file system; each % becomes a random
    // hex digit.
    const fs::path temporary = folder / fs::unique_path("." + path.filename().string() + ".%%%%%%%%");
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid())
        throwErrno("Could not create", temporary);
    try {
        writeAll(fd.get(), bytes, temporary);
        relaxPermissions(temporary);
        if (::fsync(fd.get()) != 0)
            throwErrno("Could not write", temporary);
        fd.reset();
        fs::rename(temporary, path);
    } catch (...) {
        boost::system::error_code ignored;
        // The non-throwing remove keeps a cleanup failure from replacing the exception being
        // rethrown.
        fs::remove(temporary, ignored);
        throw;
    }
}
