/*
 * Installs one product in one format through the command client: each run polls the shared package
 * download until it is there, then removes the installed bundle, creates the user presets folder
 * for the runtime and unpacks the bundle's folder from the package into place. Each command runs
 * to its end inside the run before the next step starts.
 */
#include "common/plugininstallationtask.h"

#include "common/commandclient.h"
#include "common/dataloader.h"
#include "common/pluginuninstallationtask.h"
#include "common/release.h"
#include "system/systempaths.h"
#include "util/log.h"
#include <boost/filesystem/operations.hpp>

PluginInstallationTask::PluginInstallationTask(ptr<CommandClient> commandClient, ptr<DataLoader> dataLoader,
                                               std::wstring productId, std::wstring displayName, std::wstring fileName,
                                               const PluginVersionData& versionData, PluginFormat format)
    : productId(std::move(productId)), displayName(std::move(displayName)), fileName(std::move(fileName)),
      packageName(versionData.packageMac), format(std::move(format)), dataLoader(std::move(dataLoader)),
      commandClient(std::move(commandClient)) {}

std::wstring PluginInstallationTask::getStatusText() {
    if (format.kind == PluginFormatKind::Sonolet)
        return L"Installing Sonolet \"" + displayName + L"\"...";
    return L"Installing " + displayName + L"...";
}

std::wstring PluginInstallationTask::describeMissing() {
    boost::system::error_code ec;
    // fs::exists returns false on an error, so an unreadable path is also reported as missing.
    if (fs::exists(installedBundlePath(format, fileName), ec))
        return {};
    return displayName + L" is missing " + format.name + L" files.";
}

TaskState PluginInstallationTask::doRun() {
    // The load is shared under the package name, so the formats of one product that wait at the
    // same time share one download.
    ptr<FileFuture> package = future.start(*dataLoader, packageName, true);
    const TaskState state = awaitPackage(*this, *package, L"Could not install " + displayName + L".");
    if (state != TaskState::Done)
        return state;
    return installPackage(*package);
}

TaskState PluginInstallationTask::installPackage(FileFuture& package) {
    // The future can be Done from an older cached copy after a failed download; that case fails
    // here, with the download's error as the cause.
    if (package.getDownloadState() != TaskState::Done) {
        Error error(L"Could not fetch " + displayName + L".");
        error.cause = std::make_unique<Error>(package.getDownloadTaskError());
        return failLogged(std::move(error));
    }
    // A failed removal ends the install before anything is unpacked.
    if (removeInstalledBundle() == TaskState::Failed)
        return TaskState::Failed;
    if (format.kind == PluginFormatKind::Runtime)
        createUserPresetsFolder();
    // The package names the bundle folder by the format's key; it arrives under its installed name. The prefix ends
    // with the folder's "/", so that a VST2 bundle ("X.vst") does not take in the VST3 bundle ("X.vst3") beside it.
    ptr<CommandTask> unzip = commandClient->unzip(package.getLocalPath(), fileName + L"." + format.key + L"/",
                                                  installedBundlePath(format, fileName));
    unzip->runUntilDone();
    // The unzip's error and state become the task's, whether it succeeded or not.
    setError(unzip->getError());
    return unzip->getState();
}

TaskState PluginInstallationTask::removeInstalledBundle() {
    auto removal =
        boost::make_shared<PluginUninstallationTask>(commandClient, productId, displayName, fileName, format);
    removal->runUntilDone();
    if (removal->getState() == TaskState::Done)
        return TaskState::Done;
    return failLogged(removal->getError());
}

void PluginInstallationTask::createUserPresetsFolder() {
    ptr<CommandTask> create = commandClient->create(getSystemPaths().userPresetsFolder);
    create->runUntilDone();
    // A failure to create the folder is only logged, and the install goes on.
    if (create->getState() != TaskState::Done)
        logWarning(create->getError().toString());
}

TaskState PluginInstallationTask::failLogged(Error error) {
    logWarning(error.toString());
    setError(std::move(error));
    return TaskState::Failed;
}
