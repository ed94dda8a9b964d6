#pragma once

#include "common/dataloader.h"
#include "util/stringutil.h"
#include <boost/make_shared.hpp>
#include <algorithm>
#include <string>
#include <vector>

// A stand-in for the loaders in tests: every load returns a future that has already finished with the bytes, states
// and error of the next prepared reply (the last reply is repeated), and every call is recorded.
class MemoryDataLoader : public DataLoader {
public:
    struct Reply {
        std::string data;
        // The future's own end: Done, Failed or Cancelled.
        TaskState state = TaskState::Done;
        // Anything but Done for a done future: the bytes are the cached copy.
        TaskState downloadState = TaskState::Done;
        Error error = Error();
    };

    struct Call {
        std::wstring path;
        std::wstring cacheName;
        bool allowCachedCopy;
        bool shared;
        bool forceDownload;
    };

    explicit MemoryDataLoader(std::vector<Reply> replies) : replies(std::move(replies)) {}
    explicit MemoryDataLoader(std::string data) : replies{Reply{std::move(data)}} {}

    ptr<HTTPRequestTask> request(const std::wstring&) override { return nullptr; }

    ptr<FileFuture> load(const std::wstring& path, const std::wstring& cacheName, bool allowCachedCopy, bool shared,
                         bool forceDownload) override {
        calls.push_back({path, cacheName, allowCachedCopy, shared, forceDownload});
        const Reply& reply = replies[std::min(calls.size(), replies.size()) - 1];
        auto future = boost::make_shared<Future>(reply, "/cache/" + toUtf8(cacheName));
        future->run();
        return future;
    }

    std::vector<Reply> replies;
    std::vector<Call> calls;

private:
    class Future : public FileFuture {
    public:
        Future(Reply reply, fs::path localPath) : reply(std::move(reply)), localPath(std::move(localPath)) {}

        TaskState getDownloadState() override { return reply.downloadState; }
        Error const& getDownloadTaskError() override { return noError; }
        float getProgress() override { return 1.0f; }
        std::string const& getData() override { return reply.data; }
        fs::path getLocalPath() override { return localPath; }
        size_t getSize() override { return reply.data.size(); }

    protected:
        TaskState doRun() override {
            setError(reply.error);
            return reply.state;
        }

    private:
        Reply reply;
        fs::path localPath;
        Error noError;
    };
};
