#pragma once

#include "system/task.h"
#include "util/error.h"
#include "util/types.h"
#include <cstddef>
#include <string>

class HTTPRequestTask;

// A file that a loader makes available later: a task queued on the loader's worker queue that ends done when the
// file's bytes are there, failed or cancelled otherwise. Only getProgress may be read before it has finished.
class FileFuture : public Task {
public:
    // The state of the underlying download; anything but done after the future ended done means the cached copy
    // was used.
    virtual TaskState getDownloadState() = 0;
    virtual Error const& getDownloadTaskError() = 0;
    virtual float getProgress() = 0;
    virtual std::string const& getData() = 0;
    virtual fs::path getLocalPath() = 0;
    virtual size_t getSize() = 0;
};

// Loads the files of the maker's web site into the data folder's download cache (online), or serves them from
// that cache only (offline). Callers never know which kind they hold.
class DataLoader {
public:
    virtual ~DataLoader() = default;

    // A plain request for a server path, or none when the loader works offline.
    virtual ptr<HTTPRequestTask> request(const std::wstring& path) = 0;
    // path is relative to the web site's base address; the file is kept as data folder / "cache" / cacheName.
    virtual ptr<FileFuture> load(const std::wstring& path, const std::wstring& cacheName, bool allowCachedCopy,
                                 bool shared, bool forceDownload) = 0;
};
