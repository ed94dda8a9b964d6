/*
 * Tests the Linux platform layer: reading bundle metadata from Contents/Info.plist in XML or
 * binary form, the process id and liveness, the OS description and version from /etc/os-release,
 * moving to the trash, and what alerts, the folder chooser and the clipboard do without a display.
 * The os-release tests bind-mount a temporary file over the real one and so need the privileges
 * that mounting requires. The trash test points HOME and XDG_DATA_HOME at a temporary folder.
 */
#include "system/platform.h"

#include "linux/system/clipboard.h"
#include "support/asnobody.h"
#include "support/tempdir.h"
#include "util/log.h"
#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::runAsNobody;
using testsupport::TempDir;
using testsupport::writeFile;

// CFBundleVersion is an integer here, but the expected version comes from
// CFBundleShortVersionString.
const std::string xmlPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleName</key><string>Quorvandel Installer</string>
  <key>CFBundleExecutable</key><string>Quorvandel Installer</string>
  <key>CFBundleShortVersionString</key><string>2.4.6</string>
  <key>ProductId</key><string>installer</string>
  <key>CFBundleVersion</key><integer>7</integer>
</dict>
</plist>
)";

// The explicit length of 158 is needed because the data holds zero bytes, which would end a plain
// C-string constructor early.
const std::string binaryPlist(
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd4\x01\x02\x03\x04\x05\x06\x07\x08\x5f\x10\x12\x43\x46\x42\x75\x6e\x64\x6c\x65"
    "\x45\x78\x65\x63\x75\x74\x61\x62\x6c\x65\x5c\x43\x46\x42\x75\x6e\x64\x6c\x65\x4e\x61\x6d\x65\x5f\x10\x1a\x43\x46"
    "\x42\x75\x6e\x64\x6c\x65\x53\x68\x6f\x72\x74\x56\x65\x72\x73\x69\x6f\x6e\x53\x74\x72\x69\x6e\x67\x59\x50\x72\x6f"
    "\x64\x75\x63\x74\x49\x64\x53\x46\x6f\x6f\x66\x00\x52\x00\xe9\x00\x73\x00\x75\x00\x6d\x00\xe9\x55\x31\x2e\x32\x2e"
    "\x33\x53\x66\x6f\x6f\x08\x11\x26\x33\x50\x5a\x5e\x6b\x71\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00"
    "\x00\x09\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x75",
    158);

TEST(BundleInfo, ReadsXmlAndBinaryPropertyLists) {
    TempDir dir;
    writeFile(dir / "Xml.app/Contents/Info.plist", xmlPlist);
    writeFile(dir / "Binary.vst3/Contents/Info.plist", binaryPlist);

    const BundleInfo xml = readBundleInfo(dir / "Xml.app");
    EXPECT_EQ(xml.name, L"Quorvandel Installer");
    EXPECT_EQ(xml.executable, L"Quorvandel Installer");
    EXPECT_EQ(xml.productId, L"installer");
    // The version packs major, minor and patch into one byte each: 2.4.6 gives 0x020406.
    EXPECT_EQ(xml.version, (2u << 16) | (4u << 8) | 6u);

    const BundleInfo binary = readBundleInfo(dir / "Binary.vst3");
    EXPECT_EQ(binary.name, L"R\u00e9sum\u00e9");
    EXPECT_EQ(binary.executable, L"Foo");
    EXPECT_EQ(binary.productId, L"foo");
    EXPECT_EQ(binary.version, 0x010203u);

    // parseBundleInfo takes the plist text itself; the narrow XML is copied char for char into a
    // wide string here.
    EXPECT_EQ(parseBundleInfo(std::wstring(xmlPlist.begin(), xmlPlist.end())).version, 0x020406u);
}

TEST(BundleInfo, AnythingElseGivesTheEmptyRecord) {
    TempDir dir;
    // Each case below must give the empty record: text that is not a plist, a top-level array,
    // truncated XML or binary data, an empty file, a folder in the file's place, a bundle with no
    // Info.plist, a bundle that does not exist, and a short version stored as an integer.
    writeFile(dir / "Text.app/Contents/Info.plist", "CFBundleName = Foo");
    writeFile(dir / "Array.app/Contents/Info.plist", "<plist><array><string>x</string></array></plist>");
    writeFile(dir / "Truncated.app/Contents/Info.plist", xmlPlist.substr(0, xmlPlist.size() / 2));
    writeFile(dir / "TruncatedBinary.app/Contents/Info.plist", binaryPlist.substr(0, 100));
    writeFile(dir / "Empty.app/Contents/Info.plist", "");
    fs::create_directories(dir / "Folder.app/Contents/Info.plist");
    fs::create_directories(dir / "Missing.app");
    writeFile(dir / "NoVersion.app/Contents/Info.plist",
              "<plist><dict><key>CFBundleShortVersionString</key><integer>2</integer></dict></plist>");
    for (const char* bundle : {"Text.app", "Array.app", "Truncated.app", "TruncatedBinary.app", "Empty.app",
                               "Folder.app", "Missing.app", "Nowhere.app", "NoVersion.app"}) {
        const BundleInfo info = readBundleInfo(dir / bundle);
        EXPECT_EQ(info.name, L"") << bundle;
        EXPECT_EQ(info.productId, L"") << bundle;
        EXPECT_EQ(info.executable, L"") << bundle;
        EXPECT_EQ(info.version, 0u) << bundle;
    }
    EXPECT_EQ(parseBundleInfo(L"not a property list").name, L"");
}

