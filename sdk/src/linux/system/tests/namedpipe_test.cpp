/*
 * Tests NamedPipe, which carries length-prefixed messages over a FIFO under /tmp named after the
 * pipe's name, against another NamedPipe or against raw system calls in a peer. Each frame is a
 * 4-byte length in host byte order followed by that many bytes; read gives one complete message or
 * false, and getState and getError report how the connection ended. The side that calls create
 * makes the FIFO and removes it when it closes; open uses a FIFO made by someone else. The tests
 * cover framing across split reads, the length limit, peers that leave, close during a blocked
 * open, and refusal of whatever sits in the FIFO's place.
 */
#include "support/peer.h"
#include "support/wait.h"
#include "system/namedpipe.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::Peer;
using testsupport::waitUntil;

namespace {

// Unique per test and process, so that tests may run side by side even in one /tmp.
std::wstring uniqueName() {
    return L"test-" + fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name()) + L"-" +
           std::to_wstring(getpid());
}

std::string fifoPath(const std::wstring& name) {
    // Must mirror the path NamedPipe builds from the name, because the peer and the checks go to
    // the FIFO directly.
    return "/tmp/com.quorvandel." + toUtf8(name);
}

bool exists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a FIFO, a plain file or a link at the path all count, a
    // dangling link included.
    return lstat(path.c_str(), &info) == 0;
}

std::string lengthField(uint32_t length) {
    // Copies the integer's bytes as they lie in memory, that is in host byte order, which is the
    // order the pipe reads lengths in.
    return std::string(reinterpret_cast<const char*>(&length), sizeof(length));
}

std::string frame(const std::string& message) {
    return lengthField(uint32_t(message.size())) + message;
}

// The peer's side, with plain system calls.
int openWhenMade(const std::string& path, int flags) {
    struct stat info;
    // Waits for a FIFO specifically, so the peer does not open an object that is not yet the FIFO;
    // the blocking open then returns once the pipe's thread opens the other end. On timeout it
    // returns -1, which makes later writes fail and the peer return 2.
    if (!waitUntil([&] { return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode); }))
        return -1;
    return open(path.c_str(), flags);
}

bool writeAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
        // A zero or negative count, such as an error after the reader has closed, ends the attempt
        // as failed; partial writes are continued from where they stopped.
        if (count <= 0)
            return false;
        done += size_t(count);
    }
    return true;
}

// Writes the bytes, then waits until the reader has taken all of them, so the next write arrives
// in a read call of its own.
bool writeAndDrain(int fd, const std::string& bytes) {
    int waiting = 0;
    // FIONREAD on the write end gives the bytes the reader has not yet taken; waiting for zero
    // stops the reader from receiving two chunks in one read, which the split tests depend on.
    return writeAll(fd, bytes) && waitUntil([&] { return ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0; });
}

std::vector<std::string> readAvailable(NamedPipe& pipe) {
    std::vector<std::string> messages;
    // Stops at the first false, which means no complete message is queued at that moment, not
    // necessarily that the pipe has ended.
    for (std::string message; pipe.read(message);)
        messages.push_back(message);
    return messages;
}

bool waitForMessages(NamedPipe& pipe, std::vector<std::string>& received, size_t count) {
    return waitUntil([&] {
        for (std::string message; pipe.read(message);)
            received.push_back(message);
        // Messages accumulate across polls, so a partial batch is kept while waiting; reaching at
        // least count ends the wait.
        return received.size() >= count;
    });
}

bool waitForState(NamedPipe& pipe, int32_t state) {
    return waitUntil([&] { return pipe.getState() == state; });
}

