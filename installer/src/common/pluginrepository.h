#pragma once

#include "common/release.h"
#include "util/error.h"
#include "util/event.h"
#include "util/eventtokenprovider.h"
#include "util/types.h"
#include <cstdint>
#include <string>
#include <vector>

class Configuration;
class DataLoader;
class ErrorHandler;
class Plugin;
class PluginReloadTask;
class Session;
class TaskExecutor;

// The installer's catalogue: the products and releases of the release index last loaded, and the release of the
// runtime "core" installed on this computer. Loads the index once (again only after a failed load) on the task
// executor and takes the results on the main thread; every operation runs there.
class PluginRepository : public EventTokenProvider {
public:
    PluginRepository(ptr<DataLoader> loader, ptr<Configuration> configuration, ptr<Session> session,
                     ptr<TaskExecutor> executor, ptr<ErrorHandler> errorHandler);

    // The load in progress or the last successful one; starts a load when there is neither. With an executor that
    // runs the task at once, a failed load gives an empty result.
    ptr<PluginReloadTask> reload();

    ptr<Plugin> findPlugin(const std::wstring& id) const;
    // The first release of this version; the pointer lives until the next successful load.
    Result<const Release*> findRelease(uint32_t version) const;
    // The newest release that is not a preview; throws std::runtime_error "No releases found" when there is none.
    const Release& getLatestRelease() const;
    uint32_t getInstalledCoreVersion() const { return installedCoreVersion; }

    // After each successful load.
    Event<PluginRepository&> reloaded;
    // In the order in which each product id first occurs in the index.
    std::vector<ptr<Plugin>> plugins;
    // Newest first.
    std::vector<Release> releases;
    // The index came from the download cache instead of a completed download.
    bool offline = false;

private:
    void onLoadDone();
    void onCorePluginChanged(Plugin& core);
    void takeOverResults(PluginReloadTask& task);

    ptr<DataLoader> loader;
    ptr<Configuration> configuration;
    ptr<Session> session;
    ptr<TaskExecutor> executor;
    ptr<ErrorHandler> errorHandler;
    ptr<PluginReloadTask> reloadTask;
    uint32_t installedCoreVersion = 0;
};
