/*
 * Checks replaceFile in a temporary directory. A success returns an empty error and puts a new
 * file at the path. A failure returns the errno value and leaves no stray files.
 */
#include "support/tempdir.h"
#include "util/atomicfile.h"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    // lstat describes a link itself, not its target.
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// A reader that opened the old file keeps reading the old contents whole: the new ones go to another file.
TEST(ReplaceFile, OldFileIsReplacedNotRewritten) {
    TempDir dir;
    fs::path path = dir / "settings.conf";
    writeFile(path, "old contents");
    fs::permissions(path, fs::perms(0600));
    ino_t oldInode = inodeOf(path);
    EXPECT_FALSE(replaceFile(path, "new"));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_NE(inodeOf(path), oldInode);
    // The old file was 0600, so the 0777 expected here shows that the new file's permissions are
    // not copied from it.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0777));
    // Only the settings file remains, so no temporary sibling is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ReplaceFile, LinkAtThePathIsReplacedAndItsTargetLeftAlone) {
    TempDir dir;
    fs::path target = dir / "target";
    writeFile(target, "precious");
    fs::permissions(target, fs::perms(0600));
    fs::create_symlink(target, dir / "link");
    EXPECT_FALSE(replaceFile(dir / "link", "new"));
    // symlink_status shows the link was replaced by a regular file rather than followed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "link")));
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
}

TEST(ReplaceFile, FailureLeavesNothingBehind) {
    TempDir dir;
    EXPECT_EQ(replaceFile(dir / "missing" / "file", "x").value(), ENOENT);
    fs::create_directories(dir / "folder" / "inside");
    EXPECT_EQ(replaceFile(dir / "folder", "x").value(), EISDIR);
    EXPECT_TRUE(fs::is_directory(dir / "folder" / "inside"));
    // The one entry left is the folder itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

} // namespace
