// pelloran-cli as a process: run it with arguments and standard input, collect what it
// prints and its exit status.
#pragma once

#include <string>
#include <vector>

#include "support/png_builder.h"

namespace pelloran::testing {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs pelloran-cli with `args`, `input` on standard input; standard output goes to
// `out_fd` when one is given (e.g. /dev/full), else it is collected. It runs in `dir`; a
// process killed by a signal has the status a shell gives it, 128 + the signal.
// With `piped`, standard input is a pipe another process writes `input` into, not a file.
Outcome run_cli(const TempDir& dir, std::vector<std::string> args, const std::string& input = "",
                int out_fd = -1, bool piped = false);

}  // namespace pelloran::testing
