#pragma once

#include "common/configuration.h"
#include "common/installertask.h"
#include "util/types.h"
#include <string>

class CommandClient;

// Removes one format's bundle of one product (for AAX also a bundle of the same name directly in the system's AAX
// plug-ins folder), through file commands that go to the privileged helper when this process lacks the rights.
class PluginUninstallationTask : public PluginTask {
public:
    PluginUninstallationTask(ptr<CommandClient> commandClient, std::wstring productId, std::wstring displayName,
                             std::wstring fileName, PluginFormat format);

    float getProgress() override { return 0; }
    std::wstring getStatusText() override { return L"Uninstalling " + displayName + L"..."; }
    std::wstring describeMissing() override { return {}; }

    const std::wstring productId;
    const std::wstring displayName;
    const std::wstring fileName;
    const PluginFormat format;

protected:
    TaskState doRun() override;

private:
    std::vector<fs::path> pathsToRemove() const;

    const ptr<CommandClient> commandClient;
};
