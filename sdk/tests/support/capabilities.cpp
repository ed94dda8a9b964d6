/*
 * Clears three file-access capabilities from the calling thread's effective and permitted sets in
 * one cap_set_proc call.
 */
#include "support/capabilities.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/capability.h>

namespace testsupport {

void dropFileAccessCapabilities() {
    cap_t caps = cap_get_proc();
    if (!caps)
        throw std::runtime_error(std::string("cap_get_proc: ") + std::strerror(errno));
    const cap_value_t dropped[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
    const int count = int(sizeof dropped / sizeof dropped[0]);
    bool ok = cap_set_flag(caps, CAP_EFFECTIVE, count, dropped, CAP_CLEAR) == 0 &&
              cap_set_flag(caps, CAP_PERMITTED, count, dropped, CAP_CLEAR) == 0 && cap_set_proc(caps) == 0;
    // errno is saved before cap_free, which may change it.
    int error = errno;
    cap_free(caps);
    if (!ok)
        throw std::runtime_error(std::string("Could not drop capabilities: ") + std::strerror(error));
}

} // namespace testsupport
