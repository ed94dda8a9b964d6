/*
 * Tests SettingsFile, which keeps each group's values as JSON in "<group>.conf" under the data
 * folder. Before each test the fixture makes that folder open to every account, and fileOf maps a
 * group to its file. Reads must fall back to the caller's default whenever the file, the key or
 * the value does not parse. A set must rewrite the whole file as indented JSON with string values,
 * and it must do so through a new file. Other accounts share a group's file, and once file
 * watching is started every object of a group, in this process or another, must get a `changed`
 * event.
 */
#include "support/asnobody.h"
#include "support/child.h"
#include "support/mainloop.h"
#include "support/tempdir.h"
#include "system/settingsfile.h"
#include "system/systempaths.h"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

class SettingsFileTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dataFolder);
        // The folder is opened to 0777 explicitly because create_directories alone follows the
        // umask. AccountsShareTheGroup needs another account to be able to create files here.
        fs::permissions(dataFolder, fs::perms(0777));
    }

    // For example, "tweak" maps to dataFolder / "tweak.conf".
    fs::path fileOf(const std::string& group) const { return dataFolder / (group + ".conf"); }

    const fs::path dataFolder = getSystemPaths().dataFolder;
};

// Records the object each `changed` event was delivered for, in delivery order.
// EveryObjectOfTheGroupAnnouncesAChange compares these pointers by identity.
struct Changes {
    void count(SettingsFile& file) { seen.push_back(&file); }
    std::vector<SettingsFile*> seen;
};

TEST_F(SettingsFileTest, TweakGroupIsUnsetUntilWritten) {
    auto settings = getTweakSettings();
    EXPECT_EQ(settings->getInt(L"enableMetal", -1), -1);
    // A get alone creates no file, so a group that was never written has none.
    EXPECT_FALSE(fs::exists(fileOf("tweak")));
    settings->setInt(L"enableMetal", 1);
    // Values are stored as JSON strings even when set as ints, so setInt(1) writes "1", indented
    // by four spaces and ending in a newline.
    EXPECT_EQ(readFile(fileOf("tweak")), "{\n    \"enableMetal\": \"1\"\n}\n");
    EXPECT_EQ(fs::status(fileOf("tweak")).permissions(), fs::perms(0777));
    EXPECT_EQ(settings->getInt(L"enableMetal", -1), 1);
    // Another call to getTweakSettings() sees the value as well.
    EXPECT_EQ(getTweakSettings()->getInt(L"enableMetal", -1), 1);
}

TEST_F(SettingsFileTest, ValuesThatDoNotReadGiveTheDefault) {
    struct Case {
        std::string contents; // empty: no file
        bool asBool;
        int defaultValue;
        int expected;
    };
    // One object serves every case, so each get has to see the file as it is at that moment and
    // not an earlier read.
    SettingsFile installer(L"installer");
    // Bools read "true" or "1" as true and "false" or "0" as false; "maybe" or "2" give the
    // default. Ints read a JSON number (12) or a numeric string ("-7"). "7x", "true", an object, a
    // missing key, truncated JSON and non-JSON all give the default.
    for (const auto& c : std::vector<Case>{
             {"", true, 0, 0},
             {"", false, -1, -1},
             {R"({"showPreviewVersions": "true"})", true, 0, 1},
             {R"({"showPreviewVersions": "false"})", true, 1, 0},
             {R"({"showPreviewVersions": "maybe"})", true, 0, 0},
             {R"({"showPreviewVersions": "maybe"})", true, 1, 1},
             {R"({"showPreviewVersions": "1"})", true, 0, 1},
             {R"({"showPreviewVersions": "0"})", true, 1, 0},
             {R"({"showPreviewVersions": "2"})", true, 0, 0},
             {R"({"showPreviewVersions": 12})", false, -1, 12},
             {R"({"showPreviewVersions": "-7"})", false, 0, -7},
             {R"({"showPreviewVersions": "7x"})", false, -1, -1},
             {R"({"showPreviewVersions": "true"})", false, -1, -1},
             {R"({"showPreviewVersions": {"nested": "1"}})", false, -1, -1},
             {R"({"other": "1"})", true, 0, 0},
             {R"({"showPreviewVersions": "true")", true, 0, 0},
             {"not json", false, 5, 5},
         }) {
        boost::system::error_code ignored;
        // The error_code overload is used so that removing a file that is already gone does not
        // throw.
        fs::remove(fileOf("installer"), ignored);
        if (!c.contents.empty())
            writeFile(fileOf("installer"), c.contents);
        // getBool's default is derived from defaultValue != 0, and its bool result converts to 0
        // or 1 for the comparison.
        int value = c.asBool ? installer.getBool(L"showPreviewVersions", c.defaultValue != 0)
                             : installer.getInt(L"showPreviewVersions", c.defaultValue);
        EXPECT_EQ(value, c.expected) << c.contents << (c.asBool ? " as bool" : " as int");
    }
}

