#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Runs body in a forked child (so that it may change the process: its uid, environment or
// one-time state) and returns the text the body returned. Throws std::runtime_error when the
// child throws, crashes or cannot be made.
std::string runInChild(const std::function<std::string()>& body);

// Gives the calling process (a child made by runInChild) the user and group id 65534 for good, so that it is
// refused what root may do. Throws std::runtime_error when it cannot.
void becomeNobody();

} // namespace testsupport
