/*
 * Extracts a zip archive, or the entries of it that start with a prefix, into a target folder
 * without ever writing or changing anything through a symbolic link. unzip opens the archive and
 * hands it to extractArchive, which runs one Extraction. Extraction::run walks the entries in
 * archive order: it skips folders and names outside the prefix, turns each remaining name into
 * checked path elements, opens the receiving folder one level at a time relative to the target's
 * parent with links refused, and then writes either a link or a file. The first failure throws and
 * ends the run, and entries written before it stay.
 */
#include "util/unzip.h"

#include "util/filedescriptor.h"
#include "util/fileutil.h"
#include "util/stringutil.h"
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zip.h>

namespace {

// Both masks look at the type field of a Unix mode held in the upper 16 bits of the external
// attributes.
constexpr uint32_t symlinkType = 0xA0000000u;
constexpr uint32_t fileTypeMask = 0xF0000000u;
constexpr uint32_t dosFolderAttribute = 0x10u;
// One buffer of this size is reused for every entry's data.
constexpr size_t copyBlockSize = 256 * 1024;
// Link entries longer than this are refused before any memory is sized from them.
constexpr zip_uint64_t maxLinkLength = 4096;

// Wraps text in single quotes for exception messages; the tests search for these quoted names.
std::string quoted(const std::wstring& text) {
    return toUtf8(L"'" + text + L"'");
}

std::wstring widePath(const fs::path& path) {
    return fromUtf8(path.string());
}

// generic_category treats errorNumber as a POSIX errno value.
[[noreturn]] void throwErrno(int errorNumber) {
    throw std::system_error(errorNumber, std::generic_category());
}

// One archive entry as read from the central directory: its index, its raw name bytes and its
// external attributes.
struct Entry {
    zip_uint64_t index;
    std::string name;
    uint32_t attributes;

    bool isSymlink() const { return (attributes & fileTypeMask) == symlinkType; }
    // The upper half of the attributes, cut to permission, set-id and sticky bits; for example a
    // stored 0100755 gives 0755, and a DOS-made entry gives 0.
    mode_t storedMode() const { return (attributes >> 16) & 07777; }
};

// One extraction: every folder below the target is opened without following links, so a link
// planted in the target or made by an earlier entry can never redirect a write.
class Extraction {
public:
    Extraction(zip_t* archive, const std::wstring& prefix, const fs::path& target, bool removeMetaFiles);
    void run();

private:
    Entry readEntry(zip_uint64_t index) const;
    static bool isFolder(const Entry& entry);
    std::vector<std::string> destinationElements(const Entry& entry) const;
    int openParent(const Entry& entry, const std::vector<std::string>& elements);
    int openFolder(int parent, const std::string& name, const Entry& entry);
    void relaxTargetParent() const;
    void writeLink(const Entry& entry, int folder, const std::string& name);
    void writeFile(const Entry& entry, int folder, const std::string& name);
    void copyData(const Entry& entry, int fd);
    void removeMetaFile(int folder, const std::string& name, const Entry& entry) const;
    [[noreturn]] void throwUnreadable(const Entry& entry) const;
    [[noreturn]] void throwThroughLink(const Entry& entry) const;
    [[noreturn]] void throwNotAFile(const Entry& entry) const;

