/*
 * Runs HTTPRequestTask against a local test server that serves a temporary folder holding a
 * 100,000-byte pattern file. Tests script server behaviour such as error statuses, broken-off
 * bodies, ignored ranges, short lengths or throttling, then run the task to its end. They check
 * its state, body, response code, headers, error details and the log lines written since SetUp. A
 * global gtest environment brackets all tests with libcurl's global init and cleanup. The cases
 * cover retries of server and library errors, immediate failure on client errors, 304, redirects,
 * resumption with Range and the checks on Content-Range, length limits, and cancellation from
 * another thread.
 */
#include "support/errorinfo.h"
#include "support/httpserver.h"
#include "support/tempdir.h"
#include "system/httprequesttask.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <chrono>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <thread>

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// The shared runtime sets libcurl up for the whole program; this test program does it around all its tests.
class CurlEnvironment : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_OK); }
    void TearDown() override { curl_global_cleanup(); }
};
// Registered during static initialization; gtest takes ownership of the environment and runs its
// SetUp before the first test.
testing::Environment* const curlEnvironment = testing::AddGlobalTestEnvironment(new CurlEnvironment);

// Byte i is i*7 mod 251, so the pattern repeats only every 251 bytes. For example, byte 2 is 14
// and byte 40 is 280 % 251 = 29. A body shifted or cut at an offset like 500 or 1000, which are
// not multiples of 251, therefore no longer matches.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

class HttpRequestTest : public testing::Test {
protected:
    void SetUp() override {
        writeFile(dir / "files/data.bin", content);
        // Marks where this test's log output begins, for newLog and countInLog.
        logStart = readLog().size();
    }

    URL address(const std::string& path) const { return fromUtf8(server.baseUrl() + path); }

    // runUntilDone is called on the calling thread, so the returned task has already ended.
    // Passing no agent means no User-Agent header is sent.
    ptr<HTTPRequestTask> fetch(const std::string& path, std::optional<std::wstring> agent = httpUserAgent()) {
        auto task = boost::make_shared<HTTPRequestTask>(address(path), agent);
        task->runUntilDone();
        return task;
    }

    std::wstring newLog() const { return readLog().substr(logStart); }

