/*
 * Models a catalogue product built from one index entry: the index reader adds the versions and
 * formats it finds, refreshInstallState checks the bundle of each enabled offered format on disk,
 * and install and uninstall turn release data into tasks submitted to the executor. Each submitted
 * task is kept in tasks with its finished event connected to onTaskFinished, which, once the last
 * one has finished, clears the list and looks at the disk again. installStateChanged follows each
 * refresh and tasksChanged each submission.
 */
#include "common/plugin.h"

#include "common/dependencyinstallationtask.h"
#include "common/errorhandler.h"
#include "common/plugininstallationtask.h"
#include "common/pluginrepository.h"
#include "common/pluginuninstallationtask.h"
#include "common/presetinstallationtask.h"
#include "common/taskexecutor.h"
#include "system/platform.h"
#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <stdexcept>

namespace {

constexpr uint32_t magenta = 0xFFFF00FF;

} // namespace

uint32_t parseProductColor(const std::string& text) {
    try {
        // The alpha byte is forced to full: "ff8800" parses to 0x00FF8800 and becomes 0xFFFF8800.
        // Parsing stops at the first non-hex character, so "12zz" gives 0xFF000012.
        return static_cast<uint32_t>(std::stoi(text, nullptr, 16)) | 0xFF000000u;
    } catch (const std::logic_error&) {
        // std::invalid_argument, for text with no hex digit, and std::out_of_range, for a value
        // beyond int such as "80000000", both derive from std::logic_error, so both give magenta.
        return magenta;
    }
}

Plugin::Plugin(const boost::property_tree::ptree& entry, ptr<Configuration> configuration)
    : configuration(std::move(configuration)) {
    id = fromUtf8(entry.get<std::string>("id"));
    displayName = fromUtf8(entry.get<std::string>("displayName"));
    fileName = fromUtf8(entry.get<std::string>("fileName"));
    // Only the exact text "true" marks the product free; a missing key or any other text leaves it
    // false.
    free = entry.get<std::string>("free", "") == "true";
    tagLine = fromUtf8(entry.get<std::string>("tagLine", ""));
    if (auto text = entry.get_optional<std::string>("color"))
        color = parseProductColor(*text);
}

void Plugin::addVersion(uint32_t version) {
    if (version > newestVersion)
        newestVersion = version;
    versions.insert(version);
}

void Plugin::addFormat(const std::wstring& formatId) {
    formats.insert(formatId);
}

uint32_t Plugin::findInstalledVersion(const PluginFormat& format) const {
    const fs::path path = installedBundlePath(format, fileName);
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A missing bundle gives file_not_found and is not warned about; for other failures the status
    // does not exist either, so the format counts as not installed after the warning.
    if (ec && status.type() != fs::file_not_found)
        logWarning(L"Could not look at '", fromUtf8(path.string()), L"': ", fromUtf8(ec.message()));
    if (!fs::exists(status))
        return 0;
    // Sonolet bundles are not read and are taken to be at the newest version the index offers;
    // other formats read the version from the bundle's info.
    const uint32_t version = format.kind == PluginFormatKind::Sonolet ? newestVersion : readBundleInfo(path).version;
    // A bundle without a readable version still counts as installed.
    return version == 0 ? 1 : version;
}

void Plugin::refreshInstallState() {
    installedVersion = 0;
    installedKinds.clear();
    for (const PluginFormat& format : configuration->formats) {
        if (!format.enabled || !hasFormat(format.id))
            continue;
        const uint32_t version = findInstalledVersion(format);
        if (version == 0)
            continue;
        // The smallest version wins: with formats installed at 5 and 3, installedVersion becomes
        // 3.
        if (installedVersion == 0 || version < installedVersion)
            installedVersion = version;
        installedKinds.insert(format.kind);
    }
    installStateChanged.emit(*this);
}

bool Plugin::canInstall(const ptr<PluginRepository>& repository) const {
    if (installedVersion != 0)
        return false;
    const uint32_t coreVersion = repository->getInstalledCoreVersion();
    // A core version of 0 means no runtime is installed, and then any product that is not
    // installed may be offered.
    return coreVersion == 0 || hasVersion(coreVersion);
}

