/*
 * Keeps a product task's package future behind a mutex, so the worker that starts the load and the
 * main thread that polls progress see the same pointer, and turns the future's state into the
 * waiting task's state.
 */
#include "common/packagedownload.h"

#include "common/dataloader.h"
#include "util/log.h"

ptr<FileFuture> PackageDownload::start(DataLoader& loader, const std::wstring& packageName, bool shared) {
    std::lock_guard lock(mutex);
    // Only the first call loads; later calls return the first future, even when given another
    // loader or name.
    if (!future)
        future = loader.load(L"files/releases/" + packageName, packageName, true, shared, false);
    return future;
}

ptr<FileFuture> PackageDownload::get() const {
    std::lock_guard lock(mutex);
    return future;
}

float PackageDownload::getProgress() const {
    ptr<FileFuture> current = get();
    return current ? current->getProgress() : 0.0f;
}

TaskState awaitPackage(Task& task, FileFuture& future, const std::wstring& message, SourceLocation location) {
    const TaskState state = future.getState();
    if (state == TaskState::Failed || state == TaskState::Cancelled) {
        Error error(message, location);
        error.cause = std::make_unique<Error>(future.getError());
        logWarning(error.toString());
        task.setError(std::move(error));
        return TaskState::Failed;
    }
    return isFinished(state) ? TaskState::Done : TaskState::Running;
}
