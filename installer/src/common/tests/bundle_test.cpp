/*
 * Checks the built application bundle on disk: the Info.plist that readBundleInfo reads, and the
 * resource files the bundle ships.
 */
#include "system/platform.h"
#include "util/stringutil.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

namespace {

const fs::path bundle = fs::path(QVD_INSTALLER_EXE).parent_path().parent_path().parent_path();

TEST(ApplicationBundle, InfoPlistNamesTheExecutableAndVersion) {
    EXPECT_EQ(bundle.filename(), "Quorvandel Installer.app");
    const BundleInfo info = readBundleInfo(bundle);
    EXPECT_EQ(info.name, L"Quorvandel Installer");
    EXPECT_EQ(info.executable, L"Quorvandel Installer");
    EXPECT_EQ(info.version, parseVersion(fromUtf8(QVD_PROJECT_VERSION)));
    EXPECT_NE(info.version, 0u);
    EXPECT_EQ(info.productId, L"installer");
    // equivalent compares the files themselves, so the plist's executable name must lead to the
    // very binary under test.
    EXPECT_TRUE(fs::equivalent(bundle / "Contents" / "MacOS" / toUtf8(info.executable), QVD_INSTALLER_EXE));
}

TEST(ApplicationBundle, ResourcesHoldTheLicenceAndTheFonts) {
    const fs::path resources = bundle / "Contents" / "Resources";
    for (const char* name : {"EULA.txt", "fonts/Roboto-Regular.ttf", "fonts/Roboto-Bold.ttf", "fonts/Roboto-Italic.ttf",
                             "fonts/Roboto-BoldItalic.ttf"}) {
        EXPECT_TRUE(fs::is_regular_file(resources / name)) << name;
        // An empty file would pass the is_regular_file check, so this catches a resource copied
        // with no content.
        EXPECT_GT(fs::file_size(resources / name), 0u) << name;
    }
}

} // namespace