    zip_t* archive;
    std::string prefix;
    fs::path target;
    fs::path targetParent;
    std::string targetName;
    bool removeMetaFiles;
    // Opened once on first use; every folder below it is reached through openat.
    FileDescriptor targetParentFolder;
    // The path of the folder last opened for an entry, and its descriptor, so a run of entries in
    // the same folder opens it only once.
    std::vector<std::string> cachedElements;
    FileDescriptor cachedFolder;
    std::vector<char> buffer;
};

// The prefix is kept as UTF-8 so it can be compared byte by byte with the raw entry names.
Extraction::Extraction(zip_t* archive, const std::wstring& prefix, const fs::path& target, bool removeMetaFiles)
    : archive(archive), prefix(toUtf8(prefix)), target(target), removeMetaFiles(removeMetaFiles) {
    // Trailing "." elements are dropped so that targetName is a real folder name; for example
    // "Plug-Ins/Foo.vst3/." gives parent "Plug-Ins" and name "Foo.vst3".
    fs::path cleaned = target;
    while (cleaned.filename() == "." && cleaned.has_parent_path())
        cleaned = cleaned.parent_path();
    // A bare name such as "Foo.vst3" has no parent, so the current folder takes that role.
    targetParent = cleaned.has_parent_path() ? cleaned.parent_path() : fs::path(".");
    targetName = cleaned.filename().string();
}

void Extraction::run() {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const Entry entry = readEntry(static_cast<zip_uint64_t>(index));
        // compare on the first prefix.size() bytes is a plain starts-with test, so an empty prefix
        // takes every entry.
        if (isFolder(entry) || entry.name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The name is checked before anything is created for this entry, so a bad name stops the
        // run without touching the disk for it.
        const std::vector<std::string> elements = destinationElements(entry);
        const int folder = openParent(entry, elements);
        relaxTargetParent();
        if (entry.isSymlink())
            writeLink(entry, folder, elements.back());
        else
            writeFile(entry, folder, elements.back());
    }
}

Entry Extraction::readEntry(zip_uint64_t index) const {
    // ZIP_FL_ENC_RAW gives the stored bytes without any encoding conversion.
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (!name || zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        throw std::runtime_error("Unknown error unzipping " + quoted(widePath(target)));
    return {index, name, attributes};
}

bool Extraction::isFolder(const Entry& entry) {
    // Either a trailing slash or the DOS folder attribute marks a folder; folders are never
    // created for their own sake, only as parents of files and links.
    return (!entry.name.empty() && entry.name.back() == '/') || (entry.attributes & dosFolderAttribute);
}

// The path elements from the target's own name down to the file's name. An absolute name or a
// ".." element would leave the target, so it ends the extraction.
std::vector<std::string> Extraction::destinationElements(const Entry& entry) const {
    // The list starts with targetName, so the target folder itself is opened with links refused
    // like every folder below it.
    std::vector<std::string> elements{targetName};
    // The absolute check uses the full name, because after a prefix such as "Foo.vst3" the
    // remainder normally starts with "/".
    const std::string relative = entry.name.substr(prefix.size());
    bool unsafe = !entry.name.empty() && entry.name[0] == '/';
    size_t start = 0;
    // Empty and "." elements are dropped: with prefix "Foo.vst3", "Foo.vst3/Contents//Info.plist"
    // gives the remainder "/Contents//Info.plist" and elements {targetName, "Contents",
    // "Info.plist"}.
    while (start <= relative.size()) {
        const size_t end = std::min(relative.find('/', start), relative.size());
        const std::string element = relative.substr(start, end - start);
        unsafe = unsafe || element == "..";
        // A name equal to the prefix leaves only targetName, so that entry is written as the
        // target itself inside its parent.
        if (!element.empty() && element != ".")
            elements.push_back(element);
        start = end + 1;
    }
    if (unsafe)
        throw std::runtime_error("Unsafe entry name " + quoted(fromUtf8(entry.name)) + " unzipping into " +
                                 quoted(widePath(target)));
    return elements;
}

// The folder that receives the entry, made where missing; the last folder used is kept open.
int Extraction::openParent(const Entry& entry, const std::vector<std::string>& elements) {
    if (!targetParentFolder.valid()) {
        // The target's parent itself is opened normally and may be reached through a link; only
        // the levels from targetName down are opened with O_NOFOLLOW.
        fs::create_directories(targetParent);
        targetParentFolder = FileDescriptor(::open(targetParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!targetParentFolder.valid())
            throwErrno(errno);
    }
    // All elements but the last are folders; the last is the name of the file or link.
    const std::vector<std::string> folders(elements.begin(), elements.end() - 1);
    if (folders.empty())
        return targetParentFolder.get();
    if (cachedFolder.valid() && folders == cachedElements)
        return cachedFolder.get();
    FileDescriptor folder;
    // Each folder is opened relative to the descriptor of the one before it, so no full path
    // string is ever resolved again.
    int parent = targetParentFolder.get();
    for (const std::string& name : folders) {
        folder = FileDescriptor(openFolder(parent, name, entry));
        parent = folder.get();
    }
    cachedElements = folders;
    cachedFolder = std::move(folder);
    return cachedFolder.get();
}

int Extraction::openFolder(int parent, const std::string& name, const Entry& entry) {
    // A second attempt covers a missing folder: the first open fails with ENOENT, mkdirat creates
    // it, and the retry opens it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT)
            break;
        // EEXIST is tolerated, since the retry then opens whatever is there with the same checks.
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            throw fs::filesystem_error("create_directory", target / entry.name,
                                       boost::system::error_code(errno, boost::system::system_category()));
    }
    // The open's errno is saved because fstatat below overwrites errno.
    const int openError = errno;
    struct stat st;
    // A link in the way fails the open with ELOOP or ENOTDIR; checking it here gives the clearer
    // symbolic-link message instead of a generic filesystem error.
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        throwThroughLink(entry);
    throw fs::filesystem_error("create_directory", target / entry.name,
                               boost::system::error_code(openError, boost::system::system_category()));
}

// The tests expect the target's parent to end with mode 0777; a failure is turned into
// std::system_error.
void Extraction::relaxTargetParent() const {
    boost::system::error_code ec;
    relaxPermissions(targetParent, ec);
    if (ec)
        throw std::system_error(ec.value(), std::system_category());
}

void Extraction::writeLink(const Entry& entry, int folder, const std::string& name) {
    zip_stat_t stat;
    // The size must be known and bounded before a string is sized from it.
    if (zip_stat_index(archive, entry.index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        stat.size > maxLinkLength)
        throwUnreadable(entry);
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive, entry.index, 0), zip_fclose);
    std::string linkTarget(stat.size, '\0');
    if (!file || zip_fread(file.get(), linkTarget.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
        throwUnreadable(entry);
    // symlinkat never replaces an existing name, so extracting a link a second time fails with
    // EEXIST.
    if (::symlinkat(linkTarget.c_str(), folder, name.c_str()) != 0)
        throw fs::filesystem_error("create_symlink", fs::path(linkTarget), target / entry.name,
                                   boost::system::error_code(errno, boost::system::system_category()));
    removeMetaFile(folder, name, entry);
}

void Extraction::writeFile(const Entry& entry, int folder, const std::string& name) {
    // O_NONBLOCK: a FIFO planted where a file goes must not hang the extraction (a reader-less FIFO fails with
    // ENXIO, any other special file is refused below); it has no effect on a regular file.
    FileDescriptor file(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!file.valid()) {
        // With O_NOFOLLOW, ELOOP means the last element is a link.
        if (errno == ELOOP)
            throwThroughLink(entry);
        if (errno == ENXIO)
            throwNotAFile(entry);
        throwErrno(errno);
    }
    struct stat opened;
    // A FIFO that has a reader opens successfully, so the type is checked on the opened descriptor
    // as well.
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        throwNotAFile(entry);
    relaxTargetParent();
    copyData(entry, file.get());
    removeMetaFile(folder, name, entry);
    const mode_t stored = entry.storedMode();
    ::fchmod(file.get(), stored == 0 ? 0666 : stored & ~(S_ISUID | S_ISGID));
    // The close result is checked because a write error can first be reported there.
    if (::close(file.release()) != 0)
        throwErrno(errno);
}

void Extraction::copyData(const Entry& entry, int fd) {
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(archive, entry.index, 0), zip_fclose);
    if (!file)
        throwUnreadable(entry);
    buffer.resize(copyBlockSize);
    for (;;) {
        // A negative result means the entry's data could not be read or decompressed, and the
        // entry is reported as unreadable.
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0)
            throwUnreadable(entry);
        if (got == 0)
            break;
        // write may store fewer bytes than asked or be interrupted; the inner loop keeps writing
        // until the whole block is written and retries on EINTR.
        for (zip_int64_t written = 0; written < got;) {
            const ssize_t n = ::write(fd, buffer.data() + written, static_cast<size_t>(got - written));
            if (n < 0 && errno != EINTR)
                throwErrno(errno);
            written += n > 0 ? n : 0;
        }
    }
    // An error reported only when the entry is closed also counts as unreadable.
    if (zip_fclose(file.release()) != 0)
        throwUnreadable(entry);
}

void Extraction::removeMetaFile(int folder, const std::string& name, const Entry& entry) const {
    if (!removeMetaFiles)
        return;
    // ENOENT is expected when there is no .meta file beside the entry, and it is ignored.
    if (::unlinkat(folder, (name + ".meta").c_str(), 0) != 0 && errno != ENOENT)
        throw fs::filesystem_error("remove", target / (entry.name + ".meta"),
                                   boost::system::error_code(errno, boost::system::system_category()));
}

void Extraction::throwUnreadable(const Entry& entry) const {
    throw std::runtime_error("Unknown error unzipping " + quoted(fromUtf8(entry.name)) + " from " +
                             quoted(widePath(target)));
}

void Extraction::throwThroughLink(const Entry& entry) const {
    throw std::runtime_error("Entry " + quoted(fromUtf8(entry.name)) + " would pass through a symbolic link in " +
                             quoted(widePath(target)));
}

void Extraction::throwNotAFile(const Entry& entry) const {
    throw std::runtime_error("Entry " + quoted(fromUtf8(entry.name)) + " would replace something that is not a file in " +
                             quoted(widePath(target)));
}

} // namespace

// The caller keeps ownership of archive; nothing here closes it.
void extractArchive(struct zip* archive, const std::wstring& prefix, const fs::path& target, bool removeMetaFiles) {
    Extraction(archive, prefix, target, removeMetaFiles).run();
}

void unzip(const fs::path& zipPath, const std::wstring& prefix, const fs::path& target, bool removeMetaFiles) {
    int error = 0;
    // zip_discard closes the read-only archive without writing anything back.
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(zip_open(zipPath.c_str(), ZIP_RDONLY, &error), zip_discard);
    // A missing file, a folder or a truncated archive all fail here with the same message.
    if (!archive)
        throw std::runtime_error("Unable to read zip file: " + quoted(widePath(zipPath)));
    extractArchive(archive.get(), prefix, target, removeMetaFiles);
}
