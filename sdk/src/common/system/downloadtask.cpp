/*
 * doRun drives one download. It creates the target's folder and decides from the target and its
 * ".meta" file whether to skip, send a conditional request or fetch plainly. It then opens the
 * ".part" stream and lets runRequest fill it. Finally it either confirms the existing target on a
 * 304, or swaps the ".part" file in and records the response's Last-Modified and ETag. Failures
 * set the task's error through fail and end in Failed.
 */
#include "system/downloadtask.h"

#include "util/fileutil.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <ctime>

// Taken during static initialisation, so it marks the program's start for readMeta's comparison.
int64_t programStartTime = std::time(nullptr);

namespace {

std::wstring text(const fs::path& path) {
    return fromUtf8(path.string());
}

bool existsAsAnything(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

} // namespace

DownloadTask::DownloadTask(URL url, fs::path target, HeaderMap headers, bool force,
                           std::optional<std::wstring> userAgent)
    : HTTPRequestTaskBase(std::move(userAgent)), url(std::move(url)), target(std::move(target)),
      metaPath(this->target.string() + ".meta"), partPath(this->target.string() + ".part"), headers(std::move(headers)),
      file(boost::make_shared<fs::ofstream>()), force(force) {}

fs::path DownloadTask::getTargetPath() const {
    return target;
}

Result<> DownloadTask::resetOutputStream() {
    // Closing first lets a restarted body truncate the ".part" file again, so an attempt that
    // receives the full body anew starts writing from byte zero.
    if (file->is_open())
        file->close();
    file->open(partPath, std::ios::out | std::ios::binary | std::ios::trunc);
    if (file->is_open())
        relaxPermissions(partPath);
    if (!*file)
        return Error(L"Unable to open file for writing: " + text(partPath));
    // setOutputStream swaps the output under the lock that onBody writes under, so a write never
    // reaches a stream being replaced.
    setOutputStream(file);
    return {};
}

bool DownloadTask::restartOutput() {
    return !resetOutputStream().isError();
}

TaskState DownloadTask::doRun() {
    logInfo(L"Starting download '", url, L"' -> '", text(target), L"'");
    if (!createTargetFolder())
        return TaskState::Failed;
    // A dangling symlink at the target also counts as an existing target here.
    if (existsAsAnything(target)) {
        logInfo(L"File already exists");
        std::wstring lastModified, eTag;
        // Without force, readMeta returning false means the target was fetched or confirmed
        // earlier in this run, so it is kept and no request is made.
        if (!force && !readMeta(lastModified, eTag))
            return TaskState::Done;
        // ETag is preferred; Last-Modified is sent only when no ETag was stored, and neither is
        // sent when there was no meta file, which makes the request plain.
        if (!eTag.empty())
            headers[L"If-None-Match"] = eTag;
        else if (!lastModified.empty())
            headers[L"If-Modified-Since"] = lastModified;
        logInfo(L"lastModified: ", lastModified, L" eTag: ", eTag);
    }
    if (auto opened = resetOutputStream(); opened.isError()) {
        setError(std::move(opened.getError()));
        logWarning(L"DownloadTask - ", getError().toString());
        return TaskState::Failed;
    }
    const TaskState state = runRequest(url, headers);
    // The stream is closed on every outcome, including cancellation and failure, before the state
    // is examined.
    file->close();
    if (state != TaskState::Done)
        return state;
    if (getResponseCode() == 304)
        return confirmTarget();
    // A write that failed (a full disk) shows only in the stream's state, the last bytes at closing.
    if (file->fail())
        return fail(Error(L"Unable to write file: " + text(partPath)));
    if (!replaceTarget())
        return TaskState::Failed;
    storeValidators();
    logInfo(L"Download done");
    return TaskState::Done;
}

bool DownloadTask::createTargetFolder() {
    const fs::path folder = target.parent_path();
    // A target without a folder part, such as a bare file name, needs no folder created.
    if (folder.empty() || fs::exists(folder) || fs::create_directories(folder))
        return true;
    fail(Error(L"Unable to create target directory.", {{L"Path", text(folder)}}));
    return false;
}

// The freshness rule: false when the target was fetched or confirmed in this run; otherwise
// true, with the stored validators when the companion file predates this run.
bool DownloadTask::readMeta(std::wstring& lastModified, std::wstring& eTag) {
    fs::ifstream in(metaPath, std::ios::binary);
    // Without a readable meta file no validators are known, so the target is fetched with a plain
    // request and replaced.
    if (!in)
        return true;
    boost::system::error_code error;
    const std::time_t modified = fs::last_write_time(metaPath, error);
    // A modification time in the future yields no validators, so the request is plain.
    if (modified > std::time(nullptr))
        return true;
    // Example: with the program started at 1000, a meta file touched at 1005 gives false and no
    // request, while one touched at 900 has its validators read.
    if (modified > programStartTime)
        return false;
    // Last-Modified is on the first line and ETag on the second, in the order writeMeta writes
    // them.
    lastModified = readLine(in);
    eTag = readLine(in);
    return true;
}

void DownloadTask::writeMeta(const std::wstring& lastModified, const std::wstring& eTag) {
    fs::ofstream out(metaPath, std::ios::out | std::ios::trunc);
    if (!out) {
        logWarning(L"Unable to open file for writing: ", text(metaPath));
        return;
    }
    relaxPermissions(metaPath);
    writeLine(out, lastModified);
    writeLine(out, eTag);
}

// A 304 confirms the target: its companion file counts as touched in this run. A 304 without a
// target (a server that answers an unconditional request so) is no download at all.
TaskState DownloadTask::confirmTarget() {
    if (!existsAsAnything(target))
        return fail(Error(L"Network error", {{L"HTTP error code", L"304"}}));
    // Touching the meta file makes any later task for this target in the same run skip the
    // request.
    fs::last_write_time(metaPath, std::time(nullptr));
    return TaskState::Done;
}

bool DownloadTask::replaceTarget() {
    boost::system::error_code error;
    // remove with an error code treats a missing target as no error, so only a target that exists
    // but cannot be removed is moved aside.
    fs::remove(target, error);
    if (error && !moveTargetAside()) {
        fail(Error(L"Unable to rename: " + text(target)));
        return false;
    }
    // rename sets the error code afresh, so only its own outcome is tested here.
    fs::rename(partPath, target, error);
    if (error) {
        fail(Error(L"Unable to create: " + text(target)));
        return false;
    }
    return true;
}

bool DownloadTask::moveTargetAside() {
    // Tries target + ".old0", then ".old2" up to ".old8", stopping at the first rename that
    // succeeds; if all five fail, the download fails.
    for (int number : {0, 2, 4, 6, 8}) {
        boost::system::error_code error;
        fs::rename(target, target.string() + ".old" + std::to_string(number), error);
        if (!error)
            return true;
    }
    return false;
}

void DownloadTask::storeValidators() {
    auto lastModified = getResponseHeader(L"Last-Modified");
    auto eTag = getResponseHeader(L"ETag");
    // Both validators must be present; with only one, the meta file is left as it was.
    if (lastModified && eTag)
        writeMeta(*lastModified, *eTag);
    else
        logWarning(L"Could not fetch meta data for ", text(target));
}

TaskState DownloadTask::fail(Error error) {
    // Sets and logs the error and returns Failed, so callers can return its result directly.
    setError(std::move(error));
    logWarning(getError().toString());
    return TaskState::Failed;
}
