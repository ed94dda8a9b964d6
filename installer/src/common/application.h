#pragma once

#include <string>
#include <vector>

// The maker's support address, shown wherever the user is asked to get in touch.
inline constexpr wchar_t supportEmail[] = L"support@quorvandel.com";

// The application main: prepares the data folder, starts the shared runtime and its services, runs the
// unattended installer or the window, and releases everything again. Returns the process's exit status:
// 0 after a normal run, 1 after an unattended run with errors, -1 after a fatal error (reported on the way).
int runApplication(const std::vector<std::wstring>& args);

// The per-user data folder of older installer versions, in the home folder of the user the process runs as.
std::string legacyUserDataFolder();

// The option is one whole argument, exactly as written.
bool hasOption(const std::vector<std::wstring>& args, const std::wstring& option);