TEST(NamedPipe, CarriesMessagesBetweenTwoProcesses) {
    const std::wstring name = uniqueName();
    // Includes an empty message and one with an embedded NUL, so frames must be delimited by their
    // lengths, not by terminators.
    const std::vector<std::string> sent = {"", "one", std::string(300, 'b'), std::string("t\0o", 3)};
    Peer peer([&](Peer& self) {
        // The peer's pipe uses open, which needs the FIFO that the reader's create makes, so it
        // waits for it first; returning 2 signals a timeout.
        if (!waitUntil([&] { return exists(fifoPath(name)); }))
            return 2;
        NamedPipe writer;
        writer.open(name, NamedPipeMode::Write);
        for (const std::string& message : sent)
            writer.write(message);
        // Keeps the writer open until the test has checked the messages, so the reader is still
        // Open at that point.
        self.waitForGo();
        return 0;
    });
    NamedPipe reader;
    reader.create(name, NamedPipeMode::Read);

    std::vector<std::string> received;
    ASSERT_TRUE(waitForMessages(reader, received, sent.size()));
    EXPECT_EQ(received, sent);
    EXPECT_EQ(reader.getState(), NamedPipe::Open);
    // Writing on a Read-mode pipe is ignored, and reading with nothing queued returns false
    // without touching the argument.
    reader.write("dropped");
    std::string untouched = "untouched";
    EXPECT_FALSE(reader.read(untouched));
    EXPECT_EQ(untouched, "untouched");

    peer.go();
    EXPECT_EQ(peer.wait(), 0);
    // Once the peer exits, its end closes, and the reader ends as Closed with no error and removes
    // the FIFO it made.
    ASSERT_TRUE(waitForState(reader, NamedPipe::Closed));
    EXPECT_EQ(reader.getError(), L"");
    EXPECT_FALSE(exists(fifoPath(name)));
}

struct SplitCase {
    std::vector<std::string> chunks;
    std::vector<std::string> messages;
};

TEST(NamedPipe, JoinsFramesThatArriveInPieces) {
    const std::string body(300, 'x');
    const std::string abcd = frame("abcd");
    // Case 1 splits an 8-byte frame after 1 and 3 bytes, cutting the length field twice. Case 2
    // sends the length with half of a 300-byte body, then the rest. Case 3 packs three frames, one
    // of them empty, into one write. Case 4 sends the length plus "ab" (6 of 7 bytes), then "c"
    // with the first 2 bytes of the next length, then the remainder.
    const std::vector<SplitCase> cases = {
        {{abcd.substr(0, 1), abcd.substr(1, 2), abcd.substr(3)}, {"abcd"}},
        {{lengthField(300) + body.substr(0, 150), body.substr(150)}, {body}},
        {{frame("a") + frame("") + frame("c")}, {"a", "", "c"}},
        {{frame("abc").substr(0, 6), "c" + frame("last").substr(0, 2), frame("last").substr(2)}, {"abc", "last"}},
    };
    const std::wstring name = uniqueName();
    Peer peer([&](Peer& self) {
        int fd = openWhenMade(fifoPath(name), O_WRONLY);
        for (const SplitCase& c : cases)
            for (const std::string& chunk : c.chunks)
                if (!writeAndDrain(fd, chunk))
                    return 2;
        self.waitForGo();
        return 0;
    });
    NamedPipe reader;
    reader.create(name, NamedPipeMode::Read);

    std::vector<std::string> expected;
    for (const SplitCase& c : cases)
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    std::vector<std::string> received;
    ASSERT_TRUE(waitForMessages(reader, received, expected.size()));
    EXPECT_EQ(received, expected);
    peer.go();
    EXPECT_EQ(peer.wait(), 0);
}

