/*
 * Tests path and permission helpers against a real temporary directory. It covers counting and
 * relativising paths, adding all access bits with relaxPermissions in its single and recursive
 * forms, and copyDirectory between trees. Refusals are provoked by running part of a test through
 * runAsNobody, which returns the lambda's int so the result is checked outside it. The recursive
 * helper returns failures as PathErrors, a list of error code and path pairs. The single form
 * either logs a warning or fills a boost error_code.
 */
#include "util/fileutil.h"

#include "support/asnobody.h"
#include "support/tempdir.h"
#include "util/log.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::modeOf;
using testsupport::readFile;
using testsupport::runAsNobody;
using testsupport::TempDir;
using testsupport::writeFile;

// Writes the file name as its content, then sets the mode explicitly so the result does not depend
// on the process umask.
void makeFile(const fs::path& path, mode_t mode) {
    writeFile(path, path.filename().string());
    ::chmod(path.c_str(), mode);
}

// Counts the non-empty parents. "/a/b/c" has the parents "/a/b", "/a" and "/", giving 3, while
// "a/b" has only "a", giving 1.
TEST(CountPathComponents, CountsTheStepsToAnEmptyParent) {
    struct Case {
        const char* path;
        int count;
    };
    for (const Case& c : {Case{"/a/b/c", 3}, Case{"a/b", 1}, Case{"/", 0}, Case{"name", 0}, Case{"", 0},
                          Case{"/Library/Application Support/Quorvandel", 3}, Case{"/Library", 1}})
        EXPECT_EQ(countPathComponents(c.path), c.count) << c.path;
}

TEST(RelativePath, NormalisesAndOptionallyRequiresInside) {
    struct Case {
        const char* base;
        const char* path;
        bool requireInside;
        const char* result;
    };
    // Paths are normalised before comparing, so "./" and "a/.." parts drop out. With requireInside
    // set, any result that climbs out of base becomes an empty path, and a path equal to base
    // gives ".".
    for (const Case& c :
         {Case{"/x", "/x/y/z", false, "y/z"}, Case{"/x", "/x/y/z", true, "y/z"}, Case{"/x", "/q", false, "../q"},
          Case{"/x", "/q", true, ""}, Case{"/x/./a/..", "/x/b/./c", true, "b/c"}, Case{"/x", "/x/a/../../q", true, ""},
          Case{"/x", "/x", true, "."}})
        EXPECT_EQ(relativePath(c.base, c.path, c.requireInside), fs::path(c.result))
            << c.base << " " << c.path << " " << c.requireInside;
}

TEST(RelativePath, ResolvesLinksThatExist) {
    TempDir dir;
    fs::create_directories(dir / "real/sub");
    fs::create_symlink(dir / "real", dir / "alias");
    // The existing alias link is resolved to real before relativising, so the path counts as
    // inside.
    EXPECT_EQ(relativePath(dir / "real", dir / "alias/sub/file", true), fs::path("sub/file"));
}

TEST(RelaxPermissions, AddsTheAccessBitsAndKeepsTheSpecialOnes) {
    TempDir dir;
    struct Case {
        const char* name;
        mode_t before;
        mode_t after;
    };
    // All nine access bits are added while setuid and the other special bits are kept, so 04750
    // becomes 04777.
    for (const Case& c : {Case{"plain", 0640, 0777}, Case{"setuid", 04750, 04777}, Case{"none", 0, 0777}}) {
        makeFile(dir / c.name, c.before);
        relaxPermissions(dir / c.name);
        EXPECT_EQ(modeOf(dir / c.name), c.after) << c.name;
    }
    fs::create_directories(dir / "folder");
    ::chmod((dir / "folder").c_str(), 0700);
    boost::system::error_code ec;
    relaxPermissions(dir / "folder", ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(modeOf(dir / "folder"), 0777u);
}

TEST(RelaxPermissions, LeavesAFileWithAllBitsUntouched) {
    TempDir dir;
    makeFile(dir / "open", 0777);
    struct stat before, after;
    ::stat((dir / "open").c_str(), &before);
    relaxPermissions(dir / "open");
    ::stat((dir / "open").c_str(), &after);
    // An unchanged change time shows that no chmod was issued for a file that already had every
    // bit.
    EXPECT_EQ(before.st_ctim.tv_sec, after.st_ctim.tv_sec);
    EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);
    // Nothing is logged when no change is needed.
    EXPECT_EQ(readLog(), L"");
}

TEST(RelaxPermissions, LogsAMissingPathAndReturns) {
    TempDir dir;
    relaxPermissions(dir / "missing");
    const std::wstring log = readLog();
    // The warning carries the error code, both parts of the file status and the errno text. Each
    // piece is checked on its own, so their order in the log may vary.
    for (const wchar_t* expected : {L"Could not set permissions\n", L"  EC: 2\n", L"  Status type: 1\n",
                                    L"  Status permission: 0\n", L"  Errno: No such file or directory\n"})
        EXPECT_NE(log.find(expected), std::wstring::npos) << expected << " in " << log;
    EXPECT_NE(log.find(L":WARN] [ sdk/src/common/util/fileutil.cpp:"), std::wstring::npos) << log;
}

TEST(RelaxPermissions, ErrorCodeFormReportsARefusal) {
    TempDir dir;
    makeFile(dir / "roots", 0644);
    // The file stays owned by the test's user, so the other user is refused and the error code
    // form reports EPERM without changing the mode.
    const int result = runAsNobody([&] {
        boost::system::error_code ec;
        relaxPermissions(dir / "roots", ec);
        return ec.value();
    });
    EXPECT_EQ(result, EPERM);
    EXPECT_EQ(modeOf(dir / "roots"), 0644u);
}

