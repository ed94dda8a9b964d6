/*
 * Tests runCommand, the dispatcher that takes command words (create, copy, merge, move, unzip,
 * delete, relax) and returns a CommandResult together with a reason text. Each test builds files
 * in a temporary folder and runs a command either directly through run or through runRefused.
 * runRefused uses a child process without file-access capabilities, so files owned by another user
 * refuse it. Both the result and the exact reason are compared. Refusals for lack of permission
 * must come back as NeedsElevation rather than Failed. Targets in the root or its first levels are
 * refused before anything is touched.
 */
#include "common/filecommands.h"

#include "common/tests/commandtesting.h"
#include "support/capabilities.h"
#include "support/child.h"
#include "support/tempdir.h"
#include "support/zipbuilder.h"
#include "util/stringutil.h"
#include "util/types.h"
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using commandtesting::giveToOtherUser;
using commandtesting::modeOf;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Holds the result together with the reason text that runCommand fills through its output
// parameter.
struct Outcome {
    CommandResult result;
    std::wstring reason;
};

Outcome run(const CommandWords& words) {
    Outcome outcome;
    outcome.result = runCommand(words, outcome.reason);
    return outcome;
}

std::wstring text(const fs::path& path) {
    return fromUtf8(path.string());
}

std::wstring quoted(const fs::path& path) {
    return L"\"" + text(path) + L"\"";
}

// The command in a child of this process that is refused like an ordinary user on other users' files.
Outcome runRefused(const CommandWords& words) {
    // The child sends back the result's number followed by the reason in UTF-8. The parent reads
    // only the first character as the result, so each CommandResult value must be a single decimal
    // digit.
    std::string reply = testsupport::runInChild([&] {
        testsupport::dropFileAccessCapabilities();
        Outcome outcome = run(words);
        return std::to_string(int(outcome.result)) + toUtf8(outcome.reason);
    });
    return {CommandResult(reply.at(0) - '0'), fromUtf8(reply.substr(1))};
}

// Evaluates the outcome once into a copy, then checks the result (printing the reason on mismatch)
// and the exact reason. The do/while makes it a single statement under an if or for.
#define EXPECT_OUTCOME(outcome, expectedResult, expectedReason)                                                        \
    do {                                                                                                               \
        Outcome actual = (outcome);                                                                                    \
        EXPECT_EQ(actual.result, expectedResult) << toUtf8(actual.reason);                                             \
        EXPECT_EQ(actual.reason, expectedReason);                                                                      \
    } while (false)

} // namespace

TEST(RunCommand, RejectsEmptyUnknownAndMiscountedCommands) {
    struct Case {
        CommandWords words;
        std::wstring reason;
    };
    // Command names are matched case-sensitively, and the word count must fit each command.
    // "Create" is unknown, while "delete" with an extra empty word is broken. unzip needs an
    // archive, a prefix and a target, so two paths are too few.
    const Case cases[] = {
        {{}, L"Empty command received."},
        {{L"Create", L"/a/b/c"}, L"Unknown command received: [Create, /a/b/c]"},
        {{L"term"}, L"Unknown command received: [term]"},
        {{L"create"}, L"Broken create command received: [create]"},
        {{L"copy", L"/a/b/c"}, L"Broken copy command received: [copy, /a/b/c]"},
        {{L"merge", L"/a", L"/b", L"/c"}, L"Broken merge command received: [merge, /a, /b, /c]"},
        {{L"move"}, L"Broken move command received: [move]"},
        {{L"unzip", L"/z.zip", L"/a/b/c"}, L"Broken unzip command received: [unzip, /z.zip, /a/b/c]"},
        {{L"delete", L"/a/b/c", L""}, L"Broken delete command received: [delete, /a/b/c, ]"},
        {{L"relax"}, L"Broken relax command received: [relax]"},
    };
    for (const Case& c : cases)
        EXPECT_OUTCOME(run(c.words), CommandResult::Failed, c.reason);
}

