#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

namespace testsupport {

// A fresh folder below /tmp (the sandbox's own), removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& path() const { return root; }
    boost::filesystem::path operator/(const std::string& name) const { return root / name; }

private:
    boost::filesystem::path root;
};

void writeFile(const boost::filesystem::path& path, const std::string& bytes);
std::string readFile(const boost::filesystem::path& path);
// The permission bits (07777) of a path itself, links not followed; 0 when it does not exist.
unsigned modeOf(const boost::filesystem::path& path);

}  // namespace testsupport
