/*
 * runRequest performs a GET through one libcurl easy handle per task, with up to six attempts.
 * When an attempt fails midway, the next one resumes with a Range header from the bytes already
 * written. Body bytes reach the task through writeCallback and onBody, which write to the stream
 * set by setOutputStream, and bodies of unsuccessful answers are collected apart. After each
 * attempt, classify turns the libcurl result and status code into a final state or a retryable
 * error, with finishComplete and finishPartial checking that the whole body arrived. Subclasses
 * supply the output and restartOutput; HTTPRequestTask keeps the body in memory.
 */
#include "system/httprequesttask.h"

#include "system/platform.h"
#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <cerrno>
#include <curl/curl.h>
#include <cwchar>
#include <mutex>
#include <type_traits>
#include <variant>

// progressCallback must match libcurl's transfer-info callback type, which takes curl_off_t.
static_assert(std::is_same_v<curl_off_t, int64_t>, "the progress callback is declared with int64_t");

namespace {

// Six attempts in all; the retry warning counts out of five because only the first five failures
// are logged as retries.
constexpr int maxAttempts = 6;
// Redirects are followed; the bound only stops a server that redirects in a circle.
constexpr long maxRedirects = 30;

// Held for every write of body bytes into any task's output and every replacement of an output.
std::mutex httpMutex;

bool isSuccess(long code) {
    return code >= 200 && code <= 299;
}

std::wstring decimal(int64_t value) {
    return std::to_wstring(value);
}

// A decimal integer with optional leading blanks and sign; reading stops at the first non-digit.
std::optional<int64_t> parseInteger(const std::wstring& text) {
    const wchar_t* start = text.c_str();
    wchar_t* end = nullptr;
    // errno is cleared first because wcstoll sets it only on overflow; e.g. "12abc" gives 12,
    // "abc" gives nothing as no digit was read, and a 20-digit number gives nothing through
    // ERANGE.
    errno = 0;
    const long long value = std::wcstoll(start, &end, 10);
    if (end == start || errno == ERANGE)
        return std::nullopt;
    return value;
}

struct ContentRange {
    int64_t start = 0;
    std::optional<int64_t> completeLength; // absent for "*"
};

// The "Content-Range" checks of a partial answer: the range's problem as text, or its values.
std::variant<ContentRange, std::wstring> parseContentRange(std::wstring value) {
    value = trim(value);
    if (value.empty())
        return std::wstring(L"Got empty Content-Range");
    if (!startsWith(value, L"bytes"))
        return L"Could not parse unit in Content-Range '" + value + L"'";
    // Skips "bytes" and the one character after it by position; that character is not checked.
    const std::wstring range = value.size() > 6 ? value.substr(6) : std::wstring();
    const size_t slash = range.find(L'/');
    if (slash == std::wstring::npos)
        return L"Could not find size in Content-Range '" + range + L"'";
    ContentRange result;
    const std::wstring size = range.substr(slash + 1);
    if (size != L"*") {
        result.completeLength = parseInteger(size);
        if (!result.completeLength)
            return L"Could not parse size in Content-Range '" + range + L"'";
    }
    const std::wstring span = range.substr(0, slash);
    const size_t dash = span.find(L'-');
    if (dash == std::wstring::npos)
        return L"Could not parse range in Content-Range '" + range + L"'";
    auto start = parseInteger(span.substr(0, dash));
    if (!start)
        return L"Could not parse range start in Content-Range '" + range + L"'";
    // The range end must parse but is not kept: onBody counts the bytes actually received.
    if (!parseInteger(span.substr(dash + 1)))
        return L"Could not parse range end in Content-Range '" + range + L"'";
    result.start = *start;
    return result;
}

Error networkError(long code) {
    return Error(L"Network error", {{L"HTTP error code", decimal(code)}});
}

} // namespace

const std::wstring& httpUserAgent() {
    // Built on first use from the bundle's version and kept for the rest of the process.
    static const std::wstring text =
        L"Qvd Installer/" + versionToString(readBundleInfo(getSystemPaths().bundlePath).version);
    return text;
}

// Either the request's end (a state) or an error that another attempt may overcome.
struct HTTPRequestTaskBase::Outcome {
    // Each outcome built in this file fills exactly one of these: state for a final result,
    // attemptError for a failure runRequest may retry.
    std::optional<TaskState> state;
    std::optional<Error> attemptError;
};

HTTPRequestTaskBase::HTTPRequestTaskBase(std::optional<std::wstring> userAgent)
    : handle(curl_easy_init()), userAgent(std::move(userAgent)) {
    // libcurl writes its message into errorBuffer, which must hold CURL_ERROR_SIZE bytes; it
    // starts empty so classify can tell whether a message was written.
    static_assert(sizeof errorBuffer == CURL_ERROR_SIZE);
    errorBuffer[0] = 0;
}

HTTPRequestTaskBase::~HTTPRequestTaskBase() {
    curl_easy_cleanup(handle);
    curl_slist_free_all(headerList);
}

