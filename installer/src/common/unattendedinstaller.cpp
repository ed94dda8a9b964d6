/*
 * Runs a quiet start to completion in the calling thread and returns the exit status. run builds a
 * configuration from the command line, loads the plugin repository, resolves the --plugins names,
 * then dispatches on the argument after --quiet to sync, install or uninstall. onError listens to
 * the error hub and keeps two flags. errorReported stays set once any error arrives and makes the
 * final status 1. lastErrorFatal reflects only the latest report and stops each step at once.
 * Tasks pass through a wrapper that turns each failed task into an Error report.
 */
#include "common/unattendedinstaller.h"

#include "common/configuration.h"
#include "common/plugin.h"
#include "common/pluginrepository.h"
#include "common/release.h"
#include "common/serverapi.h"
#include "common/startupinfo.h"
#include "common/taskexecutor.h"
#include "system/affiliatemanager.h"
#include "system/session.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

namespace {

// The executor handed in, with every task that fails reported to the error hub, so that a failed installation or
// removal gives the run its exit status 1.
class FailureReportingExecutor : public TaskExecutor {
public:
    FailureReportingExecutor(ptr<TaskExecutor> executor, ptr<ErrorHandler> errorHandler)
        : executor(std::move(executor)), errorHandler(std::move(errorHandler)) {}

    void submit(ptr<InstallerTask> task) override {
        // Subscribes before submitting, so an executor that finishes the task inside submit still
        // has its failure reported.
        task->finished.then(token.getToken(), [this](Task& finished) {
            if (finished.getState() == TaskState::Failed)
                errorHandler->report(Severity::Error, finished.getError());
        });
        executor->submit(task);
    }
    void stop() override { executor->stop(); }
    const std::vector<ptr<InstallerTask>>& getTasks() override { return executor->getTasks(); }
    float getProgress() override { return executor->getProgress(); }

private:
    ptr<TaskExecutor> executor;
    ptr<ErrorHandler> errorHandler;
    EventTokenProvider token;
};

bool namesProduct(const Plugin& product, const std::wstring& name) {
    // An exact comparison, case included, against any of the three names.
    return product.id == name || product.displayName == name || product.fileName == name;
}

} // namespace

UnattendedInstaller::UnattendedInstaller(ptr<ErrorHandler> errorHandler, ptr<TaskExecutor> taskExecutor,
                                         ptr<ServerApi> serverApi, ptr<AffiliateManager> affiliateManager,
                                         ptr<StartupInfo> startupInfo, ptr<CommandClient> commandClient,
                                         ptr<DataLoader> dataLoader)
    : errorHandler(std::move(errorHandler)), taskExecutor(std::move(taskExecutor)), serverApi(std::move(serverApi)),
      affiliateManager(std::move(affiliateManager)), startupInfo(std::move(startupInfo)),
      commandClient(std::move(commandClient)), dataLoader(std::move(dataLoader)) {
    this->errorHandler->then(getToken(), this, &UnattendedInstaller::onError);
}

int UnattendedInstaller::run() {
    const ptr<Configuration> configuration = makeConfiguration();
    const auto repository =
        boost::make_shared<PluginRepository>(dataLoader, configuration, getSession(), taskExecutor, errorHandler);
    repository->reload();
    // A fatal report from reload, such as an index that cannot be loaded, ends the run before the
    // mode is read.
    if (lastErrorFatal)
        return 1;
    const std::wstring mode = getArgumentAfter(L"--quiet");
    // Names are resolved and unknown ones reported before dispatch, so even sync exits 1 over an
    // unknown name.
    std::vector<ptr<Plugin>> products = pluginsToInstall(repository);
    const uint32_t version = repository->getLatestRelease().version;
    const auto executor = boost::make_shared<FailureReportingExecutor>(taskExecutor, errorHandler);
    if (mode == L"sync")
        return sync();
    if (mode == L"install")
        return install(std::move(products), version, repository, executor);
    if (mode == L"uninstall")
        return uninstall(products, executor);
    errorHandler->report(Severity::Fatal, Error(L"One of \"install\" or \"uninstall\" should follow --quiet"));
    return 1;
}

