/*
 * Tests the support HTTP server against a 10000-byte file. The cases cover validators and 304
 * answers, byte ranges, 404 for missing or escaping paths, handlers, scripted faults (status,
 * dropped connection, slow body, ignored range, short length), the request log and a prompt stop.
 * The httplib client handles normal exchanges, and RawConnection reads raw bytes where the client
 * would hide what the server sent.
 */
#include "support/httpserver.h"
#include "support/tempdir.h"

#include <arpa/inet.h>
#include <boost/filesystem/operations.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

constexpr time_t fileTime = 1700000000;
const char* const fileDate = "Tue, 14 Nov 2023 22:13:20 GMT";

// Byte i is i*7 mod 251, so byte 40 is 29. Because 7 and 251 share no factor, a range shifted by
// any amount short of 251 bytes gives different bytes.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

// A plain socket shows what httplib's client would hide: the exact head and every body byte.
class RawConnection {
public:
    explicit RawConnection(int port) : fd(socket(AF_INET, SOCK_STREAM, 0)) {
        // The 30 s receive timeout makes a read on a stalled server fail instead of hanging; a
        // failed read ends the read loops.
        timeval timeout{30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    ~RawConnection() { close(fd); }

    void get(const std::string& target, const std::string& headers = "") {
        // The empty line after the extra headers ends the request, so each extra header must
        // already end in CRLF.
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
        ASSERT_EQ(write(fd, request.data(), request.size()), ssize_t(request.size()));
    }

    // Reads until the head is complete; the body bytes read so far stay in `received`.
    std::string readHead() {
        while (received.find("\r\n\r\n") == std::string::npos && readSome()) {
        }
        auto end = received.find("\r\n\r\n");
        std::string head = received.substr(0, end + 4);
        received.erase(0, end + 4);
        return head;
    }

    std::string readBodyToEnd() {
        // Returns only when the server closes the connection, a read fails or the timeout passes.
        while (readSome()) {
        }
        return received;
    }

private:
    bool readSome() {
        char buffer[65536];
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0)
            received.append(buffer, size_t(count));
        return count > 0;
    }

    int fd;
    std::string received;
};

class HttpServerTest : public ::testing::Test {
protected:
    // Fixing the modification time makes Last-Modified equal fileDate, the HTTP form of fileTime,
    // which the conditional cases compare against.
    void SetUp() override {
        writeFile(dir / "files/data.bin", content);
        boost::filesystem::last_write_time(dir / "files/data.bin", fileTime);
    }

    std::string eTag() {
        auto result = client.Get("/files/data.bin");
        return result ? result->get_header_value("ETag") : "";
    }

    // Members are initialised in declaration order: the folder exists before the server is given
    // it, and the client takes the server's port.
    TempDir dir;
    const std::string content = pattern(10000);
    HttpServer server{dir.path()};
    httplib::Client client{"127.0.0.1", server.port()};
};

} // namespace

TEST_F(HttpServerTest, ServesFilesWithValidators) {
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(server.port()) + "/");
    auto result = client.Get("/files/data.bin");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, content);
    EXPECT_EQ(result->get_header_value("Content-Length"), "10000");
    EXPECT_EQ(result->get_header_value("Last-Modified"), fileDate);
    EXPECT_EQ(result->get_header_value("Accept-Ranges"), "bytes");
    const std::string tag = result->get_header_value("ETag");
    EXPECT_TRUE(tag.size() > 2 && tag.front() == '"' && tag.back() == '"') << tag;

    // Only the time moves, by one second, while the content stays the same, so the new tag shows
    // that the time feeds into it.
    boost::filesystem::last_write_time(dir / "files/data.bin", fileTime + 1);
    EXPECT_NE(eTag(), tag) << "a changed file gets a new entity tag";
}