TEST(RunCommand, NeverTouchesTheRootOrTheFoldersBelowIt) {
    TempDir temp;
    writeFile(temp / "file", "x");
    const std::wstring source = text(temp / "file");
    struct Case {
        CommandWords words;
        std::wstring reason;
    };
    // Each target here is "/" or at most two names below it, and each is refused. For copy, merge
    // and move it is the destination that is checked, since every source lies in the temporary
    // folder.
    const Case cases[] = {
        {{L"create", L"/Library/Audio"}, L"Cannot create folder in root. Please check installation folders."},
        {{L"copy", source, L"/Library/x"}, L"Cannot copy files to root. Please check installation folders."},
        {{L"merge", source, L"/Library"}, L"Cannot merge files to root. Please check installation folders."},
        {{L"move", source, L"/tmp/moved"}, L"Cannot move files to root. Please check installation folders."},
        {{L"delete", L"/Library/Audio"}, L"Cannot remove files from root. Please check installation folders."},
        {{L"delete", L"/"}, L"Cannot remove files from root. Please check installation folders."},
        {{L"relax", L"/tmp"}, L"Cannot set permissions in root. Please check installation folders."},
    };
    for (const Case& c : cases)
        EXPECT_OUTCOME(run(c.words), CommandResult::Failed, c.reason);
    // Nothing was copied or moved: the source is still there and neither destination appeared.
    EXPECT_TRUE(fs::exists(temp / "file"));
    EXPECT_FALSE(fs::exists("/Library/x"));
    EXPECT_FALSE(fs::exists("/tmp/moved"));

    // A trailing separator is one level more.
    EXPECT_OUTCOME(run({L"create", L"/Library/Audio/"}), CommandResult::Done, L"");
    EXPECT_TRUE(fs::is_directory("/Library/Audio"));
}

// delete and relax need an absolute path, and so does unzip's archive. The reason wraps the
// already quoted path in single quotes.
TEST(RunCommand, RequiresAbsolutePathsWhereNoneAreMade) {
    TempDir temp;
    for (const wchar_t* command : {L"delete", L"relax"})
        EXPECT_OUTCOME(run({command, L"some/relative/path"}), CommandResult::Failed,
                       L"Absolute path required, got: '\"some/relative/path\"'. Please check installation folders.");
    EXPECT_OUTCOME(run({L"unzip", L"rel.zip", L"", text(temp / "to")}), CommandResult::Failed,
                   L"Absolute path required, got: '\"rel.zip\"'. Please check installation folders.");
}

TEST(CommandCreate, MakesFoldersRelaxedAndTakesRelativePathsFromTheCurrentFolder) {
    TempDir temp;
    fs::create_directories(temp / "existing");
    // An existing folder counts as made and is still set to 0777.
    fs::permissions(temp / "existing", fs::perms(0700));
    EXPECT_OUTCOME(run({L"create", text(temp / "existing")}), CommandResult::Done, L"");
    EXPECT_EQ(modeOf(temp / "existing"), 0777u);

    const fs::path previous = fs::current_path();
    // The current folder is restored before any check, so a failure cannot leave the process
    // inside the temporary folder.
    fs::current_path(temp.path());
    Outcome relative = run({L"create", L"made/inner"});
    fs::current_path(previous);
    EXPECT_OUTCOME(relative, CommandResult::Done, L"");
    EXPECT_TRUE(fs::is_directory(temp / "made/inner"));
    EXPECT_EQ(modeOf(temp / "made/inner"), 0777u);
}

TEST(CommandCreate, AFileWhereTheFolderGoesFailsInsteadOfCountingAsMade) {
    TempDir temp;
    writeFile(temp / "taken", "a file");
    // A file in the way is reported with the system's error text and is left untouched.
    EXPECT_OUTCOME(run({L"create", text(temp / "taken")}), CommandResult::Failed,
                   L"Could not create directory '" + text(temp / "taken") + L"': File exists");
    EXPECT_EQ(readFile(temp / "taken"), "a file");
}

