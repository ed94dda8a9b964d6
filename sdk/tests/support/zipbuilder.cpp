/*
 * Entries are collected in call order and written only by write(), which truncates any existing
 * archive at the path. Unix entries get their mode in the upper 16 bits of the external
 * attributes.
 */
#include "support/zipbuilder.h"

#include <stdexcept>
#include <zip.h>

namespace testsupport {

ZipBuilder& ZipBuilder::file(const std::string& name, const std::string& data, uint32_t mode) {
    entries.push_back({name, data, true, mode});
    return *this;
}

ZipBuilder& ZipBuilder::dosFile(const std::string& name, const std::string& data) {
    entries.push_back({name, data, false, 0});
    return *this;
}

ZipBuilder& ZipBuilder::link(const std::string& name, const std::string& target) {
    // Symlink type bits plus all permissions; the target becomes the entry's contents.
    entries.push_back({name, target, true, 0120777});
    return *this;
}

ZipBuilder& ZipBuilder::folder(const std::string& name) {
    entries.push_back({name, {}, true, 040755});
    return *this;
}

void ZipBuilder::write(const boost::filesystem::path& path) const {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create " + path.string());
    for (const Entry& e : entries) {
        // With flag 0 libzip neither copies nor frees the buffer, and it reads the data only at
        // zip_close.
        zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        // ZIP_FL_ENC_RAW keeps the name bytes unchanged.
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + e.name);
        }
        if (e.unixMode)
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, e.mode << 16);
        else
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_DOS, 0x20);
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so it is discarded here.
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace testsupport
