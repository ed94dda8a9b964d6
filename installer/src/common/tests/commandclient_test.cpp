/*
 * Runs the command program as an application without file-access capabilities against plug-in
 * folders owned by another user, and checks how CommandClient handles the commands it is refused.
 * Commands it can carry out or reject in process stay there. Refused ones go to one helper process
 * over a pipe. The tests read the outcomes from the results file, one line per step, and from the
 * shared log. A scripted helper set through QVD_SCRIPTED_REPLIES feeds the client replies that are
 * wrong, late or broken.
 */
#include "common/commandclient.h"

#include "common/tests/commandtesting.h"
#include "support/tempdir.h"
#include "support/zipbuilder.h"
#include "system/systempaths.h"
#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace commandtesting;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const fs::path plugIns = "/Library/Audio/Plug-Ins";

// A missing results file yields no lines instead of an error, so a client that wrote nothing fails
// the comparison.
std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path.string());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Plug-in folders that belong to another user: the application may read them, only the helper may change them.
class CommandClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"VST3", "Presets", "Old.vst3/Contents"})
            fs::create_directories(plugIns / folder);
        writeFile(plugIns / "Presets/a.txt", "old a");
        writeFile(plugIns / "Theirs.txt", "theirs");
        // The empty path stands for plugIns itself, so every folder made above goes to the other
        // user with mode 0755: the client can read and enter them but not change them.
        for (const char* path : {"Old.vst3/Contents", "Old.vst3", "Presets/a.txt", "Presets", "VST3", ""})
            giveToOtherUser(plugIns / path);
        // Mode 0644 keeps the file unwritable for the client, so relax has to go through the
        // helper.
        giveToOtherUser(plugIns / "Theirs.txt", 0644);
    }

    // Runs the steps in an application without the file-access capabilities; one result line per step.
    std::vector<std::string> runClient(const std::vector<std::vector<std::string>>& steps) {
        CommandProgram client(clientArguments(steps));
        EXPECT_EQ(client.waitForExit(), 0);
        return readLines(results);
    }

    std::vector<std::string> clientArguments(const std::vector<std::vector<std::string>>& steps) const {
        std::vector<std::string> args = {"--client", results.string()};
        for (const auto& step : steps) {
            // The first two entries are --client and the results path, so a separator goes before
            // every step but the first.
            if (args.size() > 2)
                args.push_back("--");
            args.insert(args.end(), step.begin(), step.end());
        }
        return args;
    }

    TempDir temp;
    const fs::path results = temp / "results.txt";
};

} // namespace

TEST_F(CommandClientTest, RefusedCommandsAreCarriedOutByOneHelper) {
    testsupport::ZipBuilder()
        .file("Synth.vst3/Contents/Info.plist", "plist")
        .file("Synth.vst3/Contents/MacOS/Synth", "binary", 0100755)
        .write(temp / "package.zip");
    // Copies come from the download cache, on the same volume as the plug-in folders.
    const fs::path cache = getSystemPaths().dataFolder / "cache";
    writeFile(cache / "preset.txt", "preset");
    writeFile(cache / "bank/a.txt", "new a");
    writeFile(cache / "bank/b.txt", "new b");

    std::vector<std::string> lines = runClient({
        {"run", "create", (plugIns / "Components/Quorvandel").string()},
        {"run", "unzip", (temp / "package.zip").string(), "Synth.vst3", (plugIns / "VST3/Synth.vst3").string()},
        {"run", "copy", (cache / "preset.txt").string(), (plugIns / "Presets/Sub/preset.txt").string()},
        {"run", "merge", (cache / "bank").string(), (plugIns / "Presets").string()},
        {"run", "relax", (plugIns / "Theirs.txt").string()},
        {"run", "delete", (plugIns / "Old.vst3").string()},
    });

    // Six lines of state 2 with no message: every step was refused in process and still ended this
    // way once the helper carried it out.
    EXPECT_EQ(lines, std::vector<std::string>(6, "2\t"));
    EXPECT_EQ(modeOf(plugIns / "Components/Quorvandel"), 0777u);
    EXPECT_EQ(readFile(plugIns / "VST3/Synth.vst3/Contents/Info.plist"), "plist");
    EXPECT_EQ(modeOf(plugIns / "VST3/Synth.vst3/Contents/MacOS/Synth"), 0755u);
    EXPECT_EQ(readFile(plugIns / "Presets/Sub/preset.txt"), "preset");
    EXPECT_EQ(readFile(plugIns / "Presets/a.txt"), "old a");
    EXPECT_EQ(readFile(plugIns / "Presets/b.txt"), "new b");
    EXPECT_EQ(modeOf(plugIns / "Theirs.txt"), 0777u);
    EXPECT_FALSE(fs::exists(plugIns / "Old.vst3"));

    // A single start line means one helper served all six refused commands.
    EXPECT_EQ(logLines(L"Starting command client. pipe:").size(), 1u);
    EXPECT_EQ(logLines(L"Command needs elevation: [").size(), 6u);
    EXPECT_TRUE(logged(L"Command needs elevation: [delete, /Library/Audio/Plug-Ins/Old.vst3] (Reason: Could not "
                       L"delete '/Library/Audio/Plug-Ins/Old.vst3': Permission denied)"));

    // The application asks its helper to end when it goes.
    const pid_t helper = processOfLine(logLines(L"Starting command client.").front());
    // The client has already exited, so the helper has a new parent, and hasEnded counts it as
    // ended even while it is an uncollected zombie.
    EXPECT_TRUE(waitUntil([&] { return hasEnded(helper); }));
    EXPECT_TRUE(logged(L"Termination requested. Closing."));
}

