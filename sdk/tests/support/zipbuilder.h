#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Builds a zip archive entry by entry, names and modes exactly as given (hostile ones included).
class ZipBuilder {
public:
    // A file with a Unix mode (stored in the upper half of the external attributes).
    ZipBuilder& file(const std::string& name, const std::string& data, uint32_t mode = 0100644);
    // A file made on a system without Unix modes.
    ZipBuilder& dosFile(const std::string& name, const std::string& data);
    ZipBuilder& link(const std::string& name, const std::string& target);
    ZipBuilder& folder(const std::string& name);

    void write(const boost::filesystem::path& path) const;

private:
    struct Entry {
        std::string name;
        std::string data;
        bool unixMode;
        uint32_t mode;
    };
    std::vector<Entry> entries;
};

} // namespace testsupport