TEST_F(SettingsFileTest, SetKeepsTheOtherKeysAndReplacesAMalformedFile) {
    SettingsFile installer(L"installer");
    writeFile(fileOf("installer"), R"({"kept": "yes", "showPreviewVersions": "false"})");
    installer.setBool(L"showPreviewVersions", true);
    EXPECT_EQ(readFile(fileOf("installer")), "{\n    \"kept\": \"yes\",\n    \"showPreviewVersions\": \"true\"\n}\n");
    writeFile(fileOf("installer"), R"({"kept": "yes", )");
    installer.setBool(L"showPreviewVersions", false);
    // The second write is cut off mid-object, so the set cannot parse it and replaces it with a
    // file holding only the new key; "kept" is lost.
    EXPECT_EQ(readFile(fileOf("installer")), "{\n    \"showPreviewVersions\": \"false\"\n}\n");
    // Exactly one entry remains in the folder: the settings file itself, with nothing left behind
    // by either write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dataFolder), fs::directory_iterator()), 1) << "no file left over";
}

// A set never writes into the old file: a reader that opened it still reads it whole.
TEST_F(SettingsFileTest, SetReplacesTheFileThroughANewOne) {
    SettingsFile tweak(L"tweak");
    tweak.setInt(L"enableMetal", 0);
    struct stat before {};
    ASSERT_EQ(stat(fileOf("tweak").c_str(), &before), 0);
    tweak.setInt(L"enableMetal", 1);
    struct stat after {};
    ASSERT_EQ(stat(fileOf("tweak").c_str(), &after), 0);
    // A different inode shows that the name now points to a newly made file rather than the old
    // one rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(tweak.getInt(L"enableMetal", -1), 1);
}

// Another account may read and change the group, and what it writes is open to everyone again; an existing file it
// cannot read is left as it is.
TEST_F(SettingsFileTest, AccountsShareTheGroup) {
    SettingsFile installer(L"installer");
    installer.setInt(L"root", 1);
    // runAsNobody runs the lambda under another account and returns its int. That account reads
    // root's value 1 and adds its own key to the same file.
    EXPECT_EQ(testsupport::runAsNobody([] {
                  SettingsFile other(L"installer");
                  other.setInt(L"nobody", 2);
                  return other.getInt(L"root", 0);
              }),
              1);
    EXPECT_EQ(installer.getInt(L"nobody", 0), 2);
    // After the other account's write, the file is again open to everyone.
    EXPECT_EQ(fs::status(fileOf("installer")).permissions(), fs::perms(0777));

    installer.setInt(L"root", 4); // a file of root's again, which nobody may not read
    // The file is narrowed to 0600 so that the other account can no longer read it.
    fs::permissions(fileOf("installer"), fs::perms(0600));
    testsupport::runAsNobody([] {
        SettingsFile(L"installer").setInt(L"lost", 3);
        return 0;
    });
    // The other account's set is lost, and root's file keeps its earlier keys.
    EXPECT_EQ(installer.getInt(L"lost", 0), 0);
    EXPECT_EQ(installer.getInt(L"nobody", 0), 2);
}

TEST_F(SettingsFileTest, EveryObjectOfTheGroupAnnouncesAChange) {
    startFileWatching();
    // Each pass uses its own group, so the file from the first pass cannot trigger events in the
    // second.
    for (bool fromOtherProcess : {false, true}) {
        std::wstring group = fromOtherProcess ? L"elsewhere" : L"here";
        SettingsFile first(group);
        SettingsFile second(group);
        Changes changes;
        first.changed.then(first.getToken(), [&](SettingsFile& file) { changes.count(file); });
        second.changed.then(second.getToken(), [&](SettingsFile& file) { changes.count(file); });
        // In the second pass the write comes from a child process, so only watching the file can
        // tell this process about the change.
        if (fromOtherProcess)
            testsupport::runInChild([&] {
                SettingsFile(group).setBool(L"flag", true);
                return std::string();
            });
        else
            first.setBool(L"flag", true);
        // second sees the value right away from the file, before any event is delivered.
        EXPECT_TRUE(second.getBool(L"flag", false));
        // Events arrive through the main loop, so the loop is run until both listeners have fired.
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return changes.seen.size() == 2; })) << fromOtherProcess;
        // Both objects are notified, first then second, whichever process made the change.
        EXPECT_EQ(changes.seen, (std::vector<SettingsFile*>{&first, &second}));
    }
    stopFileWatching();
}

} // namespace
