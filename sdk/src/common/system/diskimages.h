#pragma once

#include "util/types.h"
#include <vector>

// A disk image attached to this computer: the image file and the folder where its file system is mounted (empty
// while it is not mounted).
struct AttachedDiskImage {
    fs::path imagePath;
    fs::path mountPoint;
};

// The attached disk images in the system's order; empty when there are none or the system cannot tell.
std::vector<AttachedDiskImage> listAttachedDiskImages();
