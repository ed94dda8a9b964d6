/*
 * Maps cache names to files under the data folder's "cache" folder and builds the error for a
 * cached file that cannot be read.
 */
#include "common/downloadcache.h"

#include "system/systempaths.h"
#include "util/stringutil.h"

fs::path getCacheFolder() {
    return getSystemPaths().dataFolder / "cache";
}

fs::path getCachePath(const std::wstring& cacheName) {
    return getCacheFolder() / toUtf8(cacheName);
}

// For example, code 2 with text "No such file" gives "Error reading file 'p': [2] No such file".
Error cacheReadError(const fs::path& path, int code, const std::string& text, SourceLocation location) {
    return Error(L"Error reading file '" + fromUtf8(path.string()) + L"': [" + std::to_wstring(code) + L"] " +
                     fromUtf8(text),
                 location);
}