TEST_F(HttpServerTest, AnswersConditionalRequestsWith304) {
    const std::string tag = eTag();
    struct Case {
        const char* name;
        std::string value;
        int status;
    };
    // If-None-Match matches an exact tag, a weak tag, a member of a list or *. If-Modified-Since
    // gives 304 for fileDate or later, and 200 for one second earlier or an unparsable date.
    const Case cases[] = {
        {"If-None-Match", tag, 304},
        {"If-None-Match", "W/" + tag, 304},
        {"If-None-Match", "\"other\", " + tag, 304},
        {"If-None-Match", "*", 304},
        {"If-None-Match", "\"other\"", 200},
        {"If-Modified-Since", fileDate, 304},
        {"If-Modified-Since", "Wed, 15 Nov 2023 08:00:00 GMT", 304},
        {"If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT", 200},
        {"If-Modified-Since", "yesterday", 200},
    };
    for (const Case& c : cases) {
        auto result = client.Get("/files/data.bin", {{c.name, c.value}});
        ASSERT_TRUE(result) << c.name << ": " << c.value;
        EXPECT_EQ(result->status, c.status) << c.name << ": " << c.value;
        EXPECT_EQ(result->body, c.status == 304 ? "" : content) << c.name << ": " << c.value;
        EXPECT_EQ(result->get_header_value("ETag"), tag) << c.name << ": " << c.value;
    }

    // When both headers are present the tag decides: a mismatch gives 200 even though the date
    // alone would give 304.
    auto result = client.Get("/files/data.bin", {{"If-None-Match", "\"other\""}, {"If-Modified-Since", fileDate}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << "a tag that does not match outweighs the date";
}

TEST_F(HttpServerTest, AnswersByteRangesWith206And416) {
    struct Case {
        const char* range;
        int status;
        const char* contentRange;
        std::string body;
    };
    const Case cases[] = {
        {"bytes=1000-", 206, "bytes 1000-9999/10000", content.substr(1000)},
        {"bytes=0-", 206, "bytes 0-9999/10000", content},
        {"bytes=9999-", 206, "bytes 9999-9999/10000", content.substr(9999)},
        {"bytes=10-19", 206, "bytes 10-19/10000", content.substr(10, 10)},
        {"bytes=9990-20000", 206, "bytes 9990-9999/10000", content.substr(9990)},
        {"bytes=10000-", 416, "bytes */10000", ""},
    };
    for (const Case& c : cases) {
        auto result = client.Get("/files/data.bin", {{"Range", c.range}});
        ASSERT_TRUE(result) << c.range;
        EXPECT_EQ(result->status, c.status) << c.range;
        EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange) << c.range;
        EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(c.body.size())) << c.range;
        // EXPECT_TRUE on == keeps a failure from printing 10000 binary bytes.
        EXPECT_TRUE(result->body == c.body) << c.range;
    }
}

TEST_F(HttpServerTest, AnswersMissingFilesFoldersAndEscapesWith404) {
    writeFile(dir / "secret.txt", "secret");
    // Raw requests send each target exactly as written, dot segments included. A missing file, a
    // folder, and plain or percent-encoded escapes above files all get 404.
    for (const char* target : {"/files/none.bin", "/files", "/files/../secret.txt", "/files/%2e%2e/secret.txt"}) {
        RawConnection connection(server.port());
        connection.get(target);
        EXPECT_TRUE(connection.readHead().starts_with("HTTP/1.1 404 ")) << target;
    }
    // A server made without a folder answers 404 as well.
    HttpServer empty;
    httplib::Client emptyClient("127.0.0.1", empty.port());
    auto result = emptyClient.Get("/files/data.bin");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 404);
}

TEST_F(HttpServerTest, RunsHandlersForTheirPaths) {
    // A handler is either a fixed reply or a function of the logged request; the second is
    // registered on a path where a file also exists.
    server.handle("api/login", HttpReply{201, "{\"ok\":1}", "application/json", {{"X-Session", "s1"}}});
    server.handle("files/data.bin", [](const LoggedRequest& request) { return HttpReply{200, request.query}; });

    auto login = client.Get("/api/login");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 201);
    EXPECT_EQ(login->body, "{\"ok\":1}");
    EXPECT_EQ(login->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(login->get_header_value("X-Session"), "s1");

    auto echo = client.Get("/files/data.bin?user=a%20b&id=7");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->body, "user=a%20b&id=7") << "a handler comes before a file of the same path";
}

TEST_F(HttpServerTest, ScriptedStatusAnswersTheNextRequests) {
    writeFile(dir / "files/other.bin", "other");
    // In the expected sequence, the first two requests take the two-count script whatever their
    // path. After that, data.bin is served normally, other.bin meets its own script once, and a
    // second other.bin is served normally.
    server.script({.count = 2, .status = 503});
    server.script({.path = "files/other.bin", .status = 500});
    const std::pair<const char*, int> expected[] = {
        {"/files/data.bin", 503},  {"/files/other.bin", 503}, {"/files/data.bin", 200},
        {"/files/other.bin", 500}, {"/files/other.bin", 200},
    };
    for (const auto& [path, status] : expected) {
        auto result = client.Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, status) << path;
    }
}