TEST(NamedPipe, EndsWithoutErrorWhenThePeerDisappearsMidFrame) {
    // One tail promises 10 bytes and delivers 3; the other stops after 2 of the 4 length bytes. In
    // both the peer exits without waiting.
    for (const std::string& tail : {lengthField(10) + "abc", lengthField(10).substr(0, 2)}) {
        const std::wstring name = uniqueName();
        Peer peer([&](Peer&) {
            int fd = openWhenMade(fifoPath(name), O_WRONLY);
            return writeAll(fd, frame("whole") + tail) ? 0 : 2;
        });
        NamedPipe reader;
        reader.create(name, NamedPipeMode::Read);

        EXPECT_EQ(peer.wait(), 0);
        ASSERT_TRUE(waitForState(reader, NamedPipe::Closed));
        // The complete frame before the broken tail is still delivered, and the incomplete one
        // ends the pipe without an error.
        EXPECT_EQ(readAvailable(reader), std::vector<std::string>{"whole"});
        EXPECT_EQ(reader.getError(), L"");
        EXPECT_FALSE(exists(fifoPath(name)));
    }
}

TEST(NamedPipe, EndsAsBrokenAtAFrameLongerThanTheLimit) {
    const std::wstring name = uniqueName();
    const uint32_t limit = NamedPipe::maxMessageLength;
    Peer peer([&](Peer& self) {
        int fd = openWhenMade(fifoPath(name), O_WRONLY);
        // A frame of exactly the limit is accepted; the next length, limit + 1, is refused, which
        // is the 16777217 in the expected error. The four trailing bytes never come out as a
        // message.
        if (!writeAll(fd, frame(std::string(limit, 'l')) + lengthField(limit + 1) + "more"))
            return 2;
        self.waitForGo();
        return 0;
    });
    NamedPipe reader;
    reader.create(name, NamedPipeMode::Read);

    ASSERT_TRUE(waitForState(reader, NamedPipe::Closed));
    std::vector<std::string> received = readAvailable(reader);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::string(limit, 'l'));
    EXPECT_EQ(reader.getError(), L"Named pipe message too long: 16777217 bytes");
    // The peer is held until here, so the reader's Closed state comes from the refusal and not
    // from end of file.
    peer.go();
    EXPECT_EQ(peer.wait(), 0);
}

TEST(NamedPipe, KeepsWritingAfterItsReaderHasGone) {
    const std::wstring name = uniqueName();
    Peer peer([&](Peer&) {
        // Reads only the 4 length bytes of the 1 MiB message and exits, leaving most of it
        // unwritten.
        int fd = openWhenMade(fifoPath(name), O_RDONLY);
        char length[4];
        return read(fd, length, sizeof(length)) == sizeof(length) ? 0 : 2;
    });
    NamedPipe writer;
    writer.create(name, NamedPipeMode::Write);
    // Larger than the FIFO's buffer: the pipe's thread is still writing it when the reader leaves.
    writer.write(std::string(1 << 20, 'w'));

    EXPECT_EQ(peer.wait(), 0);
    // Writing after the reader has gone leaves the pipe Open with no error rather than breaking
    // it.
    writer.write("after");
    EXPECT_EQ(writer.getState(), NamedPipe::Open);
    std::string untouched = "untouched";
    EXPECT_FALSE(writer.read(untouched));
    EXPECT_EQ(untouched, "untouched");
    // Only an explicit close moves it to Closed, and the error stays empty.
    writer.close();
    EXPECT_EQ(writer.getState(), NamedPipe::Closed);
    EXPECT_EQ(writer.getError(), L"");
}

