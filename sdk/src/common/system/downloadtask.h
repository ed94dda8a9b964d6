#pragma once

#include "system/httprequesttask.h"
#include "util/error.h"
#include "util/types.h"
#include <boost/filesystem/fstream.hpp>
#include <cstdint>
#include <string>

// When this run of the program started, in whole seconds since 1970: companion files touched
// later than this were written or confirmed in this run.
extern int64_t programStartTime;

// Fetches one address into one file. The body goes into target + ".part" and takes the target's
// place only after the request has succeeded; the validators go into target + ".meta". An
// existing target is revalidated with the server once per run (conditional request), or not at
// all when `force` asks for a plain download. A target that cannot be removed is moved aside to
// target + ".old" and 0, 2, 4, 6 or 8. Two downloads of the same target must not run at once.
class DownloadTask : public HTTPRequestTaskBase {
public:
    DownloadTask(URL url, fs::path target, HeaderMap headers, bool force, std::optional<std::wstring> userAgent);

    virtual fs::path getTargetPath() const;
    virtual Result<> resetOutputStream();

protected:
    TaskState doRun() override;
    bool restartOutput() override;

private:
    bool createTargetFolder();
    bool readMeta(std::wstring& lastModified, std::wstring& eTag);
    void writeMeta(const std::wstring& lastModified, const std::wstring& eTag);
    TaskState confirmTarget();
    bool replaceTarget();
    bool moveTargetAside();
    void storeValidators();
    TaskState fail(Error error);

    URL url;
    fs::path target;
    fs::path metaPath;
    fs::path partPath;
    HeaderMap headers;
    ptr<fs::ofstream> file;
    bool force;
};
