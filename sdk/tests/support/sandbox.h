#pragma once

#include <boost/filesystem/path.hpp>

namespace testsupport {

// Moves the calling process into a private mount namespace with fresh tmpfs mounts over
// /Library, /tmp and the home folder's Library, so that the program's fixed system folders
// can be used for real without touching the machine's own. The source and build folders stay
// visible even when they live below one of those folders. Children inherit the namespace;
// a process that is already inside one (QVD_SANDBOX is set) is left where it is.
// Throws std::runtime_error when the namespace cannot be made.
void enterSandbox();

bool insideSandbox();

// The home folder the sandbox covers ($HOME, else the password database's entry).
boost::filesystem::path sandboxHome();

}  // namespace testsupport
