/*
 * Installs one named package of additional files. doRun starts the package download through the
 * PackageDownload member and passes it to awaitPackage; installPackage then unpacks the local file
 * through the command client into the data folder's "dependencies" folder. A marker file beside
 * that folder holds the package path. When the marker matches, unpacking is skipped; otherwise the
 * old folder and marker are removed first. The marker is written only after a successful unzip, so
 * a failed install leaves no marker and describeMissing keeps reporting the files as missing.
 */
#include "common/dependencyinstallationtask.h"

#include "common/commandclient.h"
#include "common/dataloader.h"
#include "system/systempaths.h"
#include "util/atomicfile.h"
#include "util/log.h"
#include "util/numberformat.h"
#include "util/stringutil.h"
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <sstream>
#include <stdexcept>

DependencyInstallationTask::DependencyInstallationTask(ptr<CommandClient> commandClient, ptr<DataLoader> dataLoader,
                                                       std::wstring dependencyName, std::wstring packagePath)
    : dependencyName(std::move(dependencyName)), packagePath(std::move(packagePath)),
      commandClient(std::move(commandClient)), dataLoader(std::move(dataLoader)) {}

fs::path DependencyInstallationTask::getFolder() const {
    return getSystemPaths().dataFolder / "dependencies" / toUtf8(dependencyName);
}

fs::path DependencyInstallationTask::getMarkerPath() const {
    return getSystemPaths().dataFolder / "dependencies" / toUtf8(dependencyName + L".installed");
}

// No future yet, or a finished download, shows the installing text. Otherwise the fraction becomes
// a percentage: a progress of 0.5 is formatted as 50.
std::wstring DependencyInstallationTask::getStatusText() {
    ptr<FileFuture> package = future.get();
    if (!package || package->getState() == TaskState::Done)
        return L"Installing additional files...";
    return L"Downloading additional files (" + formatNumber(package->getProgress() * 100, NumberFormat()) + L"%)";
}

std::wstring DependencyInstallationTask::describeMissing() {
    boost::system::error_code ec;
    // The error_code forms of exists return false on any error, so a folder or marker that cannot
    // be checked counts as missing.
    if (fs::exists(getFolder(), ec) && fs::exists(getMarkerPath(), ec))
        return {};
    return L"Some additional files (" + dependencyName + L") are missing.";
}

TaskState DependencyInstallationTask::doRun() {
    ptr<FileFuture> package = future.start(*dataLoader, packagePath, true);
    const TaskState state =
        awaitPackage(*this, *package, L"Could not load additional files (" + dependencyName + L").");
    // A failed or cancelled download passes straight through, and nothing is unpacked.
    if (state != TaskState::Done)
        return state;
    return installPackage(package->getLocalPath());
}

TaskState DependencyInstallationTask::installPackage(const fs::path& package) {
    const fs::path folder = getFolder();
    if (fs::exists(folder)) {
        // Only the marker's text is compared, not the folder's content; the same package path
        // means this package is already unpacked.
        if (readMarker() == packagePath)
            return TaskState::Done;
        // The unpacking below decides the outcome.
        commandClient->remove(folder)->runUntilDone();
        // The old marker goes as well, so a failed unzip below cannot leave the new folder looking
        // installed. The results of both removals are ignored.
        commandClient->remove(getMarkerPath())->runUntilDone();
    }
    ptr<CommandTask> unzip = commandClient->unzip(package, L"", folder);
    unzip->runUntilDone();
    const Error& unzipError = unzip->getError();
    // An error counts when it has infos or a cause. The task's error wraps the command's error as
    // its cause and is logged, while the returned state stays the unzip's own.
    if (!unzipError.infos.empty() || unzipError.cause) {
        Error error(L"Could not install additional files (" + dependencyName + L").");
        error.cause = std::make_unique<Error>(unzipError);
        logWarning(error.toString());
        setError(std::move(error));
    }
    // A failed or cancelled unpack writes no marker, so the next run unpacks again.
    if (unzip->getState() == TaskState::Done)
        writeMarker();
    return unzip->getState();
}

// Reads the whole file as UTF-8. Any exception, including one from exists, is logged and gives an
// empty string. That never equals a non-empty package path, so installPackage reinstalls.
std::wstring DependencyInstallationTask::readMarker() const {
    const fs::path marker = getMarkerPath();
    try {
        if (!fs::exists(marker))
            return {};
        fs::ifstream in(marker, std::ios::binary);
        if (!in.is_open())
            throw std::runtime_error("The file cannot be opened.");
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return fromUtf8(bytes.str());
    } catch (const std::exception& e) {
        logWarning(L"Could not load \"", marker, L"\".\n", e.what());
        return {};
    }
}

// Written by this process; never through a link planted in the shared folder.
void DependencyInstallationTask::writeMarker() const {
    const fs::path marker = getMarkerPath();
    // A failed write is only logged and the task still ends done. With no marker, the next run
    // removes the folder and unpacks it again.
    if (const boost::system::error_code ec = replaceFile(marker, toUtf8(packagePath)))
        logWarning(L"Could not save \"", marker, L"\".\n", ec.message());
}
