#pragma once

#include "system/diskimages.h"
#include "util/types.h"
#include <string>
#include <vector>

// Set by the full uninstall once all its work has finished; read by finishFullUninstall at exit.
extern bool fullUninstallCompleted;

// The program arguments after the program path, each decoded from UTF-8.
std::vector<std::wstring> programArguments(int argc, char** argv);

// The words of the file name (without its extension) of the disk image the application was started from, split at
// blanks; empty when it was not started from one.
std::vector<std::wstring> getDiskImageArguments();
// The image file of the disk image mounted at that folder, else that of an attached image with the installer's
// own disk-image name; empty when there is neither.
fs::path findMountedDiskImage(const fs::path& mountPoint);
fs::path findMountedDiskImage(const fs::path& mountPoint, const std::vector<AttachedDiskImage>& images);

// After a completed full uninstall: removes the installed application copy and the log file, then the data folder
// when nothing else is left in it. Every failure is ignored.
void finishFullUninstall();
