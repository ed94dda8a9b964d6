/*
 * Installs factory presets in a fixed order. PackageDownload fetches the package; then the command
 * client removes the old factory-presets folder and unzips the package into it. If the unzip
 * leaves an "AUPresets" folder, that folder replaces the user's "Factory Banks" of the product and
 * is then deleted. Each command runs to its end, the first failure stops the sequence, and its
 * error becomes the task's error, wrapped by a message naming the product.
 */
#include "common/presetinstallationtask.h"

#include "common/commandclient.h"
#include "common/dataloader.h"
#include "common/release.h"
#include "system/systempaths.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <cstdlib>

PresetInstallationTask::PresetInstallationTask(ptr<CommandClient> commandClient, ptr<DataLoader> dataLoader,
                                               std::wstring productId, std::wstring displayName,
                                               std::wstring packageName, fs::path presetsFolder)
    : productId(std::move(productId)), displayName(std::move(displayName)), packageName(std::move(packageName)),
      presetsFolder(std::move(presetsFolder)), commandClient(std::move(commandClient)),
      dataLoader(std::move(dataLoader)) {}

std::wstring PresetInstallationTask::describeMissing() {
    boost::system::error_code ec;
    // With an error code, exists returns false when the check itself fails, so such a folder
    // counts as missing.
    if (fs::exists(presetsFolder, ec))
        return {};
    return displayName + L" presets are missing.";
}

TaskState PresetInstallationTask::doRun() {
    ptr<FileFuture> package = future.start(*dataLoader, packageName, false);
    const TaskState state = awaitPackage(*this, *package, L"Could not load factory presets for " + displayName + L".");
    // awaitPackage has already set the error for a state other than Done, so that state is passed
    // on unchanged.
    if (state != TaskState::Done)
        return state;
    return unpackPresets(package->getLocalPath());
}

TaskState PresetInstallationTask::unpackPresets(const fs::path& package) {
    // Removing first leaves the folder holding only what this package unpacks.
    TaskState state = runStep(commandClient->remove(presetsFolder),
                              L"Could not remove existing factory presets for " + displayName + L".");
    if (state == TaskState::Done)
        state = runStep(commandClient->unzip(package, L"", presetsFolder),
                        L"Could not install factory presets for " + displayName + L".");
    if (state != TaskState::Done)
        return state;
    const fs::path auPresets = presetsFolder / "AUPresets";
    // Without an error code, exists throws boost::filesystem's filesystem_error when the check
    // fails.
    if (fs::exists(auPresets))
        return moveAuPresets(auPresets);
    return TaskState::Done;
}

TaskState PresetInstallationTask::moveAuPresets(const fs::path& source) {
    // The display name becomes a folder: one that could climb out of the user's presets is refused.
    if (!isSafeName(displayName)) {
        Error error(L"Could not install factory presets for " + displayName + L".");
        error.cause = std::make_unique<Error>(L"The name cannot be a folder's: '" + displayName + L"'");
        setError(std::move(error));
        return TaskState::Failed;
    }
    // The target is removed before the copy so that it holds exactly the package's presets.
    const fs::path target = userFactoryBanksFolder();
    TaskState state = runStep(commandClient->remove(target));
    if (state == TaskState::Done)
        state = runStep(commandClient->copy(source, target));
    if (state != TaskState::Done)
        return state;
    // This runs in this process rather than through the command client. Without an error code it
    // throws on failure instead of returning a state.
    fs::remove_all(source);
    return TaskState::Done;
}

TaskState PresetInstallationTask::runStep(const ptr<CommandTask>& command) {
    command->runUntilDone();
    if (command->getState() != TaskState::Done)
        setError(command->getError());
    return command->getState();
}

TaskState PresetInstallationTask::runStep(const ptr<CommandTask>& command, const std::wstring& message) {
    const TaskState state = runStep(command);
    if (state != TaskState::Done) {
        Error error(message);
        // getError() now returns the command's error, just set by the other overload, so it
        // becomes the cause.
        error.cause = std::make_unique<Error>(getError());
        setError(std::move(error));
    }
    return state;
}

// The maker's name in this letter case here, and the home folder from the environment first.
fs::path PresetInstallationTask::userFactoryBanksFolder() const {
    // An unset or empty HOME falls back to the system paths' home folder.
    const char* home = std::getenv("HOME");
    const fs::path homeFolder = home && *home ? fs::path(home) : getSystemPaths().getHomeFolder();
    // The display name becomes a path piece in UTF-8; for display name "Foo" the folder ends in
    // ".../Foo/Factory Banks".
    return homeFolder / "Library/Audio/Presets/quorVandel/" / toUtf8(displayName) / "Factory Banks";
}
