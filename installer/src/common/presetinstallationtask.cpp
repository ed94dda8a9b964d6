#include "common/presetinstallationtask.h"

#include "common/commandclient.h"
#include "common/dataloader.h"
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
    if (fs::exists(presetsFolder, ec))
        return {};
    return displayName + L" presets are missing.";
}

TaskState PresetInstallationTask::doRun() {
    ptr<FileFuture> package = future.start(*dataLoader, packageName, false);
    const TaskState state = awaitPackage(*this, *package, L"Could not load factory presets for " + displayName + L".");
    if (state != TaskState::Done)
        return state;
    return unpackPresets(package->getLocalPath());
}

TaskState PresetInstallationTask::unpackPresets(const fs::path& package) {
    ptr<CommandTask> removal = commandClient->remove(presetsFolder);
    removal->runUntilDone();
    if (removal->getState() != TaskState::Done) {
        Error error(L"Could not remove existing factory presets for " + displayName + L".");
        error.cause = std::make_unique<Error>(removal->getError());
        setError(std::move(error));
        return removal->getState();
    }
    ptr<CommandTask> unzip = commandClient->unzip(package, L"", presetsFolder);
    unzip->runUntilDone();
    if (unzip->getState() != TaskState::Done) {
        Error error(L"Could not install factory presets for " + displayName + L".");
        error.cause = std::make_unique<Error>(unzip->getError());
        setError(std::move(error));
        return unzip->getState();
    }
    const fs::path auPresets = presetsFolder / "AUPresets";
    if (fs::exists(auPresets))
        return moveAuPresets(auPresets);
    return TaskState::Done;
}

TaskState PresetInstallationTask::moveAuPresets(const fs::path& source) {
    const fs::path target = userFactoryBanksFolder();
    for (ptr<CommandTask> command : {commandClient->remove(target), commandClient->copy(source, target)}) {
        command->runUntilDone();
        if (command->getState() != TaskState::Done) {
            setError(command->getError());
            return command->getState();
        }
    }
    fs::remove_all(source);
    return TaskState::Done;
}

// The maker's name in this letter case here, and the home folder from the environment first.
fs::path PresetInstallationTask::userFactoryBanksFolder() const {
    const char* home = std::getenv("HOME");
    const fs::path homeFolder = home && *home ? fs::path(home) : getSystemPaths().getHomeFolder();
    return homeFolder / "Library/Audio/Presets/quorVandel/" / toUtf8(displayName) / "Factory Banks";
}
