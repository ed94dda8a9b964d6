#pragma once

#include "util/types.h"

#include <string>
#include <vector>

// Which running programs use a file, so that the user can be asked to close them before it is replaced.

// The ids of the processes that have the file mapped into their memory (running it or loading it as a library) or
// hold it open, in ascending order. Processes this one may not inspect are left out; a missing file has no users.
std::vector<int> listProcessesUsingFile(const fs::path& path);

// The process's short name as the system keeps it; empty when it cannot be read (the process has ended).
std::wstring getProcessName(int pid);
