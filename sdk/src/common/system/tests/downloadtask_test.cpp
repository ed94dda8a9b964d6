/*
 * Tests DownloadTask against a local HttpServer serving a 300000-byte file. A first fetch leaves
 * the target, an empty-free ".part" and a ".meta" companion holding the Last-Modified and ETag
 * lines. A meta touched during this run lets the target be reused without a request, while an
 * older one leads to a conditional request with the stored validators. Further cases cover forced
 * and future-dated metas, extra headers, a folder in the way, failures, broken transfers, a 304
 * with no local file, cancelling, and a part file that cannot be opened.
 */
#include "support/httpserver.h"
#include "support/tempdir.h"
#include "system/downloadtask.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

std::string pattern(size_t size, int seed = 7) {
    std::string bytes(size, '\0');
    // Byte i is i times seed modulo 251; for example, byte 40 with seed 7 is 280 mod 251 = 29. The
    // period of 251 does not line up with power-of-two block sizes, so a misplaced range rarely
    // matches.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i * seed % 251);
    return bytes;
}

std::string metaOf(const std::string& lastModified, const std::string& eTag) {
    return lastModified + "\n" + eTag + "\n";
}

class DownloadTest : public testing::Test {
protected:
    void SetUp() override {
        // This run started a while ago; companion files older than that belong to an earlier run.
        programStartTime = std::time(nullptr) - 10;
        writeFile(served / "files/data.bin", content);
        // Later log checks look only at text written after this point, never at earlier tests'
        // lines.
        logStart = readLog().size();
    }

    ptr<DownloadTask> download(bool force = false, HeaderMap headers = {}) {
        auto task = boost::make_shared<DownloadTask>(fromUtf8(server.baseUrl() + "files/data.bin"), target,
                                                     std::move(headers), force, httpUserAgent());
        // Runs the task to its end on this thread, so the returned task is already finished.
        task->runUntilDone();
        return task;
    }

    // The companion file as an earlier run left it.
    void writeEarlierMeta(const std::string& text) {
        writeFile(meta, text);
        // Backdated to five seconds before programStartTime, which itself lies ten seconds in the
        // past.
        fs::last_write_time(meta, programStartTime - 5);
    }

    std::string servedETag() {
        // These plain requests are also recorded by server.requests(), so tests count requests
        // relative to a size taken after calling them.
        auto task = boost::make_shared<HTTPRequestTask>(fromUtf8(server.baseUrl() + "files/data.bin"), std::nullopt);
        task->runUntilDone();
        return toUtf8(task->getResponseHeader(L"ETag").value_or(L""));
    }

    std::string servedDate() {
        auto task = boost::make_shared<HTTPRequestTask>(fromUtf8(server.baseUrl() + "files/data.bin"), std::nullopt);
        task->runUntilDone();
        return toUtf8(task->getResponseHeader(L"Last-Modified").value_or(L""));
    }

    std::wstring newLog() const { return readLog().substr(logStart); }
    bool logged(const std::wstring& text) const { return newLog().find(text) != std::wstring::npos; }

    TempDir served;
    TempDir local;
    const std::string content = pattern(300000);
    HttpServer server{served.path()};
    // Two folders deep under a fresh temporary folder, so the download must create them; meta and
    // part are the target's path with a suffix added.
    const fs::path target = local / "cache/sub/data.bin";
    const fs::path meta = target.string() + ".meta";
    const fs::path part = target.string() + ".part";
    size_t logStart = 0;
};

} // namespace

TEST_F(DownloadTest, FirstDownloadLeavesTheTargetAndItsValidators) {
    auto task = download();
    ASSERT_EQ(task->getState(), TaskState::Done);
    EXPECT_EQ(task->getTargetPath(), target);
    EXPECT_TRUE(readFile(target) == content);
    EXPECT_FALSE(fs::exists(part));
    // Taken before servedDate and servedETag below add requests of their own.
    auto request = server.requests().at(0);
    EXPECT_EQ(request.header("If-None-Match"), std::nullopt);
    EXPECT_EQ(request.header("If-Modified-Since"), std::nullopt);
    EXPECT_EQ(readFile(meta), metaOf(servedDate(), servedETag()));
    EXPECT_EQ(fs::status(meta).permissions() & fs::all_all, fs::all_all);
    EXPECT_FALSE(logged(L"File already exists"));
    EXPECT_TRUE(logged(L"Download done"));
}

TEST_F(DownloadTest, ATargetFetchedInThisRunIsNotAskedForAgain) {
    ASSERT_EQ(download()->getState(), TaskState::Done);
    auto again = download();
    EXPECT_EQ(again->getState(), TaskState::Done);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(logged(L"File already exists"));
}