TEST(CommandCopy, CopiesTreesCreatesParentsAndNeverOverwrites) {
    TempDir temp;
    writeFile(temp / "from/a.txt", "new a");
    writeFile(temp / "from/sub/b.txt", "new b");
    // Copy creates the missing parents deep/down and sets them to 0777.
    EXPECT_OUTCOME(run({L"copy", text(temp / "from"), text(temp / "deep/down/to")}), CommandResult::Done, L"");
    EXPECT_EQ(readFile(temp / "deep/down/to/sub/b.txt"), "new b");
    EXPECT_EQ(modeOf(temp / "deep/down"), 0777u);

    writeFile(temp / "target/a.txt", "old a");
    // Copying onto a target that already holds a.txt fails. merge instead keeps the existing file
    // ("old a") and adds only the missing sub/b.txt.
    EXPECT_OUTCOME(run({L"copy", text(temp / "from"), text(temp / "target")}), CommandResult::Failed,
                   L"Could not copy '" + text(temp / "from") + L"' to '" + text(temp / "target") + L"': File exists");

    EXPECT_OUTCOME(run({L"merge", text(temp / "from"), text(temp / "target")}), CommandResult::Done, L"");
    EXPECT_EQ(readFile(temp / "target/a.txt"), "old a");
    EXPECT_EQ(readFile(temp / "target/sub/b.txt"), "new b");
}

TEST(CommandMove, RenamesIntoNewParents) {
    TempDir temp;
    writeFile(temp / "from/a.txt", "a");
    EXPECT_OUTCOME(run({L"move", text(temp / "from"), text(temp / "new/place")}), CommandResult::Done, L"");
    EXPECT_EQ(readFile(temp / "new/place/a.txt"), "a");
    EXPECT_FALSE(fs::exists(temp / "from"));

    // A missing source fails with the system's error text.
    EXPECT_OUTCOME(run({L"move", text(temp / "gone"), text(temp / "elsewhere")}), CommandResult::Failed,
                   L"Could not move '" + text(temp / "gone") + L"' to '" + text(temp / "elsewhere") +
                       L"': No such file or directory");
}

TEST(CommandUnzip, ExtractsTheEntriesBelowThePrefixAndRelaxesTheTarget) {
    TempDir temp;
    // Mode 0100755 marks the entry as a regular file with permissions 0755.
    testsupport::ZipBuilder()
        .file("Synth.vst3/Contents/Info.plist", "plist")
        .file("Synth.vst3/Contents/MacOS/Synth", "binary", 0100755)
        .file("Other.vst3/Contents/Info.plist", "other")
        .write(temp / "package.zip");
    const fs::path bundle = temp / "VST3/Synth.vst3";
    // The prefix Synth.vst3 selects only the entries under it and maps them onto the bundle path.
    // The binary keeps its stored 0755, while the target folder itself is set to 0777.
    EXPECT_OUTCOME(run({L"unzip", text(temp / "package.zip"), L"Synth.vst3", text(bundle)}), CommandResult::Done, L"");
    EXPECT_EQ(readFile(bundle / "Contents/Info.plist"), "plist");
    EXPECT_EQ(modeOf(bundle / "Contents/MacOS/Synth"), 0755u);
    EXPECT_EQ(modeOf(bundle), 0777u);
    EXPECT_FALSE(fs::exists(temp / "VST3/Other.vst3"));

    // Nothing matches: nothing is written, and the target that was never made cannot be relaxed.
    EXPECT_OUTCOME(run({L"unzip", text(temp / "package.zip"), L"Missing.vst3", text(temp / "none")}),
                   CommandResult::Failed,
                   L"Could not set permissions on '" + text(temp / "none") + L"': No such file or directory");
}

TEST(CommandUnzip, ReportsMissingAndUnreadableArchives) {
    TempDir temp;
    // The archive is looked at before the target, so even the root is not mentioned.
    EXPECT_OUTCOME(run({L"unzip", text(temp / "missing.zip"), L"", L"/"}), CommandResult::Failed,
                   L"Source zip does not exist: '" + quoted(temp / "missing.zip") +
                       L"'. Please check installation folders.");
    // An archive that exists but cannot be read fails inside the extraction, so its reason carries
    // the generic "Error when executing command" prefix.
    writeFile(temp / "broken.zip", "not a zip archive");
    EXPECT_OUTCOME(run({L"unzip", text(temp / "broken.zip"), L"", text(temp / "to")}), CommandResult::Failed,
                   L"Error when executing command: Unable to read zip file: '" + text(temp / "broken.zip") + L"'");
}

