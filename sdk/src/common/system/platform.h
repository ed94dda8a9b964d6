#pragma once

#include "util/error.h"
#include "util/types.h"
#include <cstdint>
#include <string>

// The summary of a bundle's "Contents/Info.plist"; a missing key leaves its field empty (0).
struct BundleInfo {
    std::wstring name;
    std::wstring productId;
    uint32_t version = 0;
    std::wstring executable;
};

struct OsVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
};

// Small services of the platform. Those that show user interface (the folder chooser and the
// alerts) and setShowInDock run on the main thread; without a display an alert writes its texts
// to standard error and the log instead of waiting for a user.
void openUrl(const URL& url);
// Shows the folder in the file manager; does nothing for a path that is not a folder.
void openFolder(const fs::path& path);

BundleInfo readBundleInfo(const fs::path& bundlePath);
BundleInfo parseBundleInfo(const std::wstring& text);

// The folder the user picked, or an empty path when cancelled. parentWindow is the native handle
// of the window the chooser belongs to (a GtkWindow here), or null.
fs::path chooseFolder(const std::wstring& title, const fs::path& startFolder, void* parentWindow = nullptr);

void setShowInDock(bool show);
bool hasElevatedPrivileges();
int getProcessId();
// False only when no such process exists; a process of another user counts as alive.
bool isProcessAlive(int pid);

// In a run without a window (the unattended mode) nobody may be there to answer: alerts then go to standard error
// and the log, as they do without a display.
void setConsoleAlerts(bool enabled);
void showAlert(const std::wstring& message, const std::wstring& informative);
// The fatal-error alert: the error's message, with "Show Details" for its full text and
// "Copy to Clipboard" to copy it.
void showErrorAlert(const Error& error);

std::wstring getOsDescription();
OsVersion getOsVersion();

bool moveToTrash(const fs::path& path);
