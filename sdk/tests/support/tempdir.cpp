/*
 * Temporary test folders that remove themselves, plus small helpers that read, write or report the
 * mode of a whole file.
 */
#include "support/tempdir.h"

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace testsupport {

// Each % in the pattern becomes a random hex digit; canonical resolves any symlink in the temp
// path.
TempDir::TempDir() : root(fs::canonical(fs::temp_directory_path()) / fs::unique_path("qvd-test-%%%%-%%%%-%%%%")) {
    fs::create_directories(root);
}

TempDir::~TempDir() {
    boost::system::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(root, ignored);
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file type,
    // so a regular file with mode 0644 gives 0644.
    return info.st_mode & 07777;
}

}  // namespace testsupport
