/*
 * Opens URLs and folders with the desktop's default handler through GIO, and moves files to the
 * trash.
 */
#include "system/platform.h"

#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <gio/gio.h>
#include <memory>

namespace {

void launchDefault(const std::string& uri) {
    GError* error = nullptr;
    // On failure GIO sets error, which is logged and freed. The caller gets no result.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        logWarning(L"Could not open '" + fromUtf8(uri) + L"': " + fromUtf8(error->message));
        g_error_free(error);
    }
}

} // namespace

void openUrl(const URL& url) {
    launchDefault(toUtf8(url));
}

void openFolder(const fs::path& path) {
    // Anything that is not a directory is ignored silently. The path is made absolute before it is
    // turned into a file URI. If no URI results, nothing is opened.
    if (!fs::is_directory(path))
        return;
    std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(fs::absolute(path).c_str(), nullptr, nullptr),
                                                  g_free);
    if (uri)
        launchDefault(uri.get());
}

bool moveToTrash(const fs::path& path) {
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), g_object_unref);
    // Returns only whether trashing worked; no error detail is kept.
    return g_file_trash(file.get(), nullptr, nullptr);
}