    size_t countInLog(const std::wstring& text) const {
        const std::wstring log = newLog();
        size_t count = 0;
        // Searching again from at + 1 also counts overlapping occurrences.
        for (size_t at = log.find(text); at != std::wstring::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

    TempDir dir;
    const std::string content = pattern(100000);
    HttpServer server{dir.path()};
    size_t logStart = 0;
};

} // namespace

TEST_F(HttpRequestTest, FetchesTheBodyWithTheGivenUserAgent) {
    // The test program is no application bundle, so its version reads as 0.0.0.
    EXPECT_EQ(httpUserAgent(), L"Qvd Installer/0.0.0");
    // One run with the default agent and one with none. With none, the server must see no
    // User-Agent header at all.
    for (const auto& agent : {std::optional<std::wstring>(httpUserAgent()), std::optional<std::wstring>()}) {
        auto task = fetch("files/data.bin", agent);
        EXPECT_EQ(task->getState(), TaskState::Done);
        EXPECT_TRUE(task->getResponse() == content);
        EXPECT_EQ(task->getResponseCode(), 200);
        EXPECT_FLOAT_EQ(task->getProgress(), 1.0f);
        auto sent = server.requests().back().header("User-Agent");
        EXPECT_EQ(sent, agent ? std::optional(toUtf8(*agent)) : std::nullopt);
    }
    // Each of the two fetches logs its URL and its response code once.
    EXPECT_EQ(countInLog(L"HTTP request: " + address("files/data.bin")), 2u);
    EXPECT_EQ(countInLog(L"Response code: 200"), 2u);
}

TEST_F(HttpRequestTest, RetriesServerErrorsAndKeepsOnlyTheGoodBody) {
    // Five 503 answers and then the real file take six requests. Each failure is logged as attempt
    // n of 5, and only the sixth body is kept.
    server.script({.count = 5, .status = 503});
    auto task = fetch("files/data.bin");
    EXPECT_EQ(task->getState(), TaskState::Done);
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_TRUE(task->getResponse() == content) << "the error pages' bodies stay out of the response";
    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_EQ(countInLog(L"HTTP error code: 503\n (attempt " + std::to_wstring(attempt) + L"/5)"), 1u) << attempt;
}

TEST_F(HttpRequestTest, FailsAfterSixAttempts) {
    // Six 503 answers use up all retries: six requests, five attempt lines, and no line for a
    // sixth attempt.
    server.script({.count = 6, .status = 503});
    auto task = fetch("files/data.bin");
    EXPECT_EQ(task->getState(), TaskState::Failed);
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_EQ(infoOf(task->getError(), L"Message"), L"Network error");
    EXPECT_EQ(infoOf(task->getError(), L"HTTP error code"), L"503");
    EXPECT_EQ(countInLog(L"(attempt "), 5u);
    EXPECT_EQ(countInLog(L"(attempt 6/"), 0u);
}

TEST_F(HttpRequestTest, FailsAtOnceOnClientErrors) {
    // 404 and 403 each fail after a single request with no retry log. The body keeps the server's
    // error text.
    server.script({.path = "files/data.bin", .status = 403});
    for (auto [path, code] : {std::pair{"files/none.bin", L"404"}, std::pair{"files/data.bin", L"403"}}) {
        auto task = fetch(path);
        EXPECT_EQ(task->getState(), TaskState::Failed) << path;
        EXPECT_EQ(infoOf(task->getError(), L"Message"), L"Network error") << path;
        EXPECT_EQ(infoOf(task->getError(), L"HTTP error code"), code) << path;
        EXPECT_EQ(task->getResponse(), path == std::string("files/none.bin") ? "Not found\n" : "Scripted failure\n")
            << "the server's reason stays readable";
    }
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(countInLog(L"(attempt "), 0u);
}

TEST_F(HttpRequestTest, LibraryErrorsAreRetriedAndDescribed) {
    // Nothing listens on port 1, so every attempt gets a connection error. That error is retried
    // five times like a server error, and the final error carries libcurl's code and its message
    // text.
    const URL closedPort = L"http://127.0.0.1:1/";
    auto task = boost::make_shared<HTTPRequestTask>(closedPort, std::nullopt);
    task->runUntilDone();
    EXPECT_EQ(task->getState(), TaskState::Failed);
    const Error& error = task->getError();
    ASSERT_EQ(error.infos.size(), 2u);
    EXPECT_EQ(error.infos[0].first, L"CURL error: ");
    EXPECT_EQ(error.infos[0].second, std::to_wstring(CURLE_COULDNT_CONNECT));
    EXPECT_EQ(error.infos[1].first, L"message from buffer");
    EXPECT_FALSE(error.infos[1].second.empty());
    EXPECT_EQ(countInLog(L"(attempt "), 5u);
}

TEST_F(HttpRequestTest, NotModifiedIsDoneWithoutABody) {
    // A 304 with an empty body counts as success with an empty response.
    server.handle("files/data.bin", HttpReply{304, ""});
    auto task = fetch("files/data.bin");
    EXPECT_EQ(task->getState(), TaskState::Done);
    EXPECT_EQ(task->getResponseCode(), 304);
    EXPECT_EQ(task->getResponse(), "");
}

TEST_F(HttpRequestTest, FollowsRedirectsAndReadsTheFinalHeaders) {
    // The 302 carries an extra header. Its absence after the redirect shows the headers are read
    // from the final 200 answer.
    server.handle("old/data.bin",
                  HttpReply{302, "moved", "text/plain", {{"Location", "/files/data.bin"}, {"X-Hop", "1"}}});
    auto task = fetch("old/data.bin");
    EXPECT_EQ(task->getState(), TaskState::Done);
    EXPECT_TRUE(task->getResponse() == content);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(task->getResponseHeader(L"ETag").has_value());
    EXPECT_EQ(task->getResponseHeader(L"X-Hop"), std::nullopt) << "headers come from the final answer";
}

TEST_F(HttpRequestTest, ResumesABodyThatBrokeOff) {
    // The first answer breaks off after 1000 bytes and the second after 5000 more. The resumed
    // requests therefore ask for bytes=1000- and then bytes=6000-.
    server.script({.dropAfter = 1000});
    server.script({.dropAfter = 5000});
    auto task = fetch("files/data.bin");
    EXPECT_EQ(task->getState(), TaskState::Done);
    EXPECT_TRUE(task->getResponse() == content);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Range"), std::nullopt);
    EXPECT_EQ(requests[1].header("Range"), "bytes=1000-");
    EXPECT_EQ(requests[2].header("Range"), "bytes=6000-");
}

TEST_F(HttpRequestTest, StartsOverWhenAResumeIsAnsweredInFull) {
    server.script({.dropAfter = 1000});
    // The resumed request is answered with a full 200. The task must drop the 1000 bytes it had
    // instead of appending, or the body would be too long.
    server.script({.ignoreRange = true});
    auto task = fetch("files/data.bin");
    EXPECT_EQ(task->getState(), TaskState::Done);
    EXPECT_EQ(server.requests().at(1).status, 200);
    EXPECT_EQ(task->getResponse().size(), content.size());
    EXPECT_TRUE(task->getResponse() == content);
}

TEST_F(HttpRequestTest, ChecksTheContentRangeOfAResumedBody) {
    // The first answer is complete (200, 1000 bytes) but breaks off after 500; the resumed attempt
    // gets a 206 with the case's "Content-Range" and body.
    const std::string whole = pattern(1000);
    struct Case {
        const char* contentRange; // nullptr: none
        std::string body;
        std::wstring message; // empty: done
        std::wstring cause;
    };
    const std::wstring url = address("part.bin");
    const Case cases[] = {
        {"bytes 500-999/1000", whole.substr(500), L"", L""},
        {"  bytes 500-999/*  ", whole.substr(500), L"", L""},
        {"bytes 500-999/2000", whole.substr(500), L"Network error",
         L"Mismatching content size in Content-Range (1000/2000)"},
        {"bytes 600-999/1000", whole.substr(600), L"Network error", L"Missing content in partial request (500-600)"},
        {"bytes 400-999/1000", whole.substr(400), L"Network error",
         L"Overlapping content in partial request (500-400)"},
        {nullptr, whole.substr(500), L"Network error. Could not parse response header", L""},
        {"items 500-999/1000", whole.substr(500), L"Network error",
         L"Could not parse unit in Content-Range 'items 500-999/1000'"},
        {"bytes", whole.substr(500), L"Network error", L"Could not find size in Content-Range ''"},
        {"bytes 500-999", whole.substr(500), L"Network error", L"Could not find size in Content-Range '500-999'"},
        {"bytes 500-999/many", whole.substr(500), L"Network error",
         L"Could not parse size in Content-Range '500-999/many'"},
        {"bytes 500/1000", whole.substr(500), L"Network error", L"Could not parse range in Content-Range '500/1000'"},
        {"bytes 5/3-4", whole.substr(500), L"Network error", L"Could not parse range in Content-Range '5/3-4'"},
        {"bytes x-999/1000", whole.substr(500), L"Network error",
         L"Could not parse range start in Content-Range 'x-999/1000'"},
        {"bytes 500-y/1000", whole.substr(500), L"Network error",
         L"Could not parse range end in Content-Range '500-y/1000'"},
        {"bytes 500-799/1000", whole.substr(500, 300), L"Unable to download full request from: " + url, L""},
    };
    for (const Case& c : cases) {
        // The handler is replaced for each case. A request without Range gets the full 1000 bytes,
        // and the scripted drop cuts it at 500 so the resumed request arrives with a Range.
        server.handle("part.bin", [&](const LoggedRequest& request) {
            if (!request.header("Range"))
                return HttpReply{200, whole};
            HttpReply reply{206, c.body};
            if (c.contentRange)
                reply.headers = {{"Content-Range", c.contentRange}};
            return reply;
        });
        server.script({.path = "part.bin", .dropAfter = 500});
        // Cases that fail stop at the Content-Range check; the last case ends with a body still
        // short by 200 bytes.
        auto task = fetch("part.bin");
        const std::string label = c.contentRange ? c.contentRange : "(none)";
        if (c.message.empty()) {
            EXPECT_EQ(task->getState(), TaskState::Done) << label;
            EXPECT_TRUE(task->getResponse() == whole) << label;
            continue;
        }
        EXPECT_EQ(task->getState(), TaskState::Failed) << label;
        EXPECT_EQ(infoOf(task->getError(), L"Message"), c.message) << label;
        const Error* cause = task->getError().cause.get();
        // A missing cause counts as an empty message, matching cases whose expected cause is
        // empty.
        EXPECT_EQ(cause ? infoOf(*cause, L"Message").value_or(L"") : L"", c.cause) << label;
    }
}

TEST_F(HttpRequestTest, TakesNoMoreBodyThanAnnounced) {
    // The server announces 100 bytes fewer than it sends; the task keeps exactly the announced
    // length and still reports Done.
    server.script({.lengthShortBy = 100});
    auto task = fetch("files/data.bin");
    EXPECT_EQ(task->getState(), TaskState::Done);
    EXPECT_TRUE(task->getResponse() == content.substr(0, content.size() - 100));
}

TEST_F(HttpRequestTest, CancelAbortsARunningTransfer) {
    // At 5000 bytes per second the transfer takes far longer than the test waits, so it is still
    // running when cancel is called.
    server.script({.bytesPerSecond = 5000}); // 20 s for the whole body
    auto task = boost::make_shared<HTTPRequestTask>(address("files/data.bin"), httpUserAgent());
    std::thread runner([&] { task->runUntilDone(); });
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Cancel is sent only after the first bytes have arrived, so it hits a running transfer. The
    // wait gives up after 30 s.
    while (task->getProgress() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto cancelledAt = Clock::now();
    task->cancel();
    runner.join();
    EXPECT_EQ(task->getState(), TaskState::Cancelled);
    EXPECT_LT(Clock::now() - cancelledAt, std::chrono::seconds(10)) << "the next progress report aborts";
    // The abort is not retried: one request, one attempt line, and a partial body.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(countInLog(L"(attempt 1/5)"), 1u);
    EXPECT_LT(task->getResponse().size(), content.size());
}
