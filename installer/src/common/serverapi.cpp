/*
 * Talks to the account server. Each operation builds a GET query with percent-encoded values, then
 * queues an HTTP request followed by the future that reads its reply, both on one TaskQueue. When
 * the future runs, it checks the request's state, parses the JSON body and copies the "session"
 * part into its fields. ClaimInstallFuture also reads the "response" list. A reply that cannot be
 * parsed makes the future Failed, with the URL and the parser's message.
 */
#include "common/serverapi.h"

#include "system/systempaths.h"
#include "util/stringutil.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <stdexcept>

namespace pt = boost::property_tree;

namespace {

// Bytes from 0x80 up never match, so every byte of a multi-byte UTF-8 character is encoded.
bool isUnreserved(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           std::string_view("!()*-._~").find(char(byte)) != std::string_view::npos;
}

} // namespace

std::wstring percentEncode(const std::wstring& text) {
    static const wchar_t hexDigits[] = L"0123456789abcdef";
    std::wstring encoded;
    for (unsigned char byte : toUtf8(text)) {
        if (isUnreserved(byte)) {
            encoded += wchar_t(byte);
        } else {
            encoded += L'%';
            // High nibble first, then low: a blank (0x20) becomes "%20", and "é" (UTF-8 C3 A9)
            // becomes "%c3%a9".
            encoded += hexDigits[byte >> 4];
            encoded += hexDigits[byte & 0xf];
        }
    }
    return encoded;
}

ApiRequestFuture::ApiRequestFuture(ptr<HTTPRequestTask> request) : request(std::move(request)) {}

TaskState ApiRequestFuture::doRun() {
    // The request ran earlier on the same queue. If it did not finish Done, its error becomes the
    // cause.
    if (request->getState() != TaskState::Done)
        return failWithRequestError();
    try {
        std::istringstream body(request->getResponse());
        pt::ptree tree;
        pt::read_json(body, tree);
        return parse(tree);
    } catch (const std::runtime_error& e) {
        setError(Error(L"Request failed.", {{L"URL", request->getUrl()}, {L"Error", fromUtf8(e.what())}}));
        return TaskState::Failed;
    }
}

TaskState ApiRequestFuture::parse(const pt::ptree& tree) {
    Session parsed = Session::fromTree(tree.get_child("session"));
    // Only the id and the users are taken over from the parsed session.
    session.id = parsed.id;
    session.users = parsed.users;
    return TaskState::Done;
}

TaskState ApiRequestFuture::failWithRequestError() {
    Error error(L"Request failed.", {{L"URL", request->getUrl()}});
    error.cause = std::make_unique<Error>(request->getError());
    setError(std::move(error));
    return TaskState::Failed;
}

TaskState ClaimInstallFuture::parse(const pt::ptree& tree) {
    // The base part runs first, so a missing "session" throws before "response" is read; its
    // returned state is not used.
    ApiRequestFuture::parse(tree);
    // Takes each child's value in order and ignores the keys.
    for (const auto& [key, value] : tree.get_child("response"))
        response.push_back(fromUtf8(value.data()));
    return TaskState::Done;
}

TaskState RequestActivationFuture::doRun() {
    if (request->getState() != TaskState::Done)
        return failWithRequestError();
    return TaskState::Done;
}

ServerApi::ServerApi() : queue(false, 1000) {
    // Started here, so a queued request runs without any further call.
    queue.start();
}

ptr<GetSessionFuture> ServerApi::getSession(const std::wstring& sessionId, const std::wstring& affiliate,
                                            bool quicksync) {
    // For example, a sessionId "a b" gives "getSession?session_id=a%20b".
    std::wstring query = L"getSession?session_id=" + percentEncode(sessionId);
    if (!affiliate.empty())
        query += L"&affiliate=" + percentEncode(affiliate);
    if (quicksync)
        query += L"&quicksync=true";
    return request<GetSessionFuture>(query);
}

ptr<ClaimInstallFuture> ServerApi::claimInstall(const std::wstring& sessionId, const std::wstring& installId) {
    return request<ClaimInstallFuture>(L"claimInstall?session_id=" + percentEncode(sessionId) + L"&install_id=" +
                                       percentEncode(installId));
}

ptr<RequestActivationFuture> ServerApi::registerEmail(const std::wstring& sessionId, const std::wstring& email) {
    return request<RequestActivationFuture>(L"registerEmail?session_id=" + percentEncode(sessionId) + L"&email=" +
                                            percentEncode(email));
}

// The request is queued before its future because the future reads the request's result when it
// runs. The future is returned right away, before either task has run.
template <class F> ptr<F> ServerApi::request(const std::wstring& query) {
    auto httpRequest =
        boost::make_shared<HTTPRequestTask>(getSystemPaths().websiteUrl + L"data/" + query, httpUserAgent());
    queue.addTask(httpRequest);
    auto future = boost::make_shared<F>(httpRequest);
    queue.addTask(future);
    return future;
}
