/*
 * Reads the options shared by commands that take many files, tells whether a file is a PNG, and
 * hands a command's work to run_batch. for_each_file wraps that work so that an entry carrying a
 * problem from the folder walk is reported and never reaches it.
 */
#include "cli/many_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

#include "base/io.h"
#include "base/printable.h"
#include "base/unique_fd.h"
#include "base/usable_cpus.h"
#include "cli/batch.h"
#include "cli/command_table.h"
#include "cli/report.h"
#include "cli/usage.h"

namespace pelloran::cli {

std::optional<ManyFiles> many_files(const ParsedArgs& args, std::string_view command) {
    ManyFiles options{args.has("recursive"), usable_cpus(), args.has("quiet")};
    if (const auto jobs = args.value("jobs")) {
        const char* end = jobs->data() + jobs->size();
        unsigned value = 0;
        const auto parsed = std::from_chars(jobs->data(), end, value);
        // The whole text must be digits: "4x" stops before the end, "+4" and "" do not parse, and
        // a number too big for unsigned sets ec.
        if (parsed.ec != std::errc() || parsed.ptr != end || value < 1 || value > max_jobs) {
            usage_error("'--jobs' takes a whole number from 1 to " + std::to_string(max_jobs) + ", not '" +
                            printable(*jobs) + "'",
                        find_command(command));
            return std::nullopt;
        }
        options.jobs = value;
    }
    return options;
}

Writing writing(const ParsedArgs& args) { return Writing{args.has("preserve-time")}; }

bool is_not_a_png(const Error& error) {
    return error.code == ErrorCode::NotAnImage || error.code == ErrorCode::BadSignature ||
           error.code == ErrorCode::EmptyFile;
}

Result<bool> has_png_signature(const std::string& path) {
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const UniqueFd fd(retry_interrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
    if (!fd) return Error{ErrorCode::OpenFailed, path + ": " + std::strerror(errno)};
    char head[8];
    const IoDone got = read_fully(fd.get(), head, sizeof head);
    if (got.error != 0) return Error{ErrorCode::ReadFailed, path + ": " + std::strerror(got.error)};
    // A file shorter than eight bytes is an answer of false, not a failure. The size of head is
    // used because signature also holds a terminating zero.
    return got.bytes == sizeof head && std::memcmp(head, signature, sizeof head) == 0;
}

int for_each_file(const std::vector<FoundFile>& files, const ManyFiles& options, Output& out,
                  const std::function<int(const FoundFile&, Printer&)>& work) {
    // Runs on the batch's threads, so work must bear being called for several files at once.
    const auto run = [&](std::size_t i, Printer& printer) {
        const FoundFile& file = files[i];
        if (!file.problem.empty()) {
            say(file.problem);
            return exit_failure;
        }
        return work(file, printer);
    };
    // The return type is spelled out because a plain lambda would return a copy of the path.
    const auto name_of = [&](std::size_t i) -> const std::string& { return files[i].path; };
    return run_batch(files.size(), run, name_of, out, BatchOptions{options.jobs, !options.quiet});
}

}  // namespace pelloran::cli