TEST_F(DownloadTest, RevalidatesOncePerRunWithTheStoredValidators) {
    struct Case {
        std::string meta;
        const char* header;
        std::string value;
    };
    // Validators as they may be stored: both lines; an empty date line with CRLF endings, where
    // the ETag is still sent; and an empty ETag, which falls back to If-Modified-Since with the
    // date.
    const Case cases[] = {
        {metaOf(servedDate(), servedETag()), "If-None-Match", servedETag()},
        {"\r\n" + servedETag() + "\r\n", "If-None-Match", servedETag()},
        {metaOf(servedDate(), ""), "If-Modified-Since", servedDate()},
    };
    for (const Case& c : cases) {
        writeFile(target, "the copy we have");
        writeEarlierMeta(c.meta);
        const size_t before = server.requests().size();
        auto task = download();
        ASSERT_EQ(task->getState(), TaskState::Done) << c.meta;
        EXPECT_EQ(task->getResponseCode(), 304) << c.meta;
        EXPECT_EQ(server.requests().at(before).header(c.header), c.value) << c.meta;
        EXPECT_EQ(readFile(target), "the copy we have") << c.meta;
        EXPECT_GT(fs::last_write_time(meta), programStartTime) << "confirmed in this run: " << c.meta;
        EXPECT_EQ(readFile(meta), c.meta);
        EXPECT_TRUE(fs::exists(part) && fs::file_size(part) == 0) << c.meta;
        // The meta time refreshed by the 304 lets this second download answer from the local copy
        // without a request.
        download();
        EXPECT_EQ(server.requests().size(), before + 1) << "fresh after the 304: " << c.meta;
    }
}

TEST_F(DownloadTest, ReplacesATargetThatChangedOnTheServer) {
    writeFile(target, "old");
    writeEarlierMeta(metaOf("Mon, 01 Jan 2024 00:00:00 GMT", "\"old\""));
    auto task = download();
    ASSERT_EQ(task->getState(), TaskState::Done);
    // The stale ETag is sent, and the 200 answer replaces both the target and the meta.
    EXPECT_EQ(server.requests().at(0).header("If-None-Match"), "\"old\"");
    EXPECT_TRUE(readFile(target) == content);
    EXPECT_EQ(readFile(meta), metaOf(servedDate(), servedETag()));
}

TEST_F(DownloadTest, AsksWithoutConditionWhenForcedOrWhenTheMetaIsFromTheFuture) {
    for (bool force : {true, false}) {
        writeFile(target, "old");
        writeFile(meta, metaOf(servedDate(), servedETag()));
        // Forced with a meta written now, or unforced with a meta dated an hour ahead: both must
        // ask without validators.
        fs::last_write_time(meta, force ? std::time(nullptr) : std::time(nullptr) + 3600);
        const size_t before = server.requests().size();
        auto task = download(force);
        ASSERT_EQ(task->getState(), TaskState::Done) << force;
        ASSERT_EQ(server.requests().size(), before + 1) << force;
        EXPECT_EQ(server.requests().back().header("If-None-Match"), std::nullopt) << force;
        EXPECT_EQ(server.requests().back().header("If-Modified-Since"), std::nullopt) << force;
        EXPECT_TRUE(readFile(target) == content) << force;
    }
    EXPECT_TRUE(logged(L"lastModified:  eTag: \n")) << "a forced download shows empty validators";
}

TEST_F(DownloadTest, SendsTheCreatorsHeadersInUtf8) {
    auto task = download(false, {{L"X-Name", L"Gr\u00fc\u00dfe"}});
    ASSERT_EQ(task->getState(), TaskState::Done);
    // The literal is split because "\x9fe" would read the e as another hex digit.
    EXPECT_EQ(server.requests().at(0).header("X-Name"), "Gr\xc3\xbc\xc3\x9f"
                                                        "e");
}

TEST_F(DownloadTest, KeepsTheOldMetaWhenTheAnswerLacksAValidator) {
    // The reply carries an ETag but no Last-Modified, so the body is taken while the old meta
    // stays.
    server.handle("files/data.bin", HttpReply{200, "new body", "text/plain", {{"ETag", "\"only\""}}});
    writeFile(target, "old");
    writeEarlierMeta(metaOf("Mon, 01 Jan 2024 00:00:00 GMT", "\"old\""));
    auto task = download();
    ASSERT_EQ(task->getState(), TaskState::Done);
    EXPECT_EQ(readFile(target), "new body");
    EXPECT_EQ(readFile(meta), metaOf("Mon, 01 Jan 2024 00:00:00 GMT", "\"old\""));
    EXPECT_TRUE(logged(L"Could not fetch meta data for " + fromUtf8(target.string())));
}

