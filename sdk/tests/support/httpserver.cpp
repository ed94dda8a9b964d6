/*
 * Serves test HTTP traffic from one httplib listener thread. answer() handles every GET: it logs
 * the request, takes the next matching scripted fault, then picks in order a fault status, a
 * registered handler, or a file below the folder. The chosen body goes into a shared Body that a
 * content provider streams out piece by piece. Faults can shorten the announced length, cut the
 * stream or slow it. Handlers, faults, the log and the stopping flag share one mutex, and the
 * destructor's flag wakes slow senders so the listener can stop.
 */
#include "support/httpserver.h"

#include <algorithm>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <httplib.h>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace testsupport {

// Body state that outlives answer(): the content provider reads it later and updates sent across
// calls.
struct HttpServer::Body {
    std::string text;   // a short answer, or
    std::ifstream file; // the file, positioned at the first byte to send
    uint64_t size = 0;  // bytes to send
    uint64_t sent = 0;
    std::string buffer;

    // A text body yields a pointer into text at the current offset without copying. A file body
    // reads count bytes into buffer and returns null when fewer arrive, which ends the send.
    const char* read(size_t count) {
        if (!file.is_open())
            return text.data() + sent;
        buffer.resize(count);
        file.read(buffer.data(), static_cast<std::streamsize>(count));
        return file.gcount() == static_cast<std::streamsize>(count) ? buffer.data() : nullptr;
    }
};

namespace {

// Piece size for bodies sent at full speed.
constexpr size_t pieceSize = 256 * 1024;

// Names httplib adds to a request's headers on its own.
bool isPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Day and month names come from fixed tables, so the date is the same whatever the locale.
std::string httpDate(time_t time) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm parts {};
    gmtime_r(&time, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[parts.tm_wday], parts.tm_mday,
                  months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// The whole text must match, trailing characters included. timegm reads the fields as UTC.
std::optional<time_t> parseHttpDate(const std::string& text) {
    struct tm parts {};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (!end || *end)
        return std::nullopt;
    return timegm(&parts);
}

// Splits on commas, trims each tag, drops a weak "W/" prefix and compares the quoted tag exactly.
// For example, 'W/"a-b", "c"' matches the ETag '"c"'. "*" matches any file.
bool matchesAny(const std::string& tags, const std::string& eTag) {
    std::vector<std::string> list;
    boost::split(list, tags, [](char c) { return c == ','; });
    return std::any_of(list.begin(), list.end(), [&](std::string tag) {
        boost::trim(tag);
        if (boost::starts_with(tag, "W/"))
            tag.erase(0, 2);
        return tag == "*" || tag == eTag;
    });
}

// The "If-None-Match" list wins over the date, as in any HTTP/1.1 server.
bool notModified(const LoggedRequest& request, const std::string& eTag, time_t modified) {
    // Once "If-None-Match" is present, the date is never consulted, even when no tag matches.
    if (auto tags = request.header("If-None-Match"))
        return matchesAny(*tags, eTag);
    if (auto since = request.header("If-Modified-Since")) {
        auto date = parseHttpDate(*since);
        // An unparsable date never yields 304.
        return date && modified <= *date;
    }
    return false;
}

// "bytes=N-" or "bytes=N-M" as first and last byte (last open: UINT64_MAX); anything else is ignored.
std::optional<std::pair<uint64_t, uint64_t>> parseRange(const std::optional<std::string>& header) {
    // %n records how many characters were consumed, and requiring it to equal the header length
    // rejects trailing text. "bytes=5-7" fails the first pattern (8 of 9 characters) and passes
    // the second. Suffix ranges like "bytes=-5" and lists like "bytes=1-2,4-" fall through to
    // nullopt.
    unsigned long long first = 0, last = UINT64_MAX;
    int used = 0;
    if (!header)
        return std::nullopt;
    if (std::sscanf(header->c_str(), "bytes=%llu-%n", &first, &used) == 1 && used == int(header->size()))
        return std::pair<uint64_t, uint64_t>(first, last);
    if (std::sscanf(header->c_str(), "bytes=%llu-%llu%n", &first, &last, &used) == 2 && used == int(header->size()))
        return std::pair<uint64_t, uint64_t>(first, last);
    return std::nullopt;
}

std::string contentTypeOf(const fs::path& file) {
    if (file.extension() == ".json")
        return "application/json";
    if (file.extension() == ".txt")
        return "text/plain";
    return "application/octet-stream";
}

} // namespace

// Compares names case-insensitively and returns the first match.
std::optional<std::string> LoggedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (boost::iequals(key, name))
            return value;
    return std::nullopt;
}