bool Plugin::requiresUpdate(const ptr<PluginRepository>& repository) const {
    const uint32_t coreVersion = repository->getInstalledCoreVersion();
    return coreVersion != 0 && !hasVersion(coreVersion);
}

Result<std::vector<ptr<PluginTask>>> Plugin::generateInstallTasks(uint32_t version,
                                                                  const ptr<PluginRepository>& repository,
                                                                  const ptr<CommandClient>& commandClient,
                                                                  const ptr<DataLoader>& dataLoader) {
    Result<const Release*> release = repository->findRelease(version);
    // The repository's error becomes the cause of a new error, and no task is made.
    if (release.isError()) {
        Error error(L"Unable to generate install tasks");
        error.cause = std::make_unique<Error>(release.getError());
        return error;
    }
    auto entry = release.getValue()->pluginVersionData.find(id);
    if (entry == release.getValue()->pluginVersionData.end())
        return Error(L"Plugin not found in pluginVersionData", {{L"id", id}, {L"version", std::to_wstring(version)}});
    const PluginVersionData& data = entry->second;
    std::vector<ptr<PluginTask>> tasks;
    if (!data.packagePresets.empty())
        tasks.push_back(boost::make_shared<PresetInstallationTask>(commandClient, dataLoader, id, displayName,
                                                                   data.packagePresets,
                                                                   getSystemPaths().getFactoryPresetsFolder(id)));
    for (const PluginFormat& format : configuration->formats)
        if (format.enabled && data.formats.count(format.id) > 0)
            tasks.push_back(boost::make_shared<PluginInstallationTask>(commandClient, dataLoader, id, displayName,
                                                                       fileName, data, format));
    for (const std::wstring& name : data.dependencies) {
        auto package = release.getValue()->dependencies.find(name);
        // A dependency that the product names but the release's dependency map lacks is skipped
        // with a warning instead of failing the whole install.
        if (package == release.getValue()->dependencies.end()) {
            logWarning(L"URL not found for dependency: ", name);
            continue;
        }
        tasks.push_back(
            boost::make_shared<DependencyInstallationTask>(commandClient, dataLoader, name, package->second));
    }
    return tasks;
}

void Plugin::install(uint32_t version, const ptr<TaskExecutor>& executor, const ptr<PluginRepository>& repository,
                     const ptr<CommandClient>& commandClient, const ptr<DataLoader>& dataLoader,
                     const ptr<ErrorHandler>& errorHandler) {
    Result<std::vector<ptr<PluginTask>>> generated =
        generateInstallTasks(version, repository, commandClient, dataLoader);
    if (generated.isError()) {
        errorHandler->report(Severity::Error, generated.getError());
        return;
    }
    for (const ptr<PluginTask>& task : generated.getValue())
        attach(task, *executor);
    tasksChanged.emit(*this);
}

void Plugin::uninstall(const ptr<TaskExecutor>& executor, const ptr<CommandClient>& commandClient) {
    for (const PluginFormat& format : configuration->formats)
        if (format.enabled && hasFormat(format.id))
            attach(boost::make_shared<PluginUninstallationTask>(commandClient, id, displayName, fileName, format),
                   *executor);
    tasksChanged.emit(*this);
}

// Connected before the executor's own handler, so the product hears of each task first.
void Plugin::attach(const ptr<PluginTask>& task, TaskExecutor& executor) {
    // The task is stored before it is submitted, so it is already in tasks when its finished event
    // reaches onTaskFinished.
    tasks.push_back(task);
    task->finished.then(this, &Plugin::onTaskFinished);
    executor.submit(task);
}

void Plugin::onTaskFinished(Task&) {
    // Any unfinished task keeps the list: with two tasks, the first one's finish returns here and
    // the second one's clears the list.
    for (const ptr<PluginTask>& task : tasks)
        if (!isFinished(task->getState()))
            return;
    tasks.clear();
    // Clearing first makes isBusy false before refreshInstallState emits installStateChanged.
    refreshInstallState();
}