TEST_F(DownloadTest, MovesATargetThatCannotBeRemovedAside) {
    writeFile(target / "inside.txt", "a folder in the way");
    // The target is a non-empty folder and ".old0" is already taken; the folder must end up in
    // ".old2" while ".old0" keeps its content.
    writeFile(target.string() + ".old0/inside.txt", "an earlier one");
    auto task = download();
    ASSERT_EQ(task->getState(), TaskState::Done);
    EXPECT_TRUE(readFile(target) == content);
    EXPECT_EQ(readFile(target.string() + ".old0/inside.txt"), "an earlier one");
    EXPECT_EQ(readFile(target.string() + ".old2/inside.txt"), "a folder in the way");
}

TEST_F(DownloadTest, FailuresLeaveTheTargetAndItsMetaAsTheyWere) {
    // A 404 answer makes the task fail without touching the target or meta, and the part file
    // stays empty.
    server.script({.status = 404});
    writeFile(target, "old");
    writeEarlierMeta(metaOf("Mon, 01 Jan 2024 00:00:00 GMT", "\"old\""));
    auto task = download();
    EXPECT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(readFile(meta), metaOf("Mon, 01 Jan 2024 00:00:00 GMT", "\"old\""));
    EXPECT_EQ(readFile(part), "") << "the error page never reaches the part file";
}

TEST_F(DownloadTest, BrokenTransfersEndInAByteIdenticalFile) {
    // Faults the server applies in turn: a connection dropped after 100000 bytes; several drops
    // followed by a 503; a drop followed by an answer that ignores Range; and five 503s in a row.
    // Every script must still end in the full content.
    const std::vector<std::vector<HttpFault>> scripts = {
        {{.dropAfter = 100000}},
        {{.dropAfter = 100000}, {.dropAfter = 50000}, {.status = 503}},
        {{.dropAfter = 100000}, {.ignoreRange = true}},
        {{.count = 5, .status = 503}},
    };
    for (size_t i = 0; i < scripts.size(); ++i) {
        // Target and meta are removed so that each script begins as a first download.
        fs::remove(target);
        fs::remove(meta);
        for (const HttpFault& fault : scripts[i])
            server.script(fault);
        auto task = download();
        ASSERT_EQ(task->getState(), TaskState::Done) << "script " << i;
        EXPECT_TRUE(readFile(target) == content) << "script " << i;
        EXPECT_EQ(readFile(meta), metaOf(servedDate(), servedETag())) << "script " << i;
    }
}

TEST_F(DownloadTest, ANotModifiedAnswerWithoutALocalFileFails) {
    // A 304 with nothing local to keep must fail rather than leave an empty target behind.
    server.handle("files/data.bin", HttpReply{304, ""});
    auto task = download();
    EXPECT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(task->getError().infos.at(0).second, L"Network error");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(DownloadTest, CancelKeepsWhatWasReceivedInThePartFile) {
    writeFile(target, "old");
    writeEarlierMeta(metaOf("Mon, 01 Jan 2024 00:00:00 GMT", "\"old\""));
    // At 40000 bytes per second the 300000 bytes take about seven and a half seconds, which leaves
    // time to cancel in mid-transfer.
    server.script({.bytesPerSecond = 40000});
    auto task = boost::make_shared<DownloadTask>(fromUtf8(server.baseUrl() + "files/data.bin"), target, HeaderMap{},
                                                 false, httpUserAgent());
    std::thread runner([&] { task->runUntilDone(); });
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Waits, for at most 30 seconds, until the first bytes arrive, then cancels from this thread
    // while the runner is still working.
    while (task->getProgress() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    task->cancel();
    runner.join();
    EXPECT_EQ(task->getState(), TaskState::Cancelled);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(readFile(meta), metaOf("Mon, 01 Jan 2024 00:00:00 GMT", "\"old\""));
    const std::string received = readFile(part);
    EXPECT_GT(received.size(), 0u);
    EXPECT_LT(received.size(), content.size());
    // Whatever was received is an exact prefix of the content.
    EXPECT_TRUE(received == content.substr(0, received.size()));
}

TEST_F(DownloadTest, FailsWhenThePartFileCannotBeOpened) {
    // A folder at the part path makes opening it fail before any request is made.
    fs::create_directories(part);
    auto task = download();
    EXPECT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(task->getError().infos.at(0).second, L"Unable to open file for writing: " + fromUtf8(part.string()));
    EXPECT_TRUE(logged(L"DownloadTask - "));
    EXPECT_TRUE(server.requests().empty());
}
