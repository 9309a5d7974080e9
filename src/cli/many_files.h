// The options of the commands that work on many files (-r, -j N, -q) and of those that write
// (-P), and the one loop that runs such a command's work over its files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/file_walk.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/printer.h"

namespace pelloran::cli {

inline constexpr OptionRule recursive_option{"recursive", 'r', false, false, nullptr};
inline constexpr OptionRule jobs_option{"jobs", 'j', true, false, "N"};
inline constexpr OptionRule quiet_option{"quiet", 'q', false, false, nullptr};
inline constexpr OptionRule preserve_time_option{"preserve-time", 'P', false, false, nullptr};

struct ManyFiles {
    bool recursive = false;
    unsigned jobs = 1;
    bool quiet = false;
};

struct Writing {
    bool keep_modification_time = false;
};

// The options as given to `command`; a -j that is not a whole number from 1 to max_jobs is a
// usage error, reported here (nothing when it is).
std::optional<ManyFiles> many_files(const ParsedArgs& args, std::string_view command);
Writing writing(const ParsedArgs& args);

inline constexpr unsigned max_jobs = 1024;

// The reasons a file found in a folder is not a PNG, for which it is passed over quietly.
bool is_not_a_png(const Error& error);

// Whether the file starts with the PNG signature; a failure when it cannot be read. For the
// commands that write, so that they take no lock on a file that is not theirs.
Result<bool> has_png_signature(const std::string& path);

// Runs work(file, printer) for every file on options.jobs threads, the output in the files'
// order; a folder that could not be read is reported in its place with status 1. Returns
// the largest status.
int for_each_file(const std::vector<FoundFile>& files, const ManyFiles& options, Output& out,
                  const std::function<int(const FoundFile&, Printer&)>& work);

}  // namespace pelloran::cli
