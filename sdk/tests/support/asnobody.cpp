/*
 * Forks, then in the child drops supplementary groups, sets the group ids and only then the user
 * ids, since changing groups needs the privileges that setting the user id gives up.
 */
#include "support/asnobody.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

int runAsNobody(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        const gid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
            setresuid(nobody, nobody, nobody) != 0)
            _exit(255);
        // Only the low 8 bits of the result survive. A body that returns 255 reads as -1, the same
        // as a failed switch.
        _exit(body() & 0xFF);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace testsupport
