#pragma once

#include "util/error.h"
#include "util/types.h"
#include <mutex>
#include <string>

class DataLoader;
class FileFuture;
class Task;
enum class TaskState : int32_t;

// The package download of a product task: started by the task's first run on the executor's worker, and read by
// the main thread (progress, status) while the task runs.
class PackageDownload {
public:
    // The future of the first call's load of "files/releases/" + packageName (a cached copy allowed, never forced);
    // later calls return it again.
    ptr<FileFuture> start(DataLoader& loader, const std::wstring& packageName, bool shared);
    // None before the first start.
    ptr<FileFuture> get() const;
    // The download's progress (0 to 1); 0 before the first start.
    float getProgress() const;

private:
    mutable std::mutex mutex;
    ptr<FileFuture> future;
};

// Where a package stands for the task that waits on it: Running while it comes; Done once it is there; Failed when
// its load failed or was cancelled, after setting the task's error (`message`, with the load's error as cause) and
// logging it as a warning.
TaskState awaitPackage(Task& task, FileFuture& future, const std::wstring& message,
                       SourceLocation location = SourceLocation::current());
