/*
 * Finds a bundle's executable through its Info.plist: the executable key, else the bundle name;
 * with neither, the path itself.
 */
#include "system/process.h"
#include "system/platform.h"
#include "util/stringutil.h"

fs::path resolveBundleExecutable(const fs::path& path) {
    BundleInfo info = readBundleInfo(path);
    const std::wstring& name = info.executable.empty() ? info.name : info.executable;
    if (name.empty())
        return path;
    return path / "Contents" / "MacOS" / toUtf8(name);
}
