#pragma once

#include <boost/filesystem/path.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace testsupport {

// Paths are given as they follow the base address, without the leading "/": "files/releases/index.json".

struct HttpReply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers; // sent as given ("Location", "Content-Range", ...)
};

// Shapes the next `count` answers (to `path` only, when given). Faults are consumed in the
// order they were scripted; the body faults apply to files and handler replies alike.
struct HttpFault {
    std::string path;
    int count = 1;
    int status = 0;                  // answer with this status and a short text instead
    std::optional<size_t> dropAfter; // close the connection after this many body bytes
    size_t bytesPerSecond = 0;       // send the body slowly, in small pieces
    bool ignoreRange = false;        // answer a "Range" request with 200 and the whole file
    size_t lengthShortBy = 0;        // announce a "Content-Length" this much below the bytes sent
};

struct LoggedRequest {
    std::string method;
    std::string path;
    std::string query; // as sent, without the "?"
    std::vector<std::pair<std::string, std::string>> headers;
    int status = 0; // the status answered

    std::optional<std::string> header(const std::string& name) const; // first value, name in any case
};

// An HTTP server on 127.0.0.1 at a free port, listening from construction to destruction.
// It serves the files of a folder with "ETag" and "Last-Modified" validators, answers
// "If-None-Match" / "If-Modified-Since" with 304 and a single "Range: bytes=N-[M]" with 206
// (416 past the end), runs custom handlers for given paths, follows scripted faults and logs
// every request. Each connection carries one request. Every member may be called from any thread.
class HttpServer {
public:
    using Handler = std::function<HttpReply(const LoggedRequest&)>;

    explicit HttpServer(boost::filesystem::path folder = {});
    ~HttpServer(); // ends bodies in progress, slow ones included, and stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return portNumber; }
    std::string baseUrl() const; // "http://127.0.0.1:PORT/"

    void handle(const std::string& path, Handler handler);
    void handle(const std::string& path, HttpReply reply);
    void script(HttpFault fault);

    std::vector<LoggedRequest> requests() const;

private:
    struct Body;

    void answer(const httplib::Request& request, httplib::Response& response);
    LoggedRequest describe(const httplib::Request& request) const;
    HttpFault takeFault(const std::string& path);
    Body serveFile(const LoggedRequest& request, const HttpFault& fault, httplib::Response& response) const;
    void send(std::shared_ptr<Body> body, const HttpFault& fault, const std::string& contentType,
              httplib::Response& response);
    bool pause(std::chrono::microseconds duration);

    boost::filesystem::path folder;
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    int portNumber = 0;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, Handler> handlers;
    std::vector<HttpFault> faults;
    std::vector<LoggedRequest> log;
};

} // namespace testsupport
