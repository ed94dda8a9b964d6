/*
 * Joins the format's folder with the bundle's file name and extension, converted to UTF-8.
 */
#include "common/installertask.h"

#include "util/stringutil.h"

fs::path installedBundlePath(const PluginFormat& format, const std::wstring& fileName) {
    return format.folder / toUtf8(fileName + L"." + format.extension);
}