// Binding before starting the thread makes the port known as soon as the constructor returns.
// bind_to_any_port gives a non-positive value on failure.
HttpServer::HttpServer(fs::path folder) : folder(std::move(folder)), server(std::make_unique<httplib::Server>()) {
    // One request per connection: a stop never waits for an idle kept-alive client.
    server->set_keep_alive_max_count(1);
    server->Get(".*",
                [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    portNumber = server->bind_to_any_port("127.0.0.1");
    if (portNumber <= 0)
        throw std::runtime_error("cannot bind the test HTTP server to 127.0.0.1");
    listener = std::thread([this] { server->listen_after_bind(); });
    // httplib ignores a stop that comes before its loop has started.
    while (!server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag is set under the lock and waiters are notified before stop(). A body sleeping in
// pause() then returns false and ends its provider, so listener.join() does not wait out a slow
// transfer.
HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    stopped.notify_all();
    server->stop();
    listener.join();
}

std::string HttpServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(portNumber) + "/";
}

// A later registration for the same path replaces the earlier one.
void HttpServer::handle(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex);
    handlers[path] = std::move(handler);
}

void HttpServer::handle(const std::string& path, HttpReply reply) {
    handle(path, [reply](const LoggedRequest&) { return reply; });
}

void HttpServer::script(HttpFault fault) {
    std::lock_guard lock(mutex);
    faults.push_back(std::move(fault));
}

std::vector<LoggedRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex);
    return log;
}

void HttpServer::answer(const httplib::Request& request, httplib::Response& response) {
    // httplib would cut every answer to a "Range" request itself (error pages and deliberate
    // 200s included) and miscounts a start past the end; this server decides ranges on its own.
    const_cast<httplib::Request&>(request).ranges.clear();
    LoggedRequest entry = describe(request);
    // The fault is consumed before the handler or file is chosen, so a fault with a status also
    // overrides a registered handler.
    HttpFault fault = takeFault(entry.path);
    Handler handler;
    {
        std::lock_guard lock(mutex);
        // The handler is copied under the lock and run without it, so a handler may call other
        // members such as requests() without deadlocking on the non-recursive mutex.
        if (auto found = handlers.find(entry.path); found != handlers.end())
            handler = found->second;
    }
    // Shared because the content provider set in send() runs after answer() returns.
    auto body = std::make_shared<Body>();
    std::string contentType = "text/plain";
    if (fault.status) {
        response.status = fault.status;
        body->text = "Scripted failure\n";
    } else if (handler) {
        HttpReply reply = handler(entry);
        response.status = reply.status;
        body->text = reply.body;
        contentType = reply.contentType;
        for (const auto& [name, value] : reply.headers)
            response.set_header(name, value);
    } else {
        *body = serveFile(entry, fault, response);
        contentType = contentTypeOf(entry.path);
    }
    // serveFile already set the size for an open file; text bodies, error pages included, send
    // their whole text.
    if (!body->file.is_open())
        body->size = body->text.size();
    entry.status = response.status;
    {
        std::lock_guard lock(mutex);
        // The request is logged with its status before any body byte goes out.
        log.push_back(std::move(entry));
    }
    send(std::move(body), fault, contentType, response);
}

LoggedRequest HttpServer::describe(const httplib::Request& request) const {
    LoggedRequest entry;
    entry.method = request.method;
    // Stored without the leading slash, the form handlers and faults are keyed by.
    entry.path = request.path.substr(request.path.starts_with('/') ? 1 : 0);
    if (auto mark = request.target.find('?'); mark != std::string::npos)
        entry.query = request.target.substr(mark + 1);
    for (const auto& [name, value] : request.headers)
        if (!isPseudoHeader(name))
            entry.headers.emplace_back(name, value);
    return entry;
}

// Takes the first scripted fault, in script order, whose path is empty or equal to this one. Its
// count drops by one and the fault is removed at zero. With no match, the default fault (status 0)
// leaves the answer untouched.
HttpFault HttpServer::takeFault(const std::string& path) {
    std::lock_guard lock(mutex);
    auto found = std::find_if(faults.begin(), faults.end(),
                              [&](const HttpFault& fault) { return fault.path.empty() || fault.path == path; });
    if (found == faults.end())
        return {};
    HttpFault fault = *found;
    if (--found->count <= 0)
        faults.erase(found);
    return fault;
}