TEST(NamedPipe, CloseAbandonsAnOpenThatWaitsForThePeer) {
    // Covers both modes, each with create, where the pipe makes the FIFO, and with open of a FIFO
    // the test made; there is no peer, so the pipe's open stays blocked.
    for (NamedPipeMode mode : {NamedPipeMode::Read, NamedPipeMode::Write}) {
        for (bool make : {true, false}) {
            const std::wstring name = uniqueName() + (make ? L"-made" : L"-opened");
            const std::string path = fifoPath(name);
            if (!make) {
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            }
            NamedPipe pipe;
            make ? pipe.create(name, mode) : pipe.open(name, mode);
            // For create this waits until the pipe's thread has made the FIFO; for open the FIFO
            // is already there.
            ASSERT_TRUE(waitUntil([&] { return exists(path); }));

            const auto start = std::chrono::steady_clock::now();
            pipe.close();
            // Close must end the blocked open promptly, well within 5 seconds, and log the abort
            // instead of reporting an error.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            EXPECT_EQ(pipe.getState(), NamedPipe::Closed);
            EXPECT_EQ(pipe.getError(), L"");
            EXPECT_NE(readLog().find(L"Aborted opening pipe '" + name + L"'"), std::wstring::npos);
            // The side that made the FIFO removes it; the other side leaves it to its maker.
            EXPECT_EQ(exists(path), !make);
            // Removes the FIFO the test made in the open cases; in the create cases the path is
            // already gone.
            unlink(path.c_str());
        }
    }
}

// Closing at every moment of the pipe's thread: before the FIFO is made, just before the blocking
// open (where a wake-up can come too early) and inside it.
TEST(NamedPipe, CloseNeverHangsWhateverThePipeIsDoing) {
    const std::wstring name = uniqueName();
    const auto start = std::chrono::steady_clock::now();
    NamedPipe pipe;
    // Odd rounds read and even rounds write, and the busy wait of 0 to 99 microseconds moves the
    // close across the moments named above; one object is reused, so create must work again after
    // each close.
    for (int i = 0; i < 500; ++i) {
        pipe.create(name, i % 2 ? NamedPipeMode::Read : NamedPipeMode::Write);
        pipe.write("queued");
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 100);
        while (std::chrono::steady_clock::now() < until) {
        }
        pipe.close();
        ASSERT_EQ(pipe.getState(), NamedPipe::Closed);
    }
    // 500 rounds must finish within 60 seconds; a round stuck in a blocking open would exceed
    // this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // Each create's FIFO must have been removed by its close.
    EXPECT_FALSE(exists(fifoPath(name)));
    EXPECT_EQ(pipe.getError(), L"");
}

