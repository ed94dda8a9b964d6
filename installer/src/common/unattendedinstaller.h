#pragma once

#include "common/errorhandler.h"
#include "util/error.h"
#include "util/eventtokenprovider.h"
#include "util/types.h"
#include <cstdint>
#include <string>
#include <vector>

class AffiliateManager;
class CommandClient;
class Configuration;
class DataLoader;
class Plugin;
class PluginRepository;
class ServerApi;
class TaskExecutor;
struct StartupInfo;

// The run of a "--quiet" start: "sync", "install" or "uninstall" without a window, everything in the calling thread.
// Its result is the process's exit status: 1 once any error has been reported, failed tasks included.
class UnattendedInstaller : public EventTokenProvider {
public:
    UnattendedInstaller(ptr<ErrorHandler> errorHandler, ptr<TaskExecutor> taskExecutor, ptr<ServerApi> serverApi,
                        ptr<AffiliateManager> affiliateManager, ptr<StartupInfo> startupInfo,
                        ptr<CommandClient> commandClient, ptr<DataLoader> dataLoader);

    // Throws std::runtime_error "No releases found" when the index has no release that is not a preview.
    int run();

    void onError(Severity severity, Error const& error);
    // The built-in configuration with VST3 on, and VST2, AU and AAX on only where their folder option is given.
    ptr<Configuration> makeConfiguration();
    // The argument after the first one equal to option; empty when there is none.
    std::wstring getArgumentAfter(const std::wstring& option);
    // The products "--plugins" names by id, display name or file name, in its order; unknown names are reported.
    std::vector<ptr<Plugin>> pluginsToInstall(ptr<PluginRepository> repository);

private:
    int sync();
    int install(std::vector<ptr<Plugin>> products, uint32_t version, ptr<PluginRepository> repository,
                ptr<TaskExecutor> executor);
    int uninstall(const std::vector<ptr<Plugin>>& products, ptr<TaskExecutor> executor);
    int exitStatus() const { return errorReported ? 1 : 0; }

    bool lastErrorFatal = false;
    bool errorReported = false;
    ptr<ErrorHandler> errorHandler;
    ptr<TaskExecutor> taskExecutor;
    ptr<ServerApi> serverApi;
    ptr<AffiliateManager> affiliateManager;
    ptr<StartupInfo> startupInfo;
    ptr<CommandClient> commandClient;
    ptr<DataLoader> dataLoader;
};