TEST_F(CommandClientTest, CommandsDoneOrFailedInProcessNeverStartTheHelper) {
    std::vector<std::string> lines = runClient({
        {"run", "create", (temp / "mine").string()},
        {"run", "frobnicate", "/a/b/c"},
        {"run", "delete", "/Library/Audio"},
    });
    // The unknown verb and the delete of /Library/Audio are rejected in process, each in state 3
    // with its message; the create inside the test's own temp folder succeeds.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "2\t",
                         "3\tUnknown command received: [frobnicate, /a/b/c]",
                         "3\tCannot remove files from root. Please check installation folders.",
                     }));
    EXPECT_TRUE(fs::is_directory(temp / "mine"));
    EXPECT_FALSE(logged(L"Starting command client."));
}

TEST_F(CommandClientTest, AHelperThatDiesDuringACommandEndsTheWaitAndIsReplaced) {
    // The first helper takes the request and never answers; it is killed while the application waits. The helper
    // started for the next command answers it.
    setenv("QVD_SCRIPTED_REPLIES", "2:2,success,", 1);
    CommandProgram client(clientArguments({
        {"run", "delete", (plugIns / "Old.vst3").string()},
        {"run", "create", (plugIns / "Components").string()},
    }));
    // The client copied the environment at spawn, and the helpers it starts later inherit that
    // copy, so unsetting it here does not reach them.
    unsetenv("QVD_SCRIPTED_REPLIES");
    pid_t helper = 0;
    ASSERT_TRUE(waitUntil([&] {
        // The loop keeps the process id of the last line that logged request 1.
        for (const std::wstring& line : logLines(L"Scripted helper received: [1"))
            helper = processOfLine(line);
        return helper != 0;
    }));
    ASSERT_EQ(kill(helper, SIGKILL), 0);

    EXPECT_EQ(client.waitForExit(), 0);
    // Killing the helper fails only the step it was serving, with the retry message; the second
    // step gets a new helper that answers it.
    EXPECT_EQ(readLines(results), (std::vector<std::string>{
                                      "3\tCould not execute command. Please try again.",
                                      "2\t",
                                  }));
    EXPECT_EQ(logLines(L"Scripted helper received: [2").size(), 1u);
}

TEST_F(CommandClientTest, RepliesAreMatchedToTheRequestAwaited) {
    const std::vector<std::string> remove = {"delete", (plugIns / "Old.vst3").string()};
    auto step = [&](const char* verb) {
        std::vector<std::string> words = {verb};
        words.insert(words.end(), remove.begin(), remove.end());
        return words;
    };
    struct Case {
        const char* script;
        std::vector<std::vector<std::string>> steps;
        std::vector<std::string> results;
    };
    // A complete reply has three words: the id, the outcome and the message; anything else fails
    // the step in state 3. In the last case request 1 from start gets no reply, and request 2 is
    // answered first with id 1, then with id 2.
    const Case cases[] = {
        {"1:1,success,", {step("run")}, {"2\t"}},
        {"1:1,error,Disk full", {step("run")}, {"3\tDisk full"}},
        {"1:1,victory,", {step("run")}, {"3\t"}},
        {"1:2,success,", {step("run")}, {"3\tCommand queue out of sync: [2, success, ]"}},
        {"1:1,success", {step("run")}, {"3\tReceived broken response: [1, success]"}},
        {"1:x,success,", {step("run")}, {"3\tTask failed"}},
        // The reply to an abandoned wait is dropped by the next one.
        {"2:1,success,|2,success,", {step("start"), step("run")}, {"started", "2\t"}},
    };
    for (const Case& c : cases) {
        setenv("QVD_SCRIPTED_REPLIES", c.script, 1);
        // Each case runs a new client, which starts a new helper that reads the script just set.
        EXPECT_EQ(runClient(c.steps), c.results) << c.script;
    }
    unsetenv("QVD_SCRIPTED_REPLIES");
    // Only scripted helpers took part, so the folder every case asked to delete is still there.
    EXPECT_TRUE(fs::exists(plugIns / "Old.vst3"));
}
