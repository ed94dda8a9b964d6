/*
 * Serves cached files. load makes an OfflineFileFuture for the cache path, or reuses one for a
 * shared name, and queues it on the loader's TaskQueue, which the constructor starts. The future's
 * doRun reads the file in chunks while updating progress, and turns open or read errors into
 * cacheReadError failures.
 */
#include "common/offlinedataloader.h"

#include "common/downloadcache.h"
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <system_error>

namespace {

constexpr size_t chunkSize = 10240;

} // namespace

OfflineDataLoader::OfflineDataLoader() : queue(false, 1000) {
    queue.start();
}

ptr<HTTPRequestTask> OfflineDataLoader::request(const std::wstring&) {
    return nullptr;
}

ptr<FileFuture> OfflineDataLoader::load(const std::wstring&, const std::wstring& cacheName, bool, bool shared, bool) {
    if (shared) {
        // A shared name returns the first future made for it, whatever state it ended in, since
        // entries are never removed.
        auto found = sharedFutures.find(cacheName);
        if (found != sharedFutures.end())
            return found->second;
    }
    auto future = boost::make_shared<OfflineFileFuture>(getCachePath(cacheName));
    queue.addTask(future);
    if (shared)
        sharedFutures.emplace(cacheName, future);
    return future;
}

OfflineDataLoader::OfflineFileFuture::OfflineFileFuture(fs::path localPath) : localPath(std::move(localPath)) {}

Error const& OfflineDataLoader::OfflineFileFuture::getDownloadTaskError() {
    static const Error none;
    return none;
}

TaskState OfflineDataLoader::OfflineFileFuture::doRun() {
    fs::ifstream in(localPath, std::ios::binary);
    // errno is taken right after opening, before file_size can overwrite it.
    const int openError = errno;
    const uintmax_t size = fs::file_size(localPath);
    // A file that exists but cannot be opened is a failure, not an empty file.
    if (!in.is_open())
        return fail(openError);
    data.reserve(size);
    char buffer[chunkSize];
    while (in) {
        in.read(buffer, chunkSize);
        // gcount also covers the short last chunk: 25000 bytes are read as 10240, 10240 and 4520.
        data.append(buffer, static_cast<size_t>(in.gcount()));
        // An empty file is complete at once.
        progress = size == 0 ? 1.0f : static_cast<float>(data.size()) * (1.0f / static_cast<float>(size));
    }
    // Reaching the end of the file sets eof and fail, which is normal. Only bad marks a real read
    // error.
    if (in.bad())
        return fail(errno);
    return TaskState::Done;
}

TaskState OfflineDataLoader::OfflineFileFuture::fail(int code) {
    setError(cacheReadError(localPath, code, std::system_category().message(code)));
    return TaskState::Failed;
}
