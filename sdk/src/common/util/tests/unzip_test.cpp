/*
 * Exercises unzip against archives built on the fly with ZipBuilder inside a fresh TempDir. Each
 * test writes package.zip, extracts it into Plug-Ins/Foo.vst3 or into a target below outside, then
 * checks contents, modes and links with readFile and modeOf. Failures go through unzipError, which
 * turns an exception into its message, so a test can check both that extraction stopped and what
 * it reported. The outside folder is created empty before every test and is the place no write may
 * reach: planted links point there, and the tests then require it to be unchanged.
 */
#include "util/unzip.h"

#include "support/tempdir.h"
#include "support/zipbuilder.h"
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::modeOf;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using testsupport::ZipBuilder;

// Every exception the extraction throws, as its text; empty when it succeeded.
std::string unzipError(const fs::path& zip, const std::wstring& prefix, const fs::path& target,
                       bool removeMetaFiles = false) {
    // Any std::exception ends up as its what() text; a test compares against "" to tell success
    // from failure.
    try {
        unzip(zip, prefix, target, removeMetaFiles);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class Unzip : public testing::Test {
protected:
    TempDir dir;
    // The archive lives beside the target, so an extraction that escaped upward could reach it.
    fs::path zip = dir / "package.zip";
    fs::path plugins = dir / "Plug-Ins";
    // Plug-Ins does not exist yet; the extraction itself must create the target's parent.
    fs::path target = plugins / "Foo.vst3";
    fs::path outside = dir / "outside";

    void SetUp() override { fs::create_directories(outside); }

    // Holds only while nothing was created inside outside; SetUp leaves it empty.
    bool outsideIsUntouched() const { return fs::is_empty(outside); }
};

TEST_F(Unzip, ExtractsEntriesUnderThePrefixWithTheirModes) {
    ZipBuilder()
        .folder("Foo.vst3/")
        .folder("Foo.vst3/Contents/Empty/")
        .file("Foo.vst3/Contents/MacOS/Foo", "binary", 0100755)
        .file("Foo.vst3/Contents/Info.plist", "plist", 0100644)
        .dosFile("Foo.vst3/Contents/Resources/readme.txt", "made elsewhere")
        .file("Foo.vst3x/extra", "longer name", 0100600)
        .file("Bar.vst3/Contents/other", "not ours")
        .write(zip);
    // The prefix has no trailing slash, so "Foo.vst3x/extra" also matches and its leftover "x"
    // becomes a folder under the target.
    unzip(zip, L"Foo.vst3", target, false);

    EXPECT_EQ(readFile(target / "Contents/MacOS/Foo"), "binary");
    EXPECT_EQ(modeOf(target / "Contents/MacOS/Foo"), 0755u);
    EXPECT_EQ(modeOf(target / "Contents/Info.plist"), 0644u);
    // A DOS-made entry carries no Unix mode, so it gets 0666.
    EXPECT_EQ(modeOf(target / "Contents/Resources/readme.txt"), 0666u);
    EXPECT_EQ(readFile(target / "x/extra"), "longer name"); // the rest of a longer name is one more element
    EXPECT_FALSE(fs::exists(target / "Contents/Empty"));    // folders only as parents of files
    EXPECT_FALSE(fs::exists(plugins / "Bar.vst3"));
    EXPECT_FALSE(fs::exists(target / "Contents/other"));
    EXPECT_EQ(modeOf(plugins), 0777u); // the receiving folder is opened up
}

TEST_F(Unzip, EmptyPrefixExtractsTheWholeArchiveAndSpecialBitsAreDropped) {
    ZipBuilder()
        .file("a/setuid", "s", 0104755)
        .file("a/setgid", "g", 0102750)
        .file("b/sticky", "t", 0101777)
        .file("top", "t", 0100640)
        .write(zip);
    // An empty prefix matches every name, and each name keeps its full path below the target.
    unzip(zip, L"", target, false);
    EXPECT_EQ(modeOf(target / "a/setuid"), 0755u);
    EXPECT_EQ(modeOf(target / "a/setgid"), 0750u);
    // Only set-user-id and set-group-id are stripped; the sticky bit survives.
    EXPECT_EQ(modeOf(target / "b/sticky"), 01777u);
    EXPECT_EQ(modeOf(target / "top"), 0640u);
}

TEST_F(Unzip, OverwritesExistingFilesAndKeepsOthers) {
    writeFile(target / "Contents/Info.plist", "old and longer content");
    writeFile(target / "Contents/keep", "kept");
    ZipBuilder().file("Contents/Info.plist", "new").write(zip);
    // The longer old content must not leave a tail behind the shorter new one, and files the
    // archive does not mention stay.
    unzip(zip, L"", target, false);
    EXPECT_EQ(readFile(target / "Contents/Info.plist"), "new");
    EXPECT_EQ(readFile(target / "Contents/keep"), "kept");
}

TEST_F(Unzip, LinkEntriesBecomeLinksAndAreNotReplacedOnASecondRun) {
    ZipBuilder().file("Foo.fw/Versions/A/Foo", "code", 0100755).link("Foo.fw/Versions/Current", "A").write(zip);
    unzip(zip, L"", target, false);
    EXPECT_TRUE(fs::is_symlink(target / "Foo.fw/Versions/Current"));
    EXPECT_EQ(fs::read_symlink(target / "Foo.fw/Versions/Current"), "A");
    EXPECT_EQ(modeOf(target / "Foo.fw/Versions/A/Foo"), 0755u);
    // The link already exists on the second run, so creating it again fails and the whole call
    // throws.
    EXPECT_NE(unzipError(zip, L"", target), "");
}

TEST_F(Unzip, RemovesMetaFilesOnlyWhenAsked) {
    writeFile(target / "cache/index.json.meta", "etag");
    ZipBuilder().file("cache/index.json", "{}").write(zip);
    unzip(zip, L"", target, false);
    EXPECT_TRUE(fs::exists(target / "cache/index.json.meta"));
    unzip(zip, L"", target, true);
    EXPECT_FALSE(fs::exists(target / "cache/index.json.meta"));
    EXPECT_EQ(readFile(target / "cache/index.json"), "{}");
}

TEST_F(Unzip, RejectsNamesThatLeaveTheTarget) {
    // The target sits two levels below dir, so each escape route ("..", "../..", absolute) would
    // land in outside/sub, outside or dir; all three are checked.
    for (const std::string name : {"/abs/evil", "../evil", "Foo.vst3/../../evil", "a/b/../../../evil", ".."}) {
        // A harmless entry comes first, so part of the archive is already written when the bad
        // name stops the run; remove_all resets it for the next name.
        ZipBuilder().file("Foo.vst3/fine", "ok").file(name, "evil").write(zip);
        const std::string error = unzipError(zip, L"", outside / "sub" / "target");
        EXPECT_NE(error.find("'" + name + "'"), std::string::npos) << name << ": " << error;
        EXPECT_FALSE(fs::exists(outside / "evil")) << name;
        EXPECT_FALSE(fs::exists(outside / "sub/evil")) << name;
        EXPECT_FALSE(fs::exists(dir / "evil")) << name;
        fs::remove_all(outside / "sub");
    }
    // A name that starts with the prefix is still checked after the prefix is cut off.
    ZipBuilder().file("Foo.vst3/../evil", "evil").write(zip);
    EXPECT_NE(unzipError(zip, L"Foo.vst3", target), "");
    EXPECT_FALSE(fs::exists(plugins / "evil"));
}

TEST_F(Unzip, NeverWritesThroughALinkEntry) {
    // The link entry is extracted first; the next entry would then have to pass through it.
    ZipBuilder().link("Foo.vst3/Contents", outside.string()).file("Foo.vst3/Contents/evil", "evil").write(zip);
    const std::string error = unzipError(zip, L"Foo.vst3", target);
    EXPECT_NE(error.find("'Foo.vst3/Contents/evil'"), std::string::npos) << error;
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(outsideIsUntouched());
}

TEST_F(Unzip, NeverWritesThroughALinkPlantedInTheTarget) {
    // The stored set-user-id bit means a write through the planted link would also change the
    // victim's mode, which the loop checks.
    ZipBuilder().file("Contents/MacOS/Foo", "code", 0104755).write(zip);
    struct Planted {
        const char* link;
        fs::path pointsTo;
    };
    writeFile(outside / "victim", "precious");
    ::chmod((outside / "victim").c_str(), 0600);
    // An empty link name makes the target folder itself the planted link, because appending an
    // empty path leaves target unchanged.
    for (const Planted& p : {Planted{"Contents", outside}, Planted{"Contents/MacOS", outside},
                             Planted{"Contents/MacOS/Foo", outside / "victim"}, Planted{"", outside}}) {
        fs::remove_all(target);
        fs::create_directories((target / p.link).parent_path());
        fs::create_symlink(p.pointsTo, target / p.link);
        const std::string error = unzipError(zip, L"", target);
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << p.link << ": " << error;
        EXPECT_EQ(readFile(outside / "victim"), "precious") << p.link;
        EXPECT_EQ(modeOf(outside / "victim"), 0600u) << p.link;
        // Together with the count below, outside must hold exactly the victim and nothing new.
        EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "victim") << p.link;
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << p.link;
    }
}

TEST_F(Unzip, ReportsMissingTruncatedAndCorruptArchives) {
    // A missing file and a folder given as the archive both fail at open time with the same
    // message.
    EXPECT_EQ(unzipError(zip, L"", target), "Unable to read zip file: '" + zip.string() + "'");
    EXPECT_EQ(unzipError(dir.path(), L"", target), "Unable to read zip file: '" + dir.path().string() + "'");

    const std::string data(100000, 'q');
    ZipBuilder().file("big", data).file("second", "x").write(zip);
    const std::string bytes = readFile(zip);

    // Cut in half, the archive loses its central directory at the end and cannot be opened at all.
    writeFile(zip, bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(unzipError(zip, L"", target), "Unable to read zip file: '" + zip.string() + "'");

    std::string corrupt = bytes;
    for (size_t i = 60; i < 90; ++i) // inside the compressed data of the first entry
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    writeFile(zip, corrupt);
    // The error names the entry and the target, and nothing after the broken entry is extracted.
    EXPECT_EQ(unzipError(zip, L"", target), "Unknown error unzipping 'big' from '" + target.string() + "'");
    EXPECT_FALSE(fs::exists(target / "second"));
}

TEST_F(Unzip, AFifoWhereAFileGoesFailsInsteadOfHanging) {
    ZipBuilder().file("Contents/Info.plist", "plist").write(zip);
    const fs::path fifo = target / "Contents/Info.plist";
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A FIFO with no reader fails the non-blocking open; once a reader holds it open, the open
    // succeeds and the type check refuses it instead.
    EXPECT_NE(unzipError(zip, L"", target).find("not a file"), std::string::npos) << "without a reader";

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_NE(unzipError(zip, L"", target).find("not a file"), std::string::npos) << "with a reader";
    ::close(reader);
}

TEST_F(Unzip, AFileWhereAFolderIsNeededFails) {
    writeFile(target / "Contents", "a file");
    ZipBuilder().file("Contents/x", "x").write(zip);
    EXPECT_NE(unzipError(zip, L"", target), "");
    // A file in the way of a needed folder makes the run fail without changing that file.
    EXPECT_EQ(readFile(target / "Contents"), "a file");
}

} // namespace