HttpServer::Body HttpServer::serveFile(const LoggedRequest& request, const HttpFault& fault,
                                       httplib::Response& response) const {
    Body body;
    fs::path file = folder / request.path;
    struct stat info {};
    // Any ".." component makes the request a 404, keeping requests inside the folder.
    bool escapes = std::any_of(file.begin(), file.end(), [](const fs::path& part) { return part == ".."; });
    // Without a folder every unhandled path is 404.
    if (folder.empty() || escapes || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        response.status = 404;
        body.text = "Not found\n";
        return body;
    }
    const uint64_t size = uint64_t(info.st_size);
    char eTag[48];
    // The ETag is the size and the nanosecond modification time, both in hex. A 255-byte file
    // modified at 1 s 0 ns gives "ff-3b9aca00".
    std::snprintf(eTag, sizeof eTag, "\"%llx-%llx\"", (unsigned long long)size,
                  (unsigned long long)info.st_mtim.tv_sec * 1000000000ull + info.st_mtim.tv_nsec);
    response.set_header("ETag", eTag);
    response.set_header("Last-Modified", httpDate(info.st_mtim.tv_sec));
    response.set_header("Accept-Ranges", "bytes");
    // A 304 carries the validators but no body.
    if (notModified(request, eTag, info.st_mtim.tv_sec)) {
        response.status = 304;
        return body;
    }
    auto range = fault.ignoreRange ? std::nullopt : parseRange(request.header("Range"));
    uint64_t first = 0, last = size - 1;
    response.status = 200;
    // A start at or past the end gives 416. For an empty file that covers every range.
    if (range && range->first >= size) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return body;
    }
    if (range) {
        first = range->first;
        // An open or too-large end is cut to the last byte. For a 10-byte file, "bytes=4-" gives
        // "bytes 4-9/10" and 6 bytes.
        last = std::min(range->second, size - 1);
        response.status = 206;
        response.set_header("Content-Range",
                            "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    }
    body.file.open(file.string(), std::ios::binary);
    body.file.seekg(std::streamoff(first));
    // An empty file sends nothing, even though last wrapped around.
    body.size = size ? last + 1 - first : 0;
    return body;
}

void HttpServer::send(std::shared_ptr<Body> body, const HttpFault& fault, const std::string& contentType,
                      httplib::Response& response) {
    if (body->size == 0)
        return;
    // The announced length is lowered by lengthShortBy but stays at least 1. For 10 bytes and a
    // shortfall of 20 it is 10 - 9 = 1.
    const uint64_t announced = body->size - std::min<uint64_t>(fault.lengthShortBy, body->size - 1);
    const uint64_t limit = std::min<uint64_t>(body->size, fault.dropAfter.value_or(UINT64_MAX));
    // Each call writes one piece and returns false to end the body on a read failure, a failed
    // write, reaching limit or a stop. With a rate, pieces are rate/20 bytes (at least 1),
    // followed by a matching pause. At 1000 bytes/s that is 50 bytes, then 50 ms.
    auto sendPiece = [this, body, limit, rate = fault.bytesPerSecond](httplib::DataSink& sink) {
        if (body->sent >= limit)
            return false;
        size_t count = std::min<uint64_t>(rate ? std::max<size_t>(1, rate / 20) : pieceSize, limit - body->sent);
        const char* bytes = body->read(count);
        if (!bytes || !sink.write(bytes, count))
            return false;
        body->sent += count;
        return !rate || pause(std::chrono::microseconds(count * 1000000 / rate));
    };
    // httplib stops asking once the announced length is out; the rest of a longer body follows at once.
    response.set_content_provider(announced, contentType, [body, announced, sendPiece](size_t, size_t, auto& sink) {
        // Past the announced length, this loop writes every remaining byte within one call.
        do {
            if (!sendPiece(sink))
                return false;
        } while (body->sent >= announced && body->sent < body->size);
        return true;
    });
}

// Returns true when the time ran out. It returns false at once when the destructor sets stopping,
// even before the wait ends.
bool HttpServer::pause(std::chrono::microseconds duration) {
    std::unique_lock lock(mutex);
    return !stopped.wait_for(lock, duration, [this] { return stopping; });
}

} // namespace testsupport