void UnattendedInstaller::onError(Severity severity, Error const& error) {
    logWarning(error.toString());
    errorReported = true;
    // Overwritten by each report: a later non-fatal error clears it, while errorReported is never
    // cleared.
    lastErrorFatal = severity == Severity::Fatal;
}

ptr<Configuration> UnattendedInstaller::makeConfiguration() {
    auto configuration = boost::make_shared<Configuration>();
    configuration->setFolder(PluginFormatKind::Vst2, toUtf8(getArgumentAfter(L"--vst2Path")));
    configuration->setFolder(PluginFormatKind::Au, toUtf8(getArgumentAfter(L"--auPath")));
    configuration->setFolder(PluginFormatKind::Aax, toUtf8(getArgumentAfter(L"--aaxPath")));
    for (PluginFormat& format : configuration->formats)
        if (format.kind == PluginFormatKind::Vst3)
            format.enabled = true;
    return configuration;
}

std::wstring UnattendedInstaller::getArgumentAfter(const std::wstring& option) {
    const std::vector<std::wstring>& args = startupInfo->args;
    const auto found = std::find(args.begin(), args.end(), option);
    // Only the first occurrence counts, and an option in last place has no value, so a trailing
    // --quiet gives an empty mode.
    if (found == args.end() || found + 1 == args.end())
        return {};
    return *(found + 1);
}

std::vector<ptr<Plugin>> UnattendedInstaller::pluginsToInstall(ptr<PluginRepository> repository) {
    std::vector<ptr<Plugin>> products;
    // A name given twice is matched twice, and its product is listed twice.
    for (const std::wstring& name : split(getArgumentAfter(L"--plugins"), L',', true, true)) {
        const auto found = std::find_if(repository->plugins.begin(), repository->plugins.end(),
                                        [&name](const ptr<Plugin>& product) { return namesProduct(*product, name); });
        if (found == repository->plugins.end())
            errorHandler->report(Severity::Error, Error(L"Unknown plugin: \"" + name + L"\""));
        else
            products.push_back(*found);
    }
    return products;
}

int UnattendedInstaller::sync() {
    const ptr<GetSessionFuture> future = serverApi->getSession(getSession()->id, affiliateManager->code, true);
    // Blocks by polling every 100 ms; nothing else runs in this thread meanwhile.
    while (!isFinished(future->getState()))
        boost::this_thread::sleep(boost::posix_time::milliseconds(100));
    if (future->getState() == TaskState::Done)
        return exitStatus();
    Error error(L"Failed to sync session.");
    error.cause = std::make_unique<Error>(future->getError());
    errorHandler->report(Severity::Fatal, error);
    return 1;
}

int UnattendedInstaller::install(std::vector<ptr<Plugin>> products, uint32_t version, ptr<PluginRepository> repository,
                                 ptr<TaskExecutor> executor) {
    // With nothing named, the runtime is not added either, so an install without --plugins changes
    // nothing.
    if (products.empty())
        return exitStatus();
    if (ptr<Plugin> runtime = repository->findPlugin(L"core"))
        products.push_back(runtime);
    else
        errorHandler->report(Severity::Fatal, Error(L"Could not find Tessarine in plugin repository."));
    for (const ptr<Plugin>& product : products) {
        // A fatal report ends the run after the current product; failed tasks report only Error,
        // so the loop continues past them.
        product->install(version, executor, repository, commandClient, dataLoader, errorHandler);
        if (lastErrorFatal)
            return 1;
    }
    return exitStatus();
}

int UnattendedInstaller::uninstall(const std::vector<ptr<Plugin>>& products, ptr<TaskExecutor> executor) {
    for (const ptr<Plugin>& product : products) {
        product->uninstall(executor, commandClient);
        if (lastErrorFatal)
            return 1;
    }
    return exitStatus();
}
