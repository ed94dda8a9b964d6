#pragma once

#include "common/installertask.h"
#include "common/packagedownload.h"
#include "util/types.h"
#include <string>

class CommandClient;
class DataLoader;

// Installs one package of additional files into the data folder's "dependencies" folder and leaves beside it a
// marker holding the package path, so that the same package is not unpacked again. A package the loader took from
// the cache after a failed download is accepted.
class DependencyInstallationTask : public PluginTask {
public:
    DependencyInstallationTask(ptr<CommandClient> commandClient, ptr<DataLoader> dataLoader,
                               std::wstring dependencyName, std::wstring packagePath);

    float getProgress() override { return future.getProgress() * 0.9f; }
    // The download's own percentage while it runs.
    std::wstring getStatusText() override;
    // Whether the folder and the marker exist; the marker's content is not read.
    std::wstring describeMissing() override;

protected:
    TaskState doRun() override;

private:
    fs::path getFolder() const;
    fs::path getMarkerPath() const;
    TaskState installPackage(const fs::path& package);
    // The marker's package path; empty when there is none or it cannot be read.
    std::wstring readMarker() const;
    void writeMarker() const;

    std::wstring dependencyName;
    std::wstring packagePath;
    PackageDownload future;
    ptr<CommandClient> commandClient;
    ptr<DataLoader> dataLoader;
};
