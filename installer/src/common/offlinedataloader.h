#pragma once

#include "common/dataloader.h"
#include "system/taskqueue.h"
#include "util/types.h"
#include <atomic>
#include <map>
#include <string>

// Serves the web site's files from the download cache alone, for runs without the network. Shared futures are kept
// for the loader's whole life.
class OfflineDataLoader : public DataLoader {
public:
    OfflineDataLoader();

    // None: there is no server to ask.
    ptr<HTTPRequestTask> request(const std::wstring& path) override;
    // Only the cache name and the sharing flag count.
    ptr<FileFuture> load(const std::wstring& path, const std::wstring& cacheName, bool allowCachedCopy, bool shared,
                         bool forceDownload) override;

    // Reads the cached file in chunks; its download state is always done.
    class OfflineFileFuture : public FileFuture {
    public:
        explicit OfflineFileFuture(fs::path localPath);

        TaskState getDownloadState() override { return TaskState::Done; }
        Error const& getDownloadTaskError() override;
        float getProgress() override { return progress; }
        std::string const& getData() override { return data; }
        fs::path getLocalPath() override { return localPath; }
        size_t getSize() override { return data.size(); }

    protected:
        // A missing file fails through the error that taking its size throws.
        TaskState doRun() override;

    private:
        TaskState fail(int code);

        fs::path localPath;
        std::string data;
        std::atomic<float> progress{0};
    };

private:
    TaskQueue queue;
    std::map<std::wstring, ptr<FileFuture>> sharedFutures;
};