long HTTPRequestTaskBase::getResponseCode() const {
    long code = 0;
    // code stays 0 when no response was received.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::optional<std::wstring> HTTPRequestTaskBase::getResponseHeader(const std::wstring& name) const {
    curl_header* header = nullptr;
    // Index 0 with request -1 takes the header's first occurrence in the last response, which
    // after redirects is the final one.
    if (curl_easy_header(handle, toUtf8(name).c_str(), 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
        return std::nullopt;
    return fromUtf8(header->value);
}

void HTTPRequestTaskBase::setOutputStream(ptr<std::ostream> stream) {
    // Takes the same lock as onBody, so a stream is never swapped during a write into the previous
    // one.
    std::lock_guard lock(httpMutex);
    output = std::move(stream);
}

TaskState HTTPRequestTaskBase::runRequest(URL url, HeaderMap headers) {
    // Reset on each call, so a task that runs another request starts counting from zero.
    expectedLength = 0;
    bytesReceived = 0;
    for (int attempt = 1;; ++attempt) {
        if (isCancelled())
            return TaskState::Cancelled;
        HeaderMap attemptHeaders = headers;
        // After a partial attempt the next one asks only for the rest, e.g. 4096 bytes written
        // gives "Range: bytes=4096-".
        if (bytesReceived > 0)
            attemptHeaders[L"Range"] = L"bytes=" + decimal(bytesReceived) + L"-";
        logInfo(L"HTTP request: ", url);
        setOptions(url, attemptHeaders);
        // attemptOffset records where this attempt's body should begin, for finishPartial to
        // compare with the server's Content-Range start.
        attemptOffset = bytesReceived;
        // Cleared for each attempt, so startBody runs once at the first body bytes of each
        // response.
        bodyStarted = false;
        errorBody.clear();
        errorBuffer[0] = 0;
        const CURLcode result = curl_easy_perform(handle);
        Outcome outcome = classify(result, url);
        if (outcome.state)
            return *outcome.state;
        // Only retryable errors reach here; after the sixth, that attempt's error becomes the
        // task's error.
        if (attempt >= maxAttempts) {
            setError(std::move(*outcome.attemptError));
            return TaskState::Failed;
        }
        logWarning(outcome.attemptError->toString(), L" (attempt ", attempt, L"/", maxAttempts - 1, L")");
    }
}

void HTTPRequestTaskBase::setOptions(const URL& url, const HeaderMap& headers) {
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    // The previous list is freed only here, after curl_easy_perform has finished with it; the new
    // one lives in headerList until the next call or the destructor.
    curl_slist_free_all(headerList);
    headerList = nullptr;
    for (const auto& [name, value] : headers)
        headerList = curl_slist_append(headerList, toUtf8(name + L": " + value).c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList);
    // libcurl copies string options such as the address and user agent, so the temporaries from
    // toUtf8 may go away after each call.
    curl_easy_setopt(handle, CURLOPT_URL, toUtf8(url).c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HTTPRequestTaskBase::writeCallback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &HTTPRequestTaskBase::progressCallback);
    // A revocation check that cannot be carried out does not fail the connection.
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
    // A null value sends no User-Agent header.
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent ? toUtf8(*userAgent).c_str() : nullptr);
}

HTTPRequestTaskBase::Outcome HTTPRequestTaskBase::classify(int result, const URL& url) {
    const long code = getResponseCode();
    // The length is noted before the result is checked, so an attempt that received a 200 header
    // and then broke still records the full size for the resumed attempts.
    noteExpectedLength(code);
    if (result != CURLE_OK) {
        const std::wstring reason =
            errorBuffer[0] ? fromUtf8(errorBuffer) : fromUtf8(curl_easy_strerror(CURLcode(result)));
        Error error;
        error.infos = {{L"CURL error: ", decimal(result)},
                       {errorBuffer[0] ? L"message from buffer" : L"message: ", reason}};
        return {std::nullopt, std::move(error)};
    }
    logInfo(L"Response code: ", code);
    // A 304 ends the request as Done with nothing written; callers read the code themselves.
    if (code == 304)
        return {TaskState::Done, std::nullopt};
    if (code == 200 || code == 202)
        return finishComplete(url);
    if (code == 206)
        return finishPartial(url);
    // 4xx answers fail at once; any other status, including 5xx and 2xx codes other than 200, 202
    // and 206, counts as retryable.
    if (code >= 400 && code <= 499) {
        setError(networkError(code));
        return {TaskState::Failed, std::nullopt};
    }
    return {std::nullopt, networkError(code)};
}

HTTPRequestTaskBase::Outcome HTTPRequestTaskBase::finishComplete(const URL& url) {
    // An empty complete answer to a resumed attempt never reached the write callback.
    const bool restarted = bodyStarted || startBody(getResponseCode());
    // expectedLength below 1 means the length was unknown (-1) or zero, so any amount counts; e.g.
    // expecting 1000 with 1000 written is Done, while 600 fails.
    if (restarted && (expectedLength < 1 || expectedLength <= bytesReceived))
        return {TaskState::Done, std::nullopt};
    setError(Error(L"Unable to download full request from: " + url));
    logWarning(getError().toString());
    return {TaskState::Failed, std::nullopt};
}

HTTPRequestTaskBase::Outcome HTTPRequestTaskBase::finishPartial(const URL& url) {
    auto header = getResponseHeader(L"Content-Range");
    if (!header) {
        setError(Error(L"Network error. Could not parse response header"));
        return {TaskState::Failed, std::nullopt};
    }
    auto parsed = parseContentRange(*header);
    std::optional<std::wstring> problem;
    if (auto* text = std::get_if<std::wstring>(&parsed)) {
        problem = *text;
    } else {
        const ContentRange& range = std::get<ContentRange>(parsed);
        // Example: after 400 bytes of a 1000-byte file, "bytes 400-999/1000" passes; a start of
        // 500 leaves a gap, 300 overlaps, and "/2000" names a different length.
        if (range.completeLength && expectedLength > 0 && *range.completeLength != expectedLength)
            problem = L"Mismatching content size in Content-Range (" + decimal(expectedLength) + L"/" +
                      decimal(*range.completeLength) + L")";
        else if (range.start > attemptOffset)
            problem =
                L"Missing content in partial request (" + decimal(attemptOffset) + L"-" + decimal(range.start) + L")";
        else if (range.start < attemptOffset)
            problem = L"Overlapping content in partial request (" + decimal(attemptOffset) + L"-" +
                      decimal(range.start) + L")";
    }
    if (problem) {
        Error error(L"Network error");
        error.cause = std::make_unique<Error>(*problem);
        setError(std::move(error));
        return {TaskState::Failed, std::nullopt};
    }
    // bytesReceived counts the bytes of all attempts, so a resumed download is complete when the
    // total reaches the length from the first complete answer.
    if (expectedLength > 0 && bytesReceived < expectedLength) {
        setError(Error(L"Unable to download full request from: " + url));
        logWarning(getError().toString());
        return {TaskState::Failed, std::nullopt};
    }
    return {TaskState::Done, std::nullopt};
}

void HTTPRequestTaskBase::noteExpectedLength(long code) {
    // Only complete answers carry the whole file's length; a 206 answer's length covers only the
    // remaining range.
    if (code != 200 && code != 202)
        return;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl reports -1 when the length is unknown.
    expectedLength = length;
}

bool HTTPRequestTaskBase::startBody(long code) {
    bodyStarted = true;
    // A 206 continues the bytes already written, and a fresh download has nothing to discard;
    // otherwise the server ignored Range and resends everything, so the count and the output
    // restart from zero.
    if (code == 206 || bytesReceived == 0)
        return true;
    bytesReceived = 0;
    return restartOutput();
}

size_t HTTPRequestTaskBase::onBody(const char* data, size_t size) {
    const long code = getResponseCode();
    if (!isSuccess(code)) {
        // Bodies of non-2xx answers go to errorBody, so an error page never reaches the output.
        errorBody.append(data, size);
        return size;
    }
    if (!bodyStarted && !startBody(code))
        return 0;
    std::lock_guard lock(httpMutex);
    if (!output || !output->write(data, std::streamsize(size)))
        return 0;
    bytesReceived += int64_t(size);
    return size;
}

int HTTPRequestTaskBase::onProgress(int64_t expected, int64_t received) {
    // Progress stays 0 until bytes arrive or while the total is unknown; e.g. 250 of 1000 gives
    // 0.25.
    downloadProgress = received != 0 && expected > 0 ? float(received) / float(expected) : 0.0f;
    // CURL_PROGRESSFUNC_CONTINUE would also print libcurl's own progress meter on standard error.
    return isCancelled() ? 1 : 0;
}

size_t HTTPRequestTaskBase::writeCallback(char* data, size_t size, size_t count, void* task) {
    size_t taken = 0;
    // If onBody does not return a count, taken stays 0 and libcurl aborts the transfer.
    guardCallback([&] { taken = static_cast<HTTPRequestTaskBase*>(task)->onBody(data, size * count); });
    return taken;
}

int HTTPRequestTaskBase::progressCallback(void* task, int64_t downloadTotal, int64_t downloadNow, int64_t, int64_t) {
    return static_cast<HTTPRequestTaskBase*>(task)->onProgress(downloadTotal, downloadNow);
}

HTTPRequestTask::HTTPRequestTask(URL url, std::optional<std::wstring> userAgent)
    : HTTPRequestTaskBase(std::move(userAgent)), url(std::move(url)), body(boost::make_shared<std::stringstream>()) {
    // The stringstream is the output from the start, since this task has no file to open.
    setOutputStream(body);
}

std::string HTTPRequestTask::getResponse() const {
    // For status 400 and above the collected error body is returned instead of the output.
    if (getResponseCode() >= 400)
        return getErrorBody();
    return body->str();
}

TaskState HTTPRequestTask::doRun() {
    return runRequest(url, {});
}

bool HTTPRequestTask::restartOutput() {
    // A fresh stream drops an earlier attempt's bytes when the server resends the whole body.
    body = boost::make_shared<std::stringstream>();
    setOutputStream(body);
    return true;
}
