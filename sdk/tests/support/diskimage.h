#pragma once

#include <boost/filesystem/path.hpp>

namespace testsupport {

// A real disk image: an ext2 file system made from a folder's contents in the image file, attached to a loop device
// and mounted at a folder (in the test's own mount namespace). Destruction unmounts it, which detaches the device.
// Throws std::runtime_error when a step fails.
class DiskImage {
public:
    DiskImage(const boost::filesystem::path& imageFile, const boost::filesystem::path& contents,
              const boost::filesystem::path& mountPoint);
    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

private:
    boost::filesystem::path mountPoint;
};

} // namespace testsupport