TEST(Processes, OwnIdAndLiveness) {
    EXPECT_EQ(getProcessId(), static_cast<int>(::getpid()));
    EXPECT_TRUE(isProcessAlive(getProcessId()));

    // The child exits at once and is reaped by waitpid, so its id no longer names a process when
    // it is checked.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(isProcessAlive(child));

    // Seen from another user, a process it may not signal still counts as alive.
    EXPECT_EQ(runAsNobody([] { return isProcessAlive(1) ? 0 : 1; }), 0);
}

// Reads the system's description through a file bound over os-release in this test's namespace.
class OsRelease : public testing::Test {
protected:
    // Holds the file bound over /etc/os-release; TearDown detaches the mount before this folder is
    // removed.
    TempDir dir;

    void useOsRelease(const std::string& text) {
        writeFile(dir / "os-release", text);
        // MS_BIND makes /etc/os-release show this file's contents; a failed mount stops the test,
        // since the real file would be read instead.
        ASSERT_EQ(::mount((dir / "os-release").c_str(), "/etc/os-release", nullptr, MS_BIND, nullptr), 0);
    }
    // MNT_DETACH unmounts lazily, so teardown succeeds even if the file is still held open.
    void TearDown() override { ::umount2("/etc/os-release", MNT_DETACH); }
};

TEST_F(OsRelease, VersionAndDescriptionFromTheRelease) {
    useOsRelease("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    // The description is "Linux " followed by PRETTY_NAME without its quotes.
    EXPECT_EQ(getOsDescription(), L"Linux Debian GNU/Linux 12 (bookworm)");
    const OsVersion v = getOsVersion();
    // A bare "12" fills only the major part; minor and patch are 0.
    EXPECT_EQ(v.major, 12);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.patch, 0);
}

TEST_F(OsRelease, DottedBareAndMissingVersions) {
    // Comment lines are skipped, values may be unquoted or single-quoted, and keys may come in any
    // order.
    useOsRelease("# comment\nVERSION_ID=22.04.3\nPRETTY_NAME='Ubuntu 22.04.3 LTS'\n");
    EXPECT_EQ(getOsDescription(), L"Linux Ubuntu 22.04.3 LTS");
    const OsVersion v = getOsVersion();
    EXPECT_EQ(v.major, 22);
    EXPECT_EQ(v.minor, 4);
    // "04" is read as the number 4.
    EXPECT_EQ(v.patch, 3);

    // Rewrites the bound file; the expectations rely on each call reading the file anew.
    writeFile(dir / "os-release", "NAME=Rolling\n");
    const OsVersion none = getOsVersion();
    EXPECT_EQ(none.major, 0);
    EXPECT_EQ(none.minor, 0);
    EXPECT_EQ(none.patch, 0);
    // Without PRETTY_NAME the description is "Linux Linux"; NAME is not used for it.
    EXPECT_EQ(getOsDescription(), L"Linux Linux");
}

// A home of the test's own, so that the trash is a fresh one on the same file system.
TEST(MoveToTrash, MovesFilesAndFoldersAndFailsForMissingOnes) {
    TempDir dir;
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    writeFile(dir / "old/file", "x");
    writeFile(dir / "single", "y");
    EXPECT_TRUE(moveToTrash(dir / "old"));
    EXPECT_FALSE(fs::exists(dir / "old"));
    EXPECT_TRUE(moveToTrash(dir / "single"));
    EXPECT_FALSE(fs::exists(dir / "single"));
    // The trash keeps the item's original name under $XDG_DATA_HOME/Trash/files.
    EXPECT_EQ(testsupport::readFile(dir / "data/Trash/files/old/file"), "x");
    EXPECT_FALSE(moveToTrash(dir / "missing"));
}

// Without a display nothing may wait for a user: texts go to standard error and the log.
class NoDisplay : public testing::Test {
protected:
    // Both the X11 and the Wayland display variables are cleared, so no display of either kind is
    // found.
    void SetUp() override {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
};

TEST_F(NoDisplay, AlertsWriteTheirTextsInsteadOfBlocking) {
    // CaptureStderr collects what the calls write to standard error until GetCapturedStderr
    // returns it.
    testing::internal::CaptureStderr();
    showAlert(L"Fatal error", L"Quorvandel Installer cannot continue.");
    showErrorAlert(Error(L"Could not unpack", {{L"Path", L"/Library/x"}}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Fatal error\nQuorvandel Installer cannot continue.\n"), std::string::npos) << err;
    // An error is written as its message, then each detail on its own line as "name: value",
    // indented by two spaces.
    EXPECT_NE(err.find("Could not unpack\n  Path: /Library/x\n"), std::string::npos) << err;
    const std::wstring log = readLog();
    EXPECT_NE(log.find(L"Quorvandel Installer cannot continue."), std::wstring::npos) << log;
    EXPECT_NE(log.find(L"  Path: /Library/x"), std::wstring::npos) << log;
}

TEST_F(NoDisplay, ChooserAndClipboardGiveNothing) {
    TempDir dir;
    // The chooser gives an empty path and the clipboard reports failure instead of waiting for a
    // user.
    EXPECT_EQ(chooseFolder(L"Choose", dir.path()), fs::path());
    EXPECT_FALSE(setClipboardText(L"text"));
}

} // namespace