TEST(RelaxPermissionsRecursive, OpensUpTheTreeButNeverFollowsLinks) {
    TempDir dir;
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "a/b");
    makeFile(tree / "a/b/file", 0600);
    makeFile(tree / "top", 0644);
    ::chmod((tree / "a").c_str(), 0700);
    fs::create_directories(dir / "elsewhere");
    makeFile(dir / "elsewhere/secret", 0600);
    makeFile(dir / "private", 0600);
    ::chmod((dir / "elsewhere").c_str(), 0700);
    fs::create_symlink(dir / "elsewhere", tree / "folderLink");
    fs::create_symlink(dir / "private", tree / "a/fileLink");
    // A link back to the tree root; if links were followed, the walk would loop.
    fs::create_symlink(tree, tree / "a/b/loop");

    // An empty result means every entry was changed; links are neither followed nor are their
    // targets touched.
    EXPECT_TRUE(relaxPermissionsRecursive(tree).empty());
    for (const char* name : {"", "a", "a/b", "a/b/file", "top"})
        EXPECT_EQ(modeOf(tree / name), 0777u) << name;
    EXPECT_EQ(modeOf(dir / "elsewhere"), 0700u);
    EXPECT_EQ(modeOf(dir / "elsewhere/secret"), 0600u);
    EXPECT_EQ(modeOf(dir / "private"), 0600u);
}

TEST(RelaxPermissionsRecursive, ListsWhatItCannotChangeAndGoesOn) {
    TempDir dir;
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "roots");
    makeFile(tree / "roots/mine", 0600);
    makeFile(tree / "other", 0600);
    // Hands the tree and its two files to uid and gid 65534 while roots stays with the test's
    // user. Mode 0755 still lets others enter roots and reach mine.
    for (const char* name : {"", "roots/mine", "other"})
        ::chown((tree / name).c_str(), 65534, 65534);
    ::chmod((tree / "roots").c_str(), 0755);

    const int result = runAsNobody([&] {
        const PathErrors failures = relaxPermissionsRecursive(tree);
        // Exactly one failure is expected, for roots, since it is the only entry the running user
        // does not own. Distinct return codes show which check failed.
        if (failures.size() != 1 || failures[0].second != tree / "roots" || failures[0].first.value() != EPERM)
            return 1;
        // The walk carries on past the refused directory, so files inside it and beside it are
        // still changed.
        return modeOf(tree / "roots/mine") == 0777 && modeOf(tree / "other") == 0777 ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

TEST(RelaxPermissionsRecursive, ListsAMissingPath) {
    TempDir dir;
    // A missing root is reported as a single ENOENT entry rather than an empty list.
    const PathErrors failures = relaxPermissionsRecursive(dir / "missing");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first.value(), ENOENT);
    EXPECT_EQ(failures[0].second, dir / "missing");
}

TEST(CopyDirectory, CopiesBetweenFileSystemsWithModes) {
    TempDir dir; // below /tmp, while /Library is a file system of its own
    writeFile(dir / "from/sub/tool", "binary");
    ::chmod((dir / "from/sub/tool").c_str(), 0750);
    ::chmod((dir / "from/sub").c_str(), 0700);
    const fs::path target = "/Library/Application Support/Quorvandel/copy";
    fs::create_directories(target.parent_path());
    boost::system::error_code ec;
    // The last argument is skipExisting; false makes any existing target entry an error.
    copyDirectory(dir / "from", target, ec, false);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(readFile(target / "sub/tool"), "binary");
    EXPECT_EQ(modeOf(target / "sub/tool"), 0750u);
    EXPECT_EQ(modeOf(target / "sub"), 0700u);
}

TEST(CopyDirectory, NeverWritesThroughALinkInTheTarget) {
    TempDir dir;
    writeFile(dir / "from/sub/file", "new");
    writeFile(dir / "from/top", "new");
    fs::create_directories(dir / "outside");
    writeFile(dir / "victim", "precious");
    fs::create_directories(dir / "to");
    fs::create_symlink(dir / "outside", dir / "to/sub");
    fs::create_symlink(dir / "victim", dir / "to/top");
    for (bool skipExisting : {false, true}) {
        boost::system::error_code ec;
        copyDirectory(dir / "from", dir / "to", ec, skipExisting);
        // With either setting, a link in the target is an error rather than a place to write, so
        // the link targets stay untouched.
        EXPECT_TRUE(ec) << skipExisting;
        EXPECT_TRUE(fs::is_empty(dir / "outside")) << skipExisting;
        EXPECT_EQ(readFile(dir / "victim"), "precious") << skipExisting;
    }
}

TEST(CopyDirectory, NeverOverwrites) {
    TempDir dir;
    writeFile(dir / "from/one", "new one");
    writeFile(dir / "from/sub/two", "new two");
    writeFile(dir / "to/one", "old one");

    boost::system::error_code ec;
    copyDirectory(dir / "from", dir / "to", ec, false);
    // Without skipExisting, the existing file stops the copy with EEXIST and keeps its content.
    EXPECT_EQ(ec.value(), EEXIST);
    EXPECT_EQ(readFile(dir / "to/one"), "old one");

    // With skipExisting, existing files are left as they are and the missing ones are still
    // copied.
    copyDirectory(dir / "from", dir / "to", ec, true);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(readFile(dir / "to/one"), "old one");
    EXPECT_EQ(readFile(dir / "to/sub/two"), "new two");

    copyDirectory(dir / "from", dir / "fresh", ec, false);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(readFile(dir / "fresh/sub/two"), "new two");

    // When the source is a single file, it is copied to the target path itself.
    copyDirectory(dir / "from/one", dir / "single", ec, false);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(readFile(dir / "single"), "new one");
}

} // namespace
