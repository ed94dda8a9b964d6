#pragma once

#include "util/types.h"
#include <string>
#include <vector>

// Set by the full uninstall once all its work has finished; read by finishFullUninstall at exit.
extern bool fullUninstallCompleted;

// The program arguments after the program path, each decoded from UTF-8.
std::vector<std::wstring> programArguments(int argc, char** argv);

// After a completed full uninstall: removes the installed application copy and the log file, then the data folder
// when nothing else is left in it. Every failure is ignored.
void finishFullUninstall();
