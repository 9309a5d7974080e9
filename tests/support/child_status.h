// Runs a piece of test work, or a program, in a forked child and gives its exit status: for
// limits and identities (setuid, rlimits) that must not reach the test process itself, and
// for processes a test kills or races.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace pelloran::testing {

// Waits for `child` to end: its exit status, or -1 when it did not exit normally.
inline int exit_status_of(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts `program` with `args` in a child, its standard error into the file `errors` when
// one is named; the child's pid, or -1.
inline pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& errors = "") {
    // Built before the fork: the child only opens, duplicates and executes.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (!errors.empty()) {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) ::dup2(fd, 2);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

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
