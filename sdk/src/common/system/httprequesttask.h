#pragma once

#include "system/task.h"
#include "util/types.h"
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

// libcurl's handle types, declared as libcurl declares them; only the HTTP sources include curl.h.
typedef void CURL;
struct curl_slist;

// Request headers, sent one line per entry in key order.
using HeaderMap = std::map<std::wstring, std::wstring>;

// "Qvd Installer/" and the application bundle's version (major.minor.patch); every creator of a
// request task passes it as the task's user agent. Built on first use, once per process.
const std::wstring& httpUserAgent();

// One GET through libcurl on the task's own thread: redirects followed, up to six attempts, a
// broken-off body resumed with "Range", and the status code turned into the task's outcome.
// Only bodies of 2xx answers reach the output; a complete answer to a resumed attempt replaces
// what the earlier attempts wrote. The library's global set-up belongs to the shared runtime.
class HTTPRequestTaskBase : public Task {
public:
    explicit HTTPRequestTaskBase(std::optional<std::wstring> userAgent);
    HTTPRequestTaskBase(const HTTPRequestTaskBase&) = delete;
    ~HTTPRequestTaskBase() override;

    long getResponseCode() const;
    std::optional<std::wstring> getResponseHeader(const std::wstring& name) const;
    float getProgress() const { return downloadProgress; }
    void setOutputStream(ptr<std::ostream> stream);

protected:
    TaskState runRequest(URL url, HeaderMap headers);
    // Empties the output before a complete body that answers a resumed attempt; false when it cannot.
    virtual bool restartOutput() = 0;
    // The body of the last answer with an error status, which never reaches the output: the server's reason for
    // refusing the request.
    const std::string& getErrorBody() const { return errorBody; }

private:
    struct Outcome;

    void setOptions(const URL& url, const HeaderMap& headers);
    Outcome classify(int result, const URL& url);
    Outcome finishComplete(const URL& url);
    Outcome finishPartial(const URL& url);
    void noteExpectedLength(long code);
    bool startBody(long code);

    size_t onBody(const char* data, size_t size);
    int onProgress(int64_t expected, int64_t received);
    static size_t writeCallback(char* data, size_t size, size_t count, void* task);
    static int progressCallback(void* task, int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                                int64_t uploadNow);

    CURL* handle;
    curl_slist* headerList = nullptr;
    std::optional<std::wstring> userAgent;
    ptr<std::ostream> output;
    // The complete length of the current request's body, from its latest 200 or 202 answer, kept
    // across attempts; 64-bit so that files of 2 GiB and more are counted correctly.
    int64_t expectedLength = 0;
    int64_t bytesReceived = 0;
    std::atomic<float> downloadProgress{0};
    char errorBuffer[256];
    // Per attempt: where its body starts, and whether it has started.
    int64_t attemptOffset = 0;
    bool bodyStarted = false;
    std::string errorBody;
};

// A request whose body is kept in memory.
class HTTPRequestTask : public HTTPRequestTaskBase {
public:
    HTTPRequestTask(URL url, std::optional<std::wstring> userAgent);

    const URL& getUrl() const { return url; }

    // After an answer with an error status, that answer's body; otherwise the body of the successful answers.
    std::string getResponse() const;

protected:
    TaskState doRun() override;
    bool restartOutput() override;

private:
    URL url;
    ptr<std::stringstream> body;
};
