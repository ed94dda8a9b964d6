#pragma once

#include "common/installertask.h"
#include "common/packagedownload.h"
#include "util/types.h"
#include <string>

class CommandClient;
class CommandTask;
class DataLoader;

// Installs a product's factory presets: unpacks the release's presets package into the product's factory-presets
// folder and moves the Audio Unit presets it brings into the user's presets folder. A package the loader took from
// the cache after a failed download is accepted.
class PresetInstallationTask : public PluginTask {
public:
    PresetInstallationTask(ptr<CommandClient> commandClient, ptr<DataLoader> dataLoader, std::wstring productId,
                           std::wstring displayName, std::wstring packageName, fs::path presetsFolder);

    float getProgress() override { return future.getProgress() * 0.9f; }
    std::wstring getStatusText() override { return L"Installing " + displayName + L"..."; }
    // Only whether the factory-presets folder exists.
    std::wstring describeMissing() override;

protected:
    TaskState doRun() override;

private:
    TaskState unpackPresets(const fs::path& package);
    // Replaces the user's "Factory Banks" of the product by the package's "AUPresets" folder.
    TaskState moveAuPresets(const fs::path& source);
    fs::path userFactoryBanksFolder() const;
    // Runs the command to its end; a failure becomes the task's error.
    TaskState runStep(const ptr<CommandTask>& command);
    // The same, the failure told with the message and the command's error as its cause.
    TaskState runStep(const ptr<CommandTask>& command, const std::wstring& message);

    std::wstring productId;
    std::wstring displayName;
    std::wstring packageName;
    fs::path presetsFolder;
    PackageDownload future;
    ptr<CommandClient> commandClient;
    ptr<DataLoader> dataLoader;
};
