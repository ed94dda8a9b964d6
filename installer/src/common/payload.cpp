/*
 * Finds the offline payload beside the running bundle and unpacks it into the download cache,
 * skipping both steps when the running bundle is the same file as the installer bundle.
 */
#include "common/payload.h"

#include "common/downloadcache.h"
#include "system/systempaths.h"
#include "util/log.h"
#include "util/unzip.h"
#include <boost/filesystem/operations.hpp>

namespace {

bool launchedFromDataFolder() {
    const SystemPaths& paths = getSystemPaths();
    boost::system::error_code ec;
    // An error from fs::equivalent, such as a path that does not exist, counts as not launched
    // from there, so the payload is still looked for.
    if (!fs::equivalent(paths.bundlePath, paths.getInstallerBundlePath(), ec) || ec)
        return false;
    logInfo(L"Skipping payload check since launched from quorVandel folder");
    return true;
}

fs::path payloadPath() {
    return getSystemPaths().bundlePath.parent_path() / ".payload";
}

bool isPayloadFile(const fs::path& path) {
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Status errors are ignored: a path that cannot be examined counts as absent, just as a
    // directory does.
    return fs::exists(status) && !fs::is_directory(status);
}

} // namespace

bool hasPayload() {
    return !launchedFromDataFolder() && isPayloadFile(payloadPath());
}

void deployPayload() {
    if (launchedFromDataFolder())
        return;
    const fs::path payload = payloadPath();
    if (!isPayloadFile(payload)) {
        logInfo(L"No payload found, continuing in online mode.");
        return;
    }
    const fs::path target = getCacheFolder();
    logInfo(L"Deploying payload from ", payload, L" to ", target);
    unzip(payload, L"", target, true);
}

TaskState PayloadDeployTask::doRun() {
    deployPayload();
    return TaskState::Done;
}
