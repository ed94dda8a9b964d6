#pragma once

#include <functional>
#include <sys/types.h>

namespace testsupport {

// A second process, forked at construction, that runs body alongside the test and exits with the
// number it returns (1 when it throws). The body gets the peer, to wait for the test's go. Fork it
// before the test starts threads of its own. A peer not waited for is killed at destruction.
class Peer {
public:
    explicit Peer(const std::function<int(Peer& self)>& body);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    pid_t processId() const { return pid; }
    // The exit status; -1 when it ended by a signal or is still running after 30 seconds.
    int wait();
    // Lets a body blocked in waitForGo go on.
    void go();
    // In the body: blocks until the test calls go (or ends).
    void waitForGo();

private:
    pid_t pid = -1;
    int goPipe[2] = {-1, -1};
};

} // namespace testsupport
