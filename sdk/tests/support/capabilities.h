#pragma once

namespace testsupport {

// Drops CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER from the calling thread's effective and permitted sets
// and keeps them in the bounding set: this process, though root, is then refused on files of other users like
// anyone else, while a program it starts through exec as root has them back. Capabilities belong to threads, so
// call it before making any. Throws std::runtime_error when the system refuses.
void dropFileAccessCapabilities();

} // namespace testsupport
