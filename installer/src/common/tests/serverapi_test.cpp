/*
 * Checks the account server client against the shared test site: how text is percent-encoded for
 * queries, which path and query each request sends, and how replies fill or fail the returned
 * futures. Each call returns a task at once, and waitFor pumps the main loop until it ends. A
 * future keeps its HTTP request in request, so a test can tell a failed request from a reply that
 * could not be read. The future's error carries Message, URL, and either the parser's Error text
 * or the request's error as cause.
 */
#include "common/serverapi.h"

#include "common/tests/makersite.h"
#include "support/errorinfo.h"
#include "support/httpserver.h"
#include "support/mainloop.h"
#include "support/tempdir.h"
#include "system/systempaths.h"
#include "trelm/parser.h"
#include "util/stringutil.h"
#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using testsupport::HttpFault;
using testsupport::HttpReply;
using testsupport::HttpServer;
using testsupport::infoOf;
using testsupport::LoggedRequest;

// The account server is the maker's web site, one for the whole test program; it is named in the data folder's
// "server.txt" before any test runs.
HttpServer* accountServer = nullptr;

class AccountServerEnvironment : public testing::Environment {
public:
    // Runs before any test and checks that the data folder's website URL is this server's base
    // URL, so every request goes to it.
    void SetUp() override {
        accountServer = &MakerSite::instance().server;
        ASSERT_EQ(getSystemPaths().websiteUrl, fromUtf8(accountServer->baseUrl()));
    }
    void TearDown() override { accountServer = nullptr; }
};
// Google Test takes ownership of the environment. The constant only makes the registration happen
// before the tests run.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new AccountServerEnvironment);

// An ASSERT inside a helper returns only from the helper, so after a timeout the calling test goes
// on.
void waitFor(const ptr<Task>& future) {
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return isFinished(future->getState()); }, std::chrono::seconds(30)));
}

const std::string sessionReply =
    R"({"session": {"id": "s-42", "users": [{"email": "ada@example.org", "name": "Ad\u00e9la"}]}})";

TEST(PercentEncode, KeepsUnreservedCharactersAndEncodesEveryOtherByteInLowerCase) {
    struct Case {
        std::wstring text;
        std::wstring encoded;
    };
    // Text is encoded as UTF-8 before its bytes are escaped, so é gives two bytes and the emoji
    // four. The case with the NUL shows the whole string is used, and the apostrophe is encoded
    // while the other marks are kept.
    for (const Case& c : std::initializer_list<Case>{{L"", L""},
                                                     {L"aZ09", L"aZ09"},
                                                     {L"!()*-._~", L"!()*-._~"},
                                                     {L"a b", L"a%20b"},
                                                     {L"'", L"%27"},
                                                     {L"+@/&=?#%", L"%2b%40%2f%26%3d%3f%23%25"},
                                                     {L"\u00e9", L"%c3%a9"},
                                                     {L"\U0001F600", L"%f0%9f%98%80"},
                                                     {std::wstring(1, L'\0') + L"\x7f", L"%00%7f"}})
        EXPECT_EQ(percentEncode(c.text), c.encoded) << toUtf8(c.text);
}

TEST(ServerApi, SendsEachRequestBelowDataWithItsQueryKeysInCallOrder) {
    for (const char* path : {"data/getSession", "data/claimInstall", "data/registerEmail"})
        accountServer->handle(path, HttpReply{200, sessionReply + R"(, "response": []})"});
    // The server is shared, so only the requests logged after this point belong to this test.
    const size_t before = accountServer->requests().size();

    ServerApi api;
    std::vector<ptr<Task>> futures{
        api.getSession(L"a b", L"", false),
        api.getSession(L"", L"partner 7", true),
        api.claimInstall(L"s-42", L"install/1"),
        api.registerEmail(L"s-42", L"ada+list@example.org"),
    };
    for (const ptr<Task>& future : futures)
        waitFor(future);

    // Keys keep call order, and values are percent-encoded. An empty session id is still sent, an
    // empty affiliate is left out, and quicksync appears only when asked for.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"data/getSession", "session_id=a%20b"},
        {"data/getSession", "session_id=&affiliate=partner%207&quicksync=true"},
        {"data/claimInstall", "session_id=s-42&install_id=install%2f1"},
        {"data/registerEmail", "session_id=s-42&email=ada%2blist%40example.org"},
    };
    const std::vector<LoggedRequest> log = accountServer->requests();
    ASSERT_EQ(log.size() - before, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const LoggedRequest& sent = log[before + i];
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(std::pair(sent.path, sent.query), expected[i]) << i;
        // Every request carries the program's user agent.
        EXPECT_EQ(sent.header("User-Agent"), toUtf8(httpUserAgent())) << i;
    }
}

