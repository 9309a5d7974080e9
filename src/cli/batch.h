// Work on many files at once: several threads each take the next file, and what each file's
// work prints comes out in the files' order, the same bytes as one file after the other.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "cli/output.h"
#include "cli/printer.h"

namespace pelloran::cli {

struct BatchOptions {
    unsigned jobs = 1;     // threads working at once (at least 1)
    bool progress = true;  // the progress line, on a terminal
};

// Runs work(i, printer) for every i below `count`, each on one of `jobs` threads, the report
// functions' messages of that thread going into `printer` too; prints each file's printer in
// order of i while later ones are worked on. `name_of(i)` names file i on the progress line.
// Stops taking new files once standard output fails. Returns the largest status of any work,
// or 1 when standard output failed.
int run_batch(std::size_t count, const std::function<int(std::size_t, Printer&)>& work,
              const std::function<const std::string&(std::size_t)>& name_of, Output& out,
              const BatchOptions& options);

}  // namespace pelloran::cli
