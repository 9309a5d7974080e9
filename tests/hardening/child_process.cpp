/*
 * Forks the process, runs the work in the child and gathers the result in the parent. The text
 * comes back through a pipe, while the exit status and peak memory come from wait4. The parent
 * drains the pipe before it waits, because a report larger than the pipe's capacity would
 * otherwise leave both processes blocked.
 */
#include "hardening/child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace pelloran::testing {

namespace {

// One write may take only part of the text, so the loop goes on from `done`. An error other than
// EINTR ends it quietly, and the parent gets what was sent until then.
void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

}  // namespace

ChildOutcome run_in_child(const std::function<std::string()>& work) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    // Buffered output would otherwise be printed twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string report;
        try {
            report = work();
        } catch (const std::exception& error) {
            // The child still exits with status 0 after such an exception, so only the report's
            // text tells the caller about it.
            report = std::string("exception: ") + error.what();
        }
        write_all(pipe_fds[1], report);
        ::close(pipe_fds[1]);
        ::_exit(0);  // no atexit handlers or test-framework teardown in the child
    }
    ::close(pipe_fds[1]);
    ChildOutcome outcome;
    char buffer[4096];
    // End of file arrives only when no write end is open, which is why the parent has closed its
    // own copy first.
    for (;;) {
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        outcome.report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this one child, unaffected by children that ran earlier.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4 failed");
    }
    outcome.exited = WIFEXITED(status);
    // A child killed by SIGKILL gives exited false, exit_code -1 and signal 9.
    outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.peak_rss_kib = usage.ru_maxrss;
    return outcome;
}

// Each call forks afresh, so the figure follows the size of the test process at that moment.
long idle_child_rss_kib() {
    return run_in_child([] { return std::string(); }).peak_rss_kib;
}

}  // namespace pelloran::testing