TEST(NamedPipe, SendsMessagesQueuedWhileOpeningOnceThePeerArrives) {
    const std::wstring name = uniqueName();
    NamedPipe writer;
    // The third argument sets the FIFO's permission bits, checked below against the low 12 mode
    // bits.
    writer.create(name, NamedPipeMode::Write, 0600);
    writer.write("early");
    ASSERT_TRUE(waitUntil([&] { return exists(fifoPath(name)); }));
    struct stat info;
    ASSERT_EQ(lstat(fifoPath(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    NamedPipe reader;
    // Passes the test's own user id, which owns the FIFO that create made.
    reader.open(name, NamedPipeMode::Read, getuid());
    std::vector<std::string> received;
    ASSERT_TRUE(waitForMessages(reader, received, 1));
    EXPECT_EQ(received, std::vector<std::string>{"early"});
    // The message written before any reader existed was queued and sent once the reader opened.
    EXPECT_EQ(writer.getState(), NamedPipe::Open);
}

TEST(NamedPipe, UsesItsOwnExistingFifo) {
    const std::wstring name = uniqueName();
    const std::string path = fifoPath(name);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    NamedPipe reader;
    // No mode is given here, and the 0644 FIFO made beforehand is accepted, whereas
    // ReportsWhyItCouldNotOpen shows an explicit 0600 rejecting it.
    reader.create(name, NamedPipeMode::Read);
    int fd = -1;
    // A non-blocking writer can open the FIFO only once the pipe's thread holds its reading end.
    ASSERT_TRUE(waitUntil([&] { return (fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    ASSERT_TRUE(writeAll(fd, frame("hello")));
    std::vector<std::string> received;
    ASSERT_TRUE(waitForMessages(reader, received, 1));
    EXPECT_EQ(received, std::vector<std::string>{"hello"});
    // This is the system call on the raw descriptor, not NamedPipe::close.
    close(fd);
}

struct FailureCase {
    const char* what;
    std::function<void(const std::string& path)> prepare;
    std::function<void(NamedPipe& pipe, const std::wstring& name)> start;
    std::wstring error;
};

TEST(NamedPipe, ReportsWhyItCouldNotOpen) {
    // Makes a FIFO writable by everyone and hands it to another owner and group, which chown
    // allows only with the privileges the test runs with.
    const auto strangerFifo = [](const std::string& path) {
        mkfifo(path.c_str(), 0666);
        chown(path.c_str(), 65534, 65534);
    };
    const auto plainFile = [](const std::string& path) { close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600)); };
    const auto linkToFifo = [](const std::string& path) {
        mkfifo((path + "-target").c_str(), 0600);
        symlink((path + "-target").c_str(), path.c_str());
    };
    const auto nothing = [](const std::string&) {};
    const auto createReader = [](NamedPipe& pipe, const std::wstring& name) { pipe.create(name, NamedPipeMode::Read); };
    const auto openOwnReader = [](NamedPipe& pipe, const std::wstring& name) {
        pipe.open(name, NamedPipeMode::Read, getuid());
    };
    // This local shadows the exists helper for the rest of the test body, which does not call the
    // helper.
    const std::wstring exists = L"Could not create named pipe. Error: 'File exists'";
    const std::wstring refused = L"Could not open named pipe. Error: 'Operation not permitted'";
    // Create refuses anything already at the path that is not its own FIFO with no wider
    // permissions than asked, reporting "File exists"; open with a user id refuses a FIFO or file
    // not owned by that user, and open refuses a link.
    const std::vector<FailureCase> cases = {
        {"invalid mode", nothing,
         [](NamedPipe& pipe, const std::wstring& name) { pipe.create(name, NamedPipeMode(3)); }, L"Invalid pipe mode"},
        {"missing folder", nothing,
         [](NamedPipe& pipe, const std::wstring& name) { pipe.create(name + L"/x", NamedPipeMode::Read); },
         L"Could not create named pipe. Error: 'No such file or directory'"},
        {"missing FIFO", nothing,
         [](NamedPipe& pipe, const std::wstring& name) { pipe.open(name, NamedPipeMode::Write); },
         L"Could not open named pipe. Error: 'No such file or directory'"},
        {"a plain file in the way", plainFile, createReader, exists},
        {"another user's FIFO in the way", strangerFifo, createReader, exists},
        {"a link in the way", linkToFifo, createReader, exists},
        {"an own FIFO open to more users than asked", [](const std::string& path) { mkfifo(path.c_str(), 0644); },
         [](NamedPipe& pipe, const std::wstring& name) { pipe.create(name, NamedPipeMode::Read, 0600); }, exists},
        {"another user's FIFO", strangerFifo, openOwnReader, refused},
        {"a plain file", plainFile, openOwnReader, refused},
        {"a link", linkToFifo, [](NamedPipe& pipe, const std::wstring& name) { pipe.open(name, NamedPipeMode::Read); },
         L"Could not open named pipe. Error: 'Too many levels of symbolic links'"},
    };
    int index = 0;
    for (const FailureCase& c : cases) {
        const std::wstring name = uniqueName() + L"-" + std::to_wstring(index++);
        const std::string path = fifoPath(name);
        c.prepare(path);
        // Where nothing exists at the path, both lstat calls fail and leave st_ino zero, so the
        // comparison still holds.
        struct stat before = {};
        lstat(path.c_str(), &before);

        NamedPipe pipe;
        c.start(pipe, name);
        // Every failure must end in Closed, with its reason kept in getError.
        ASSERT_TRUE(waitForState(pipe, NamedPipe::Closed)) << c.what;
        EXPECT_EQ(pipe.getError(), c.error) << c.what;
        // Whatever was in the way is left as it was.
        struct stat after = {};
        lstat(path.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    }
}

} // namespace
