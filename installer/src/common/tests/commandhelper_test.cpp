/*
 * Plays the application against the privileged helper. It opens the pipes, starts the helper on
 * them, writes joined requests, reads split replies and checks the shared log. The tests cover
 * broken messages, term, a message id that is not a number, the parent's death and who may open
 * the pipes. The helper refuses a pipe path that holds another user's FIFO, a link or a regular
 * file.
 */
#include "common/commandhelper.h"

#include "common/tests/commandtesting.h"
#include "support/asnobody.h"
#include "support/tempdir.h"
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace commandtesting;
using testsupport::TempDir;

namespace {

const fs::path fifoFolder = "/tmp";

// Builds the channel's pipe paths, so tests can stat them or plant files in their place.
fs::path fifoPath(const std::wstring& name) {
    return fifoFolder / ("com.quorvandel." + toUtf8(name));
}

// This process plays the application: it makes the pipes and starts the helper on them.
class CommandHelperTest : public ::testing::Test {
protected:
    // startHelper passes channel.baseName to the helper, so both ends use the pipes opened here.
    void SetUp() override { CommandClient::openChannel(channel, L""); }

    std::unique_ptr<CommandProgram> startHelper(int parentPid = getpid()) {
        return std::make_unique<CommandProgram>(std::vector<std::string>{"--commandClient", std::to_string(parentPid),
                                                                         toUtf8(channel.baseName), "--logInfo"});
    }

    CommandWords nextReply() {
        std::wstring reply;
        // On timeout it returns a one-word reply that matches no expected answer, so the test
        // fails on the comparison.
        if (!waitUntil([&] { return channel.read(reply); }))
            return {L"no reply"};
        return splitMessage(reply);
    }

    CommandChannel channel;
};

} // namespace

TEST_F(CommandHelperTest, AnswersEachRequestAndSkipsBrokenMessages) {
    TempDir temp;
    auto helper = startHelper();
    // The broken message is only logged and skipped, and the helper goes on to the requests after
    // it.
    channel.write(L"garbage");
    channel.write(joinMessage({L"1", L"create", fromUtf8((temp / "made").string())}));
    channel.write(joinMessage({L"2", L"Frobnicate", L"/a/b/c"}));
    // The largest 32-bit id still parses and comes back unchanged in its reply.
    channel.write(joinMessage({L"4294967295", L"delete", fromUtf8((temp / "made").string())}));

    EXPECT_EQ(nextReply(), (CommandWords{L"1", L"success", L""}));
    EXPECT_EQ(nextReply(), (CommandWords{L"2", L"error", L"Unknown command received: [Frobnicate, /a/b/c]"}));
    EXPECT_EQ(nextReply(), (CommandWords{L"4294967295", L"success", L""}));
    // Request 1 created the folder and the last request removed it, so its absence shows that both
    // ran in that order.
    EXPECT_FALSE(fs::exists(temp / "made"));
    EXPECT_TRUE(logged(L"Received broken message: [garbage]"));
    EXPECT_TRUE(logged(L"[2, error, Unknown command received: [Frobnicate, /a/b/c]]"));
}

TEST_F(CommandHelperTest, TermEndsTheHelperWithoutAReply) {
    auto helper = startHelper();
    channel.write(joinMessage({L"7", L"term"}));
    EXPECT_EQ(helper->waitForExit(), 0);
    EXPECT_TRUE(logged(L"Received message: [7, term]"));
    EXPECT_TRUE(logged(L"Termination requested. Closing."));
    std::wstring reply;
    // term gets no reply, so nothing is left to read once the helper has exited.
    EXPECT_FALSE(channel.read(reply));
}

TEST_F(CommandHelperTest, EndsOnAMessageIdThatIsNotANumber) {
    auto helper = startHelper();
    channel.write(joinMessage({L"x", L"delete", L"/a/b/c"}));
    EXPECT_EQ(helper->waitForExit(), 0);
    // Unlike the broken text above, an id that is not a number ends the helper, still with exit
    // status 0.
    EXPECT_TRUE(logged(L"Unknown error: Invalid message id: x"));
}

TEST_F(CommandHelperTest, EndsWhenItsParentDies) {
    // Ends at once (with its usage text), and counts as alive until this process collects it.
    CommandProgram parent({});
    auto helper = startHelper(parent.getPid());
    channel.write(joinMessage({L"1", L"Frobnicate"}));
    // The helper still answers while the dead parent remains uncollected.
    EXPECT_EQ(nextReply().at(1), L"error");
    EXPECT_EQ(parent.waitForExit(), 2);
    // Once the parent is collected, the helper sees it gone and exits on its own.
    EXPECT_EQ(helper->waitForExit(), 0);
    EXPECT_TRUE(logged(L"Parent process is dead. Closing."));
}

TEST_F(CommandHelperTest, AnotherUserCannotWriteIntoTheRequestPipe) {
    auto helper = startHelper();
    channel.write(joinMessage({L"1", L"Frobnicate"}));
    ASSERT_EQ(nextReply().at(0), L"1");

    const fs::path requests = fifoPath(channel.baseName + L"_1");
    struct stat info = {};
    ASSERT_EQ(lstat(requests.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // The request pipe is a FIFO of this user with mode 0600, so only its owner may open it.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, getuid());
    // O_NONBLOCK keeps open from waiting on the pipe, so the call returns at once with its error.
    int openError = testsupport::runAsNobody([&] {
        int fd = open(requests.c_str(), O_WRONLY | O_NONBLOCK);
        return fd < 0 ? errno : 0;
    });
    EXPECT_EQ(openError, EACCES);

    channel.write(joinMessage({L"2", L"term"}));
    EXPECT_EQ(helper->waitForExit(), 0);
    // Only the two messages written by this test were received.
    EXPECT_EQ(logLines(L"Received message:").size(), 2u);
}

TEST(CommandHelper, OpensOnlyFifosOfTheUserWhoStartedIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    TempDir temp;
    // The link case points at this FIFO of the current user.
    ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);
    const Case cases[] = {
        {"another user's FIFO",
         [](const fs::path& path) {
             EXPECT_EQ(testsupport::runAsNobody([&] { return mkfifo(path.c_str(), 0666); }), 0);
         }},
        {"a link to a FIFO of the user", [&](const fs::path& path) { fs::create_symlink(temp / "fifo", path); }},
        {"a regular file", [](const fs::path& path) { testsupport::writeFile(path, ""); }},
    };
    const std::wstring refusal = L"] Could not open named pipe. Error: 'Operation not permitted'";
    int round = 0;
    for (const Case& c : cases) {
        // A new base name for each case keeps one case's planted files out of the next.
        const std::wstring baseName = L"1_2_3_" + std::to_wstring(++round);
        for (const wchar_t* suffix : {L"_1", L"_2"})
            c.make(fifoPath(baseName + suffix));
        // Counting before the run separates this case's refusal lines from earlier ones in the
        // shared log.
        const size_t refusals = logLines(refusal).size();
        CommandProgram helper({"--commandClient", std::to_string(getpid()), toUtf8(baseName)});
        EXPECT_EQ(helper.waitForExit(), 0) << c.name;
        EXPECT_GT(logLines(refusal).size(), refusals) << c.name;
    }
    EXPECT_FALSE(logged(L"Received message:"));
}
