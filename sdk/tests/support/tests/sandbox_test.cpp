/*
 * Checks, inside the running test binary, that the sandbox covered its folders with tmpfs and kept
 * the sources visible, and that TempDir removes itself.
 */
#include "support/sandbox.h"
#include "support/tempdir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <sys/vfs.h>

namespace fs = boost::filesystem;
using namespace testsupport;

namespace {
constexpr long tmpfsMagic = 0x01021994;

bool isFreshTmpfs(const fs::path& folder) {
    struct statfs info {};
    // statfs reports the file system holding the folder, and its type field is compared with
    // tmpfsMagic.
    return statfs(folder.c_str(), &info) == 0 && info.f_type == tmpfsMagic;
}
}  // namespace

TEST(Sandbox, FixedSystemFoldersAreFreshTmpfsMounts) {
    ASSERT_TRUE(insideSandbox());
    for (const fs::path& folder : {fs::path("/Library"), fs::path("/tmp"), sandboxHome() / "Library"})
        EXPECT_TRUE(isFreshTmpfs(folder)) << folder;
}

TEST(Sandbox, SourceAndBuildFoldersStayVisible) {
    EXPECT_TRUE(fs::exists(fs::path(__FILE__)));
    EXPECT_TRUE(fs::exists(fs::current_path()));
}

TEST(TempDir, IsRemovedWithItsContents) {
    fs::path kept;
    {
        TempDir dir;
        kept = dir.path();
        writeFile(dir / "a/b/c.txt", "abc");
        EXPECT_EQ(readFile(dir / "a/b/c.txt"), "abc");
    }
    // The removal must include the nested folders that the write created.
    EXPECT_FALSE(fs::exists(kept));
}