TEST_F(HttpServerTest, DropsTheConnectionAfterScriptedBodyBytes) {
    // The head announces all 10000 bytes but the connection closes after 1000, which only a raw
    // read can show.
    server.script({.dropAfter = 1000});
    RawConnection dropped(server.port());
    dropped.get("/files/data.bin");
    EXPECT_NE(dropped.readHead().find("Content-Length: 10000\r\n"), std::string::npos);
    EXPECT_TRUE(dropped.readBodyToEnd() == content.substr(0, 1000));

    RawConnection resumed(server.port());
    // The second connection gets a full 206, so the drop affected only one response.
    resumed.get("/files/data.bin", "Range: bytes=1000-\r\n");
    EXPECT_TRUE(resumed.readHead().starts_with("HTTP/1.1 206 "));
    EXPECT_TRUE(resumed.readBodyToEnd() == content.substr(1000));
}

TEST_F(HttpServerTest, SendsASlowBodyAtTheScriptedRate) {
    server.script({.bytesPerSecond = 20000});
    auto start = Clock::now();
    auto result = client.Get("/files/data.bin");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->body == content);
    // 10000 bytes at 20000 bytes per second take half a second; 450 ms leaves room for timer
    // slack.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(450));
}

TEST_F(HttpServerTest, AnswersARangeWithTheWholeFileWhenScripted) {
    server.script({.ignoreRange = true});
    auto result = client.Get("/files/data.bin", {{"Range", "bytes=1000-"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_FALSE(result->has_header("Content-Range"));
    EXPECT_TRUE(result->body == content);
}

TEST_F(HttpServerTest, SendsMoreBodyThanAnnouncedWhenScripted) {
    // The server announces 9990 bytes but sends all 10000; reading until the close counts the 10
    // extra bytes.
    server.script({.lengthShortBy = 10});
    RawConnection connection(server.port());
    connection.get("/files/data.bin");
    EXPECT_NE(connection.readHead().find("Content-Length: 9990\r\n"), std::string::npos);
    EXPECT_TRUE(connection.readBodyToEnd() == content);
}

TEST_F(HttpServerTest, LogsEveryRequestBeforeAnswering) {
    server.script({.path = "files/gone.bin", .status = 503});
    client.Get("/files/data.bin?x=1&y=%C3%A9", {{"X-Probe", "yes"}});
    client.Get("/files/data.bin", {{"Range", "bytes=5-"}});
    client.Get("/files/gone.bin");
    client.Get("/files/gone.bin");

    // The log keeps the query undecoded, looks headers up regardless of case, and leaves out
    // headers the request did not send as well as httplib's internal entries.
    auto log = server.requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "files/data.bin");
    EXPECT_EQ(log[0].query, "x=1&y=%C3%A9");
    EXPECT_EQ(log[0].header("x-probe"), "yes");
    EXPECT_EQ(log[0].header("Range"), std::nullopt);
    EXPECT_EQ(log[0].header("REMOTE_ADDR"), std::nullopt) << "httplib's own entries are no request headers";
    EXPECT_EQ(log[1].header("Range"), "bytes=5-");
    // Statuses are logged as answered: 206 for the range, 503 for the scripted first gone.bin, and
    // 404 for the second, since no such file exists.
    const int statuses[] = {200, 206, 503, 404};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(log[i].status, statuses[i]) << i;
}

TEST_F(HttpServerTest, StopsPromptlyWhileASlowBodyIsSent) {
    // A server on the heap lets the test time its destruction while a body is in transfer.
    auto slow = std::make_unique<HttpServer>(dir.path());
    // At 100 bytes per second the body would take 100 s, so stopping within 5 s must cut the
    // transfer short.
    slow->script({.bytesPerSecond = 100});
    RawConnection connection(slow->port());
    connection.get("/files/data.bin");
    EXPECT_TRUE(connection.readHead().starts_with("HTTP/1.1 200 "));

    auto start = Clock::now();
    slow.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_LT(connection.readBodyToEnd().size(), content.size());
}
