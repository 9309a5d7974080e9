// Runs a piece of test work in a forked child and gives its exit status: for limits and
// identities (setuid, rlimits) that must not reach the test process itself.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace pelloran::testing {

// The child's exit status, or -1 when it could not be started or did not exit normally.
inline int exit_status_of_child(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) ::_exit(work());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace pelloran::testing
