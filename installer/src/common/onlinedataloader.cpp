/*
 * Turns relative server paths into queued network work: request() puts a plain HTTP request on
 * requestQueue, while load() puts a DownloadTask for the cache file on downloadQueue and then an
 * OnlineFileFuture behind it on the same queue. The future's run reads the downloaded file into
 * memory or, when the download did not end Done and a cached copy is allowed, reads whatever file
 * already lies at the cache path. Shared loads are remembered by cache name through weak pointers,
 * so a second shared load gets the first future back while someone still holds it.
 */
#include "common/onlinedataloader.h"

#include "common/downloadcache.h"
#include "system/downloadtask.h"
#include "system/httprequesttask.h"
#include "system/systempaths.h"
#include "util/stringutil.h"
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <system_error>

// Both queues are started here, so tasks that request() and load() add may begin running at once.
OnlineDataLoader::OnlineDataLoader() : downloadQueue(false, 1000), requestQueue(false, 1000) {
    downloadQueue.start();
    requestQueue.start();
}

ptr<HTTPRequestTask> OnlineDataLoader::request(const std::wstring& path) {
    auto task = boost::make_shared<HTTPRequestTask>(getSystemPaths().websiteUrl + path, httpUserAgent());
    requestQueue.addTask(task);
    return task;
}

ptr<FileFuture> OnlineDataLoader::load(const std::wstring& path, const std::wstring& cacheName, bool allowCachedCopy,
                                       bool shared, bool forceDownload) {
    // A forced download always makes a new future and, when shared, replaces the entry for the
    // name; an expired weak pointer also falls through to a new load.
    if (shared && !forceDownload) {
        auto found = sharedFutures.find(cacheName);
        if (found != sharedFutures.end())
            if (ptr<FileFuture> future = found->second.lock())
                return future;
    }
    const fs::path localPath = getCachePath(cacheName);
    auto download = boost::make_shared<DownloadTask>(getSystemPaths().websiteUrl + path, localPath, HeaderMap(),
                                                     forceDownload, httpUserAgent());
    downloadQueue.addTask(download);
    // The future is added after its download and relies on the queue running the download first,
    // so that the cache file has been written or the download has failed by the time it reads.
    auto future = boost::make_shared<OnlineFileFuture>(localPath, download, allowCachedCopy);
    downloadQueue.addTask(future);
    // A later shared load of the same name overwrites this entry once the future has expired.
    if (shared)
        sharedFutures[cacheName] = future;
    return future;
}

OnlineDataLoader::OnlineFileFuture::OnlineFileFuture(fs::path localPath, ptr<DownloadTask> downloadTask,
                                                     bool allowCachedCopy)
    : localPath(std::move(localPath)), downloadTask(std::move(downloadTask)), allowCachedCopy(allowCachedCopy) {}

TaskState OnlineDataLoader::OnlineFileFuture::getDownloadState() {
    return downloadTask->getState();
}

Error const& OnlineDataLoader::OnlineFileFuture::getDownloadTaskError() {
    return downloadTask->getError();
}

float OnlineDataLoader::OnlineFileFuture::getProgress() {
    return downloadTask->getProgress();
}

fs::path OnlineDataLoader::OnlineFileFuture::getLocalPath() {
    // Both this path and the stored localPath are built from the same cache path in load().
    return downloadTask->getTargetPath();
}

// Runs after the download on the same queue, so the download has ended here.
TaskState OnlineDataLoader::OnlineFileFuture::doRun() {
    // Any ending other than Done goes through checkCachedCopy; when that accepts the older file,
    // readLocalCopy reads it just as it would read a fresh one.
    if (downloadTask->getState() != TaskState::Done) {
        if (checkCachedCopy() == TaskState::Failed)
            return TaskState::Failed;
    }
    return readLocalCopy();
}

TaskState OnlineDataLoader::OnlineFileFuture::checkCachedCopy() {
    // With the ending "'." the message reads "Download failed for file '<path>'.", and the
    // download's error is attached as its cause.
    if (!allowCachedCopy)
        return fail(downloadFailure(L"'."));
    boost::system::error_code ec;
    const fs::file_status status = fs::status(localPath, ec);
    // fs::status reports a missing file with an error code and the type file_not_found, so only
    // other errors, such as a permission failure, become a cache read error.
    if (ec && status.type() != fs::file_not_found)
        return fail(cacheReadError(localPath, ec.value(), ec.message()));
    if (!fs::exists(status))
        return fail(downloadFailure(L"', and no local copy is available."));
    return TaskState::Done;
}

TaskState OnlineDataLoader::OnlineFileFuture::readLocalCopy() {
    fs::ifstream in;
    // With these exceptions set, a failed open or a short read throws std::ios::failure into the
    // handler below.
    in.exceptions(std::ios::failbit | std::ios::badbit);
    try {
        in.open(localPath, std::ios::binary);
        boost::system::error_code ec;
        // An empty file gives size 0, an empty data string and Done.
        const uintmax_t size = fs::file_size(localPath, ec);
        if (ec)
            return fail(cacheReadError(localPath, ec.value(), ec.message()));
        data.resize(size);
        in.read(data.data(), static_cast<std::streamsize>(size));
    } catch (const std::ios::failure&) {
        // errno is read first in the handler so that no later call can overwrite it; data is
        // cleared so that no partial read is left behind.
        const int code = errno;
        data.clear();
        return fail(cacheReadError(localPath, code, std::system_category().message(code)));
    }
    return TaskState::Done;
}

TaskState OnlineDataLoader::OnlineFileFuture::fail(Error error) {
    setError(std::move(error));
    return TaskState::Failed;
}

Error OnlineDataLoader::OnlineFileFuture::downloadFailure(const std::wstring& ending) {
    Error error(L"Download failed for file '" + fromUtf8(localPath.string()) + ending);
    error.cause = std::make_unique<Error>(downloadTask->getError());
    return error;
}
