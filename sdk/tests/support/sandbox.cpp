/*
 * Builds a private mount namespace for the tests. Fixed system folders are covered by fresh tmpfs
 * mounts, and any source, build, working or executable folder below one of them is bound back at
 * its own path. An environment flag marks the process, so a second call, in it or in its children,
 * does nothing.
 */
#include "support/sandbox.h"

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace fs = boost::filesystem;

namespace testsupport {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("sandbox: " + what + ": " + std::strerror(errno));
}

bool isInside(const fs::path& path, const fs::path& folder) {
    // Compares whole path elements: /tmp/build is inside /tmp, /tmpx is not, and a folder counts
    // as inside itself.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f)
            return false;
    return true;
}

// A folder that must stay reachable under a fresh mount, held open through the mount.
struct KeptFolder {
    fs::path path;
    int fd;
};

std::vector<fs::path> foldersToKeep() {
    std::vector<fs::path> folders{fs::canonical(QVD_SOURCE_DIR), fs::canonical(QVD_BINARY_DIR),
                                  fs::current_path()};
    char exe[4096];
    // readlink does not add a terminating null, so the returned length bounds the string.
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length > 0)
        folders.push_back(fs::path(std::string(exe, length)).parent_path());
    return folders;
}

void mountFreshFolder(const fs::path& folder, const std::vector<fs::path>& keep) {
    fs::create_directories(folder);
    std::vector<KeptFolder> kept;
    for (const auto& path : keep) {
        if (!isInside(path, folder))
            continue;
        // A descriptor opened before the mount still reaches the folder that the tmpfs will hide;
        // binding /proc/self/fd/N afterwards brings it back at the same path.
        int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            fail("open " + path.string());
        kept.push_back({path, fd});
    }
    if (mount("qvd-sandbox", folder.c_str(), "tmpfs", 0, "mode=1777") != 0)
        fail("mount tmpfs on " + folder.string());
    for (const auto& k : kept) {
        fs::create_directories(k.path);
        std::string source = "/proc/self/fd/" + std::to_string(k.fd);
        if (mount(source.c_str(), k.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            fail("bind " + k.path.string());
        close(k.fd);
    }
}

}  // namespace

fs::path sandboxHome() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/root";
}

bool insideSandbox() {
    return std::getenv("QVD_SANDBOX") != nullptr;
}

void enterSandbox() {
    if (insideSandbox())
        return;
    // Gathered before any mount, while canonical can still resolve the real folders.
    auto keep = foldersToKeep();
    if (unshare(CLONE_NEWNS) != 0)
        fail("unshare (the tests run as root)");
    // Private propagation keeps the tmpfs mounts below out of the machine's own namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("make / private");
    for (const fs::path& folder : {fs::path("/tmp"), fs::path("/Library"), sandboxHome() / "Library"})
        mountFreshFolder(folder, keep);
    setenv("QVD_SANDBOX", "1", 1);
    setenv("TMPDIR", "/tmp", 1);
}

}  // namespace testsupport
