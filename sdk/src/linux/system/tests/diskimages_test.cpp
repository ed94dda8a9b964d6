/*
 * Checks that an attached disk image is listed exactly once with the mount point it was mounted
 * at.
 */
#include "support/diskimage.h"
#include "support/tempdir.h"
#include "system/diskimages.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

using testsupport::DiskImage;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

TEST(AttachedDiskImages, AMountedImageIsListedWithItsMountPoint) {
    TempDir dir;
    fs::create_directories(dir / "contents");
    writeFile(dir / "contents" / "file", "x");
    const fs::path imageFile = dir / "An Image (x).dmg";
    // The spaces, parentheses and backslash in both paths must come back unchanged for the
    // comparisons below to match.
    const fs::path mountPoint = dir / "Mounted \\ Volume";
    DiskImage image(imageFile, dir / "contents", mountPoint);

    int found = 0;
    for (const AttachedDiskImage& attached : listAttachedDiskImages()) {
        if (attached.imagePath != imageFile)
            continue;
        ++found;
        EXPECT_EQ(attached.mountPoint, mountPoint);
        EXPECT_TRUE(fs::exists(attached.mountPoint / "file"));
    }
    // Other attached images are skipped; exactly one entry must match.
    EXPECT_EQ(found, 1);
}

} // namespace