TEST(ServerApi, SessionRepliesFillTheFutures) {
    accountServer->handle("data/getSession", HttpReply{200, sessionReply});
    accountServer->handle(
        "data/claimInstall",
        HttpReply{200, R"({"session": {"id": "s-43", "users": []}, "response": ["one", "tw\u00f6"]})"});
    ServerApi api;
    auto session = api.getSession(L"s-41", L"", false);
    auto claim = api.claimInstall(L"s-41", L"install-1");
    waitFor(session);
    waitFor(claim);

    ASSERT_EQ(session->getState(), TaskState::Done);
    EXPECT_EQ(session->session.id, L"s-42");
    ASSERT_EQ(session->session.users.size(), 1u);
    EXPECT_EQ(session->session.users[0].email, L"ada@example.org");
    EXPECT_EQ(session->session.users[0].name, L"Ad\u00e9la");
    ASSERT_EQ(claim->getState(), TaskState::Done);
    EXPECT_EQ(claim->session.id, L"s-43");
    EXPECT_EQ(claim->response, (std::vector<std::wstring>{L"one", L"tw\u00f6"}));
}

TEST(ServerApi, RepliesWithoutTheirPartsFailWithTheParserText) {
    struct Case {
        const char* path;
        std::string body;
    };
    // The cases are an empty object, a body that is not JSON, a session without an id, and a claim
    // reply without its response list.
    for (const Case& c : std::initializer_list<Case>{{"data/getSession", "{}"},
                                                     {"data/getSession", "not json"},
                                                     {"data/getSession", R"({"session": {"users": []}})"},
                                                     {"data/claimInstall", sessionReply}}) {
        accountServer->handle(c.path, HttpReply{200, c.body});
        ServerApi api;
        ptr<ApiRequestFuture> future = std::string(c.path) == "data/getSession"
                                           ? ptr<ApiRequestFuture>(api.getSession(L"s", L"", false))
                                           : ptr<ApiRequestFuture>(api.claimInstall(L"s", L"i"));
        waitFor(future);
        EXPECT_EQ(future->getState(), TaskState::Failed) << c.body;
        // The HTTP request itself succeeded, and only reading the reply failed.
        EXPECT_EQ(future->request->getState(), TaskState::Done) << c.body;
        const Error& error = future->getError();
        EXPECT_EQ(infoOf(error, L"Message"), L"Request failed.") << c.body;
        EXPECT_EQ(infoOf(error, L"URL"), future->request->getUrl()) << c.body;
        EXPECT_TRUE(infoOf(error, L"Error")) << c.body;
        // There is no cause, since the request had no error.
        EXPECT_EQ(error.cause, nullptr) << c.body;
    }
}

TEST(ServerApi, AFailedRequestFailsItsFutureWithTheRequestErrorAsCause) {
    // Six scripted 503 replies for this path.
    accountServer->script(HttpFault{.path = "data/getSession", .count = 6, .status = 503});
    ServerApi api;
    auto future = api.getSession(L"s", L"", false);
    waitFor(future);

    EXPECT_EQ(future->getState(), TaskState::Failed);
    EXPECT_EQ(future->request->getState(), TaskState::Failed);
    EXPECT_EQ(infoOf(future->getError(), L"Message"), L"Request failed.");
    // The URL includes the query, where the session id is the only key because the affiliate is
    // empty and quicksync is false.
    EXPECT_EQ(infoOf(future->getError(), L"URL"), fromUtf8(accountServer->baseUrl()) + L"data/getSession?session_id=s");
    // No parser text, since no reply was read.
    EXPECT_FALSE(infoOf(future->getError(), L"Error"));
    ASSERT_NE(future->getError().cause, nullptr);
    EXPECT_EQ(infoOf(*future->getError().cause, L"HTTP error code"), L"503");
}

TEST(ServerApi, AnActivationRequestIsDoneWhateverTheReplyAndARefusalKeepsTheServersErrorCode) {
    // A 200 reply is enough to finish the task, even one that is not JSON.
    accountServer->handle("data/registerEmail", HttpReply{200, "not json"});
    ServerApi api;
    auto accepted = api.registerEmail(L"s", L"ada@example.org");
    waitFor(accepted);
    EXPECT_EQ(accepted->getState(), TaskState::Done);

    // The 400 body is not JSON, yet trelm::parse reads its error_code from the response the
    // request keeps.
    accountServer->handle("data/registerEmail", HttpReply{400, "{error_code = unknown_email, 'detail': 'no user'}"});
    auto refused = api.registerEmail(L"s", L"nobody@example.org");
    waitFor(refused);
    EXPECT_EQ(refused->getState(), TaskState::Failed);
    EXPECT_EQ(infoOf(refused->getError(), L"Message"), L"Request failed.");
    Result<trelm::Node> reply = trelm::parse(refused->request->getResponse());
    ASSERT_FALSE(reply.isError());
    ASSERT_TRUE(reply.getValue().isObject());
    EXPECT_TRUE(reply.getValue()["error_code"].equals("unknown_email"));
}

} // namespace
