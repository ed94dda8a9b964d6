#pragma once

#include "common/dataloader.h"
#include "system/taskqueue.h"
#include "util/types.h"
#include <map>
#include <string>

class DownloadTask;

// Downloads the web site's files into the download cache, each download followed on the same queue by the future
// that reads the file; plain requests run on a second queue of their own. Shared loads of a cache name reuse the
// future as long as somebody holds it.
class OnlineDataLoader : public DataLoader {
public:
    OnlineDataLoader();

    ptr<HTTPRequestTask> request(const std::wstring& path) override;
    ptr<FileFuture> load(const std::wstring& path, const std::wstring& cacheName, bool allowCachedCopy, bool shared,
                         bool forceDownload) override;

    // Reads the cached file once its download has ended; falls back to an earlier copy when allowed.
    class OnlineFileFuture : public FileFuture {
    public:
        OnlineFileFuture(fs::path localPath, ptr<DownloadTask> downloadTask, bool allowCachedCopy);

        TaskState getDownloadState() override;
        Error const& getDownloadTaskError() override;
        float getProgress() override;
        std::string const& getData() override { return data; }
        fs::path getLocalPath() override;
        size_t getSize() override { return data.size(); }

    protected:
        TaskState doRun() override;

    private:
        // Done when the download failed but an earlier copy may be read instead; else Failed.
        TaskState checkCachedCopy();
        TaskState readLocalCopy();
        TaskState fail(Error error);
        Error downloadFailure(const std::wstring& ending);

        fs::path localPath;
        ptr<DownloadTask> downloadTask;
        bool allowCachedCopy;
        std::string data;
    };

private:
    TaskQueue downloadQueue;
    TaskQueue requestQueue;
    std::map<std::wstring, weak<FileFuture>> sharedFutures;
};
