#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

// A private X server (Xvfb on a free display) for the life of the object. Throws std::runtime_error when it
// cannot be started.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return name; }

private:
    pid_t pid = -1;
    std::string name;
};

} // namespace testsupport
