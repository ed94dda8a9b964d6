#pragma once

#include "system/httprequesttask.h"
#include "system/session.h"
#include "system/taskqueue.h"
#include "util/types.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <string>
#include <vector>

// A query value as the account server reads it: the UTF-8 bytes, letters, digits and "!()*-._~" as they are, every
// other byte as "%" and two lower-case hexadecimal digits.
std::wstring percentEncode(const std::wstring& text);

// The answer to one account-server request. It is queued behind its request and reads the request's JSON reply when
// it runs; after Done its fields hold the reply, after Failed `request` still holds what the server sent.
class ApiRequestFuture : public Task {
public:
    explicit ApiRequestFuture(ptr<HTTPRequestTask> request);

    Session session;
    ptr<HTTPRequestTask> request;

protected:
    TaskState doRun() override;
    // Takes over the reply; throws std::runtime_error when a part it needs is missing or malformed.
    virtual TaskState parse(const boost::property_tree::ptree& tree);
    TaskState failWithRequestError();
};

class GetSessionFuture : public ApiRequestFuture {
public:
    using ApiRequestFuture::ApiRequestFuture;
};

class ClaimInstallFuture : public ApiRequestFuture {
public:
    using ApiRequestFuture::ApiRequestFuture;

    std::vector<std::wstring> response;

protected:
    TaskState parse(const boost::property_tree::ptree& tree) override;
};

// Done as soon as the server accepted the request; its reply is not read.
class RequestActivationFuture : public ApiRequestFuture {
public:
    using ApiRequestFuture::ApiRequestFuture;

protected:
    TaskState doRun() override;
};

// The client of the account server. Each operation queues a GET below the web site's "data/" and the future that
// reads its reply, and returns the future at once; the requests go out one after another on the client's worker.
class ServerApi {
public:
    ServerApi();
    ServerApi(const ServerApi&) = delete;
    ServerApi& operator=(const ServerApi&) = delete;

    ptr<GetSessionFuture> getSession(const std::wstring& sessionId, const std::wstring& affiliate, bool quicksync);
    ptr<ClaimInstallFuture> claimInstall(const std::wstring& sessionId, const std::wstring& installId);
    ptr<RequestActivationFuture> registerEmail(const std::wstring& sessionId, const std::wstring& email);

private:
    template <class F> ptr<F> request(const std::wstring& query);

    TaskQueue queue;
};
