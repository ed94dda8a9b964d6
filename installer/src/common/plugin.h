#pragma once

#include "common/configuration.h"
#include "common/installertask.h"
#include "util/error.h"
#include "util/event.h"
#include "util/types.h"
#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/smart_ptr/enable_shared_from_raw.hpp>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CommandClient;
class DataLoader;
class ErrorHandler;
class PluginRepository;
class Task;
class TaskExecutor;

// One product of the catalogue (an audio plug-in, the runtime "core" or a sound-content pack): its identity from
// the release index, the releases and formats that offer it, what the last look at the disk found installed, and
// its pending tasks. Made and refreshed once by the index reader on its worker; used on the main thread after that.
class Plugin : public boost::enable_shared_from_raw {
public:
    // Throws the property tree's bad-path error when "id", "displayName" or "fileName" is missing.
    Plugin(const boost::property_tree::ptree& entry, ptr<Configuration> configuration);

    void addVersion(uint32_t version);
    void addFormat(const std::wstring& formatId);
    bool hasVersion(uint32_t version) const { return versions.count(version) > 0; }
    bool hasFormat(const std::wstring& formatId) const { return formats.count(formatId) > 0; }
    bool isInstalled() const { return installedVersion != 0; }
    bool isBusy() const { return !tasks.empty(); }

    // Looks for the product's bundle in every enabled format that is offered for it, then emits
    // installStateChanged. Nothing is remembered between refreshes.
    void refreshInstallState();

    // Whether the product may be offered next to the installed runtime: not installed, and carried by the
    // runtime's release when there is one.
    bool canInstall(const ptr<PluginRepository>& repository) const;
    // The installed runtime's release does not carry the product.
    bool requiresUpdate(const ptr<PluginRepository>& repository) const;
    // The tasks that install the product at that release, in order: presets, one per enabled format that the
    // release offers, one per additional-files package. Nothing is attached or started.
    Result<std::vector<ptr<PluginTask>>> generateInstallTasks(uint32_t version, const ptr<PluginRepository>& repository,
                                                              const ptr<CommandClient>& commandClient,
                                                              const ptr<DataLoader>& dataLoader);
    // Attaches and submits the installation tasks; an error is reported instead and nothing is attached.
    void install(uint32_t version, const ptr<TaskExecutor>& executor, const ptr<PluginRepository>& repository,
                 const ptr<CommandClient>& commandClient, const ptr<DataLoader>& dataLoader,
                 const ptr<ErrorHandler>& errorHandler);
    // Attaches and submits one removal per enabled format the product is offered in, installed or not.
    void uninstall(const ptr<TaskExecutor>& executor, const ptr<CommandClient>& commandClient);
    // Once every attached task has finished, lets go of them and looks at the disk again.
    void onTaskFinished(Task& task);

    Event<Plugin&> installStateChanged;
    Event<Plugin&> highlightRequested;
    Event<Plugin&> tasksChanged;
    ptr<Configuration> configuration;
    std::wstring id;
    std::wstring displayName;
    std::wstring fileName;
    uint32_t color = 0xFFFF00FF;
    std::set<PluginFormatKind> installedKinds;
    std::vector<ptr<PluginTask>> tasks;
    uint32_t newestVersion = 0;
    // The smallest version among the installed formats; 0 when none is installed.
    uint32_t installedVersion = 0;
    std::set<uint32_t> versions;
    std::set<std::wstring> formats;
    bool free = false;
    std::wstring tagLine;

private:
    void attach(const ptr<PluginTask>& task, TaskExecutor& executor);
    // 0 when the format's bundle is absent.
    uint32_t findInstalledVersion(const PluginFormat& format) const;
};

// A product colour as the index writes it (hexadecimal RGB), made opaque; magenta when it cannot be read.
uint32_t parseProductColor(const std::string& text);
