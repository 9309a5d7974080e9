// Runs a piece of work in a forked child, so a test can measure its peak memory, impose
// limits on it (file size, mounts) or let it crash without taking the test binary down.
#pragma once

#include <functional>
#include <string>

namespace pelloran::testing {

struct ChildOutcome {
    bool exited = false;        // ended through exit, not a signal
    int exit_code = -1;
    int signal = 0;
    long peak_rss_kib = 0;      // the child's own high-water mark (ru_maxrss)
    std::string report;         // what the work returned, passed back through a pipe
};

// Forks; the child runs `work` and sends back its text, then exits with status 0.
ChildOutcome run_in_child(const std::function<std::string()>& work);

// Peak memory of a child that does nothing: the share of every figure that is the test
// binary itself.
long idle_child_rss_kib();

}  // namespace pelloran::testing
