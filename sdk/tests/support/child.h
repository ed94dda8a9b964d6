#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Runs body in a forked child (so that it may change the process: its uid, environment or
// one-time state) and returns the text the body returned. Throws std::runtime_error when the
// child throws, crashes or cannot be made.
std::string runInChild(const std::function<std::string()>& body);

} // namespace testsupport