TEST(CommandDelete, RemovesTreesAndLinksButNotLinkTargets) {
    TempDir temp;
    writeFile(temp / "tree/a/b.txt", "b");
    writeFile(temp / "kept/c.txt", "c");
    fs::create_symlink(temp / "kept", temp / "link");
    // Deleting a path that never existed still counts as done. The link is removed without
    // following it into kept.
    for (const char* name : {"tree", "link", "never-was"})
        EXPECT_OUTCOME(run({L"delete", text(temp / name)}), CommandResult::Done, L"");
    EXPECT_FALSE(fs::exists(temp / "tree"));
    // symlink_status is used because exists would follow the link.
    EXPECT_FALSE(fs::symlink_status(temp / "link").type() == fs::symlink_file);
    EXPECT_EQ(readFile(temp / "kept/c.txt"), "c");
}

TEST(CommandRelax, OpensUpATreeAndListsWhatItCouldNotChange) {
    TempDir temp;
    writeFile(temp / "mine/a.txt", "a");
    fs::permissions(temp / "mine/a.txt", fs::perms(0600));
    // Relax reaches files inside the tree: a.txt goes from 0600 to 0777.
    EXPECT_OUTCOME(run({L"relax", text(temp / "mine")}), CommandResult::Done, L"");
    EXPECT_EQ(modeOf(temp / "mine/a.txt"), 0777u);

    writeFile(temp / "one/a.txt", "a");
    giveToOtherUser(temp / "one/a.txt", 0644);
    // With one path refused, the reason is a single line.
    EXPECT_OUTCOME(runRefused({L"relax", text(temp / "one")}), CommandResult::NeedsElevation,
                   L"Failed to set permissions on: '" + quoted(temp / "one/a.txt") + L"': Operation not permitted");

    writeFile(temp / "two/a/file", "a");
    giveToOtherUser(temp / "two/a/file", 0644);
    giveToOtherUser(temp / "two/a");
    // With two or more paths refused, the reason becomes a list headed by a newline, one indented
    // line per path, with the folder listed before its file.
    EXPECT_OUTCOME(runRefused({L"relax", text(temp / "two")}), CommandResult::NeedsElevation,
                   L"\nFailed to set permissions on the following paths:\n    '" + quoted(temp / "two/a") +
                       L"': Operation not permitted\n    '" + quoted(temp / "two/a/file") +
                       L"': Operation not permitted\n");
}

TEST(RunCommand, RefusalsForLackOfPermissionNeedElevation) {
    TempDir temp;
    fs::create_directories(temp / "theirs/sub");
    writeFile(temp / "theirs/sub/file", "x");
    writeFile(temp / "source.txt", "s");
    testsupport::ZipBuilder().file("a.txt", "a").write(temp / "package.zip");
    giveToOtherUser(temp / "theirs/sub");
    giveToOtherUser(temp / "theirs");
    const fs::path theirs = temp / "theirs";
    struct Case {
        CommandWords words;
        std::wstring reason;
    };
    // create, copy and delete are refused with "Permission denied", relax with "Operation not
    // permitted". All of them must come back as NeedsElevation.
    const Case cases[] = {
        {{L"create", text(theirs / "new")},
         L"Could not create directory '" + text(theirs / "new") + L"': Permission denied"},
        {{L"copy", text(temp / "source.txt"), text(theirs / "copy.txt")},
         L"Could not copy '" + text(temp / "source.txt") + L"' to '" + text(theirs / "copy.txt") +
             L"': Permission denied"},
        {{L"delete", text(theirs / "sub")}, L"Could not delete '" + text(theirs / "sub") + L"': Permission denied"},
        {{L"relax", text(theirs)},
         L"\nFailed to set permissions on the following paths:\n    '" + quoted(theirs) +
             L"': Operation not permitted\n    '" + quoted(theirs / "sub") + L"': Operation not permitted\n"},
    };
    for (const Case& c : cases)
        EXPECT_OUTCOME(runRefused(c.words), CommandResult::NeedsElevation, c.reason);

    // Thrown by the extraction, classified by the dispatcher.
    Outcome unzip = runRefused({L"unzip", text(temp / "package.zip"), L"", text(theirs / "unzipped")});
    EXPECT_EQ(unzip.result, CommandResult::NeedsElevation) << toUtf8(unzip.reason);
    EXPECT_TRUE(startsWith(unzip.reason, L"Error when executing command: ")) << toUtf8(unzip.reason);
    // The refused delete left the file in place, and the refused create made nothing.
    EXPECT_TRUE(fs::exists(theirs / "sub/file"));
    EXPECT_FALSE(fs::exists(theirs / "new"));
}
