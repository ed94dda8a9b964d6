/*
 * Uninstalls one format of a product by asking the command client to delete each target path in
 * turn. Each command runs to its end before the next one starts. The first failure stops the loop,
 * and the task fails with a message naming the product and the command's error as its cause. For
 * AAX a second path in the system AAX folder is added.
 */
#include "common/pluginuninstallationtask.h"

#include "common/commandclient.h"
#include "system/systempaths.h"

PluginUninstallationTask::PluginUninstallationTask(ptr<CommandClient> commandClient, std::wstring productId,
                                                   std::wstring displayName, std::wstring fileName, PluginFormat format)
    : productId(std::move(productId)), displayName(std::move(displayName)), fileName(std::move(fileName)),
      format(std::move(format)), commandClient(std::move(commandClient)) {}

std::vector<fs::path> PluginUninstallationTask::pathsToRemove() const {
    // The first path comes from the format's own folder. For AAX, a copy of the format with only
    // the folder replaced gives the second location under the same file name.
    std::vector<fs::path> paths{installedBundlePath(format, fileName)};
    if (format.kind == PluginFormatKind::Aax) {
        PluginFormat inSystemFolder = format;
        inSystemFolder.folder = getSystemPaths().getAaxFolder();
        paths.push_back(installedBundlePath(inSystemFolder, fileName));
    }
    return paths;
}

TaskState PluginUninstallationTask::doRun() {
    for (const fs::path& path : pathsToRemove()) {
        ptr<CommandTask> command = commandClient->remove(path);
        command->runUntilDone();
        // Once one removal fails, the paths after it are not attempted.
        if (command->getState() == TaskState::Failed) {
            Error error(L"Could not remove " + displayName +
                        L".\nIf any programs are currently open that may be using any plugins, please close them and "
                        L"try again.");
            error.cause = std::make_unique<Error>(command->getError());
            setError(std::move(error));
            return TaskState::Failed;
        }
    }
    return TaskState::Done;
}
