#pragma once

#include "common/configuration.h"
#include "system/task.h"
#include <string>

// Installer work the user watches: besides running, it says how far it has come and what it is doing. The executor
// calls getProgress and getStatusText on the main thread, also while the task runs on a worker.
class InstallerTask : public Task {
public:
    // From 0 to 1; 0 when the task cannot tell.
    virtual float getProgress() = 0;
    virtual std::wstring getStatusText() = 0;
};

// Work on one product.
class PluginTask : public InstallerTask {
public:
    // Empty when what the task would install is already on disk, else one sentence naming what is missing. Looks
    // only at the disk, also on a task that never ran.
    virtual std::wstring describeMissing() = 0;
};

// Where a product's bundle lies in one format: the format's folder / (fileName + "." + extension).
fs::path installedBundlePath(const PluginFormat& format, const std::wstring& fileName);
