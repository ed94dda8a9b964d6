#pragma once

#include "common/configuration.h"
#include "common/installertask.h"
#include "common/packagedownload.h"
#include "util/types.h"
#include <string>

class CommandClient;
class DataLoader;
class FileFuture;
struct PluginVersionData;

// Installs one product in one format: downloads the release's package into the cache, removes the bundle installed
// now and unpacks the package's bundle into the format's folder. While the package is coming, a run returns Running.
class PluginInstallationTask : public PluginTask {
public:
    PluginInstallationTask(ptr<CommandClient> commandClient, ptr<DataLoader> dataLoader, std::wstring productId,
                           std::wstring displayName, std::wstring fileName, const PluginVersionData& versionData,
                           PluginFormat format);

    // At most 0.9 until the task has finished.
    float getProgress() override { return future.getProgress() * 0.9f; }
    std::wstring getStatusText() override;
    std::wstring describeMissing() override;

protected:
    TaskState doRun() override;

private:
    // Never from a stale cached copy: the download itself must have succeeded.
    TaskState installPackage(FileFuture& package);
    TaskState removeInstalledBundle();
    void createUserPresetsFolder();
    TaskState failLogged(Error error);

    std::wstring productId;
    std::wstring displayName;
    std::wstring fileName;
    std::wstring packageName;
    PluginFormat format;
    PackageDownload future;
    ptr<DataLoader> dataLoader;
    ptr<CommandClient> commandClient;
};
