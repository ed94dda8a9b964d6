#pragma once

#include <functional>

namespace testsupport {

// Runs body in a forked child whose user and group ids are all 65534 (nobody), so that the
// system refuses what only the owner or root may do. Returns the body's result (its exit status);
// -1 when the child could not become nobody or ended abnormally.
int runAsNobody(const std::function<int()>& body);

} // namespace testsupport
