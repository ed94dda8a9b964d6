/*
 * Keeps the catalogue on the main thread. reload creates one PluginReloadTask, submits it to the
 * executor and waits for its finished event. On failure onLoadDone reports a fatal error and
 * forgets the task; on success it moves the task's plugin and release lists into the public fields
 * and emits reloaded. The subscription to the core product's installStateChanged moves from the
 * old core entry to the new one, so installedCoreVersion keeps following installs. Lookups are
 * linear scans of the lists.
 */
#include "common/pluginrepository.h"

#include "common/errorhandler.h"
#include "common/plugin.h"
#include "common/pluginreloadtask.h"
#include "common/taskexecutor.h"
#include <algorithm>
#include <stdexcept>

namespace {

const wchar_t* const coreId = L"core";

} // namespace

PluginRepository::PluginRepository(ptr<DataLoader> loader, ptr<Configuration> configuration, ptr<Session> session,
                                   ptr<TaskExecutor> executor, ptr<ErrorHandler> errorHandler)
    : loader(std::move(loader)), configuration(std::move(configuration)), session(std::move(session)),
      executor(std::move(executor)), errorHandler(std::move(errorHandler)) {}

ptr<PluginReloadTask> PluginRepository::reload() {
    // A kept task is either one still running or a finished successful one, because only the
    // failure path resets it; a second load therefore starts only after a failure.
    if (reloadTask)
        return reloadTask;
    reloadTask = boost::make_shared<PluginReloadTask>(loader, configuration);
    reloadTask->finished.then(getToken(), [this] { onLoadDone(); });
    executor->submit(reloadTask);
    return reloadTask;
}

void PluginRepository::onLoadDone() {
    if (reloadTask->getState() != TaskState::Done) {
        Error error(L"Could not load plugin information.");
        error.cause = std::make_unique<Error>(reloadTask->getError());
        // Resetting before the report means a reload called from the error handler starts a fresh
        // load instead of getting the failed task back.
        reloadTask.reset();
        errorHandler->report(Severity::Fatal, error);
        return;
    }
    takeOverResults(*reloadTask);
    reloaded.emit(*this);
}

void PluginRepository::takeOverResults(PluginReloadTask& task) {
    // Disconnects from the old core entry before the list is replaced; otherwise that object could
    // still overwrite installedCoreVersion.
    if (ptr<Plugin> core = findPlugin(coreId))
        core->installStateChanged.disconnect(getToken());
    offline = task.isOffline();
    plugins = std::move(task.getPlugins());
    releases = std::move(task.getReleases());
    // Stays zero when the new index has no "core" product.
    installedCoreVersion = 0;
    if (ptr<Plugin> core = findPlugin(coreId)) {
        core->installStateChanged.then(getToken(), this, &PluginRepository::onCorePluginChanged);
        installedCoreVersion = core->installedVersion;
    }
}

void PluginRepository::onCorePluginChanged(Plugin& core) {
    installedCoreVersion = core.installedVersion;
}

ptr<Plugin> PluginRepository::findPlugin(const std::wstring& id) const {
    // The first entry with that id wins; gives nullptr when none matches.
    auto found = std::find_if(plugins.begin(), plugins.end(), [&id](const ptr<Plugin>& p) { return p->id == id; });
    return found == plugins.end() ? nullptr : *found;
}

Result<const Release*> PluginRepository::findRelease(uint32_t version) const {
    for (const Release& release : releases)
        if (release.version == version)
            return &release;
    return Error(L"Unable to find release in PluginRepository", {{L"version", std::to_wstring(version)}});
}

const Release& PluginRepository::getLatestRelease() const {
    // releases is newest first, so the first non-preview is the newest regular release: for
    // versions 12 (preview), 11, 10 the result is 11.
    for (const Release& release : releases)
        if (!release.preview)
            return release;
    throw std::runtime_error("No releases found");
}
