/*
 * Checks findMountedDiskImage, which returns the image file attached at a given mount point. When
 * none is attached there, it returns the installer's own image, matched by its exact path, and
 * otherwise an empty path.
 */
#include "common/programentry.h"

#include <gtest/gtest.h>

namespace {

struct ImageCase {
    const char* what;
    std::vector<AttachedDiskImage> images;
    fs::path expected;
};

TEST(FindMountedDiskImage, TakesTheImageMountedThereElseTheInstallersOwnImage) {
    const fs::path here = "/Volumes/Quorvandel";
    const fs::path fallback = "/home/u/Quorvandel Installer (cm).dmg";
    // An entry with an empty image path at the right mount point is passed over. The fallback
    // comparison is case-sensitive, so the lowercase name alone finds nothing.
    const std::vector<ImageCase> cases{
        {"nothing attached", {}, ""},
        {"mounted here", {{"/a.dmg", "/Volumes/Other"}, {"/b.dmg", here}, {fallback, "/x"}}, "/b.dmg"},
        {"a match without an image file goes on", {{"", here}, {"/c.dmg", here}}, "/c.dmg"},
        {"no match: the installer's own image", {{"/a.dmg", "/Volumes/Other"}, {fallback, ""}}, fallback},
        {"the fallback name is compared exactly", {{"/home/u/quorvandel installer (cm).dmg", ""}}, ""},
        {"no match and no installer image", {{"/a.dmg", "/Volumes/Other"}, {"/b.dmg", ""}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findMountedDiskImage(here, c.images), c.expected) << c.what;
}

TEST(FindMountedDiskImage, AnEmptyMountPointFindsNothing) {
    // With no list given, an empty mount point yields an empty path.
    EXPECT_EQ(findMountedDiskImage(""), fs::path());
}

} // namespace
