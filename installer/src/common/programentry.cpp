/*
 * Helpers for program start and exit. They turn argv into wide strings and find the disk image
 * that the application bundle's parent folder is mounted from. They split that image's file name
 * into arguments, and after a completed full uninstall they delete the installer's own files.
 */
#include "common/programentry.h"

#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>

namespace {

const fs::path fallbackDiskImageName = "Quorvandel Installer (cm).dmg";

} // namespace

bool fullUninstallCompleted = false;

std::vector<std::wstring> programArguments(int argc, char** argv) {
    std::vector<std::wstring> args;
    // Starts at 1 to skip the program path in argv[0].
    for (int i = 1; i < argc; ++i)
        args.push_back(fromUtf8(argv[i]));
    return args;
}

std::vector<std::wstring> getDiskImageArguments() {
    const fs::path modulePath = getSystemPaths().bundlePath;
    logInfo(L"Module path: ", modulePath.wstring());
    const fs::path mountPoint = modulePath.parent_path();
    logInfo(L"Mount point: ", mountPoint.wstring());
    const fs::path image = findMountedDiskImage(mountPoint);
    if (image.empty())
        return {};
    // The image's stem is split at each blank; for an image "A B.dmg" the stem is "A B".
    return split(image.stem().wstring(), L' ', false, true);
}

fs::path findMountedDiskImage(const fs::path& mountPoint) {
    if (mountPoint.empty())
        return {};
    return findMountedDiskImage(mountPoint, listAttachedDiskImages());
}

// An exact match on the mount point is preferred. The file-name fallback is tried only when no
// attached image is mounted at that folder.
fs::path findMountedDiskImage(const fs::path& mountPoint, const std::vector<AttachedDiskImage>& images) {
    for (const auto& image : images)
        if (!image.mountPoint.empty() && image.mountPoint == mountPoint && !image.imagePath.empty())
            return image.imagePath;
    logInfo(L"Installer not run from a mount from what we can tell.");
    for (const auto& image : images) {
        if (image.imagePath.empty())
            continue;
        logInfo(image.imagePath.wstring());
        if (image.imagePath.filename() == fallbackDiskImageName) {
            logInfo(L"Found mounted CM DMG. Assuming we run from it.");
            return image.imagePath;
        }
    }
    return {};
}

void finishFullUninstall() {
    if (!fullUninstallCompleted)
        return;
    const SystemPaths& paths = getSystemPaths();
    boost::system::error_code ignored;
    // Failures are ignored through the error code, so a missing item does not stop the remaining
    // steps.
    fs::remove_all(paths.getInstallerBundlePath(), ignored);
    deleteLogFile();
    // fs::remove does not delete a non-empty folder, so the data folder goes only when nothing is
    // left in it.
    fs::remove(paths.dataFolder, ignored);
}
