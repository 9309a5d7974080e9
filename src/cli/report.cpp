/*
 * Builds the messages for standard error, all of them written through say. The functions that
 * report a failure pass through refuse, so a command can return their result directly as its exit
 * status.
 */
#include "cli/report.h"

#include <unistd.h>

#include "base/io.h"
#include "base/printable.h"
#include "cli/usage.h"

namespace pelloran::cli {

void say(std::string_view message) {
    const std::string line = "pelloran-cli: " + std::string(message) + "\n";
    write_fully(STDERR_FILENO, line.data(), line.size());
}

int refuse(std::string_view message) {
    say(message);
    return exit_failure;
}

int fail(const Error& error) { return refuse(describe(error)); }

int no_entry(std::string_view key, std::string_view path) {
    return refuse("no entry with key '" + printable(key) + "' in " + printable(path));
}

void warn_unreadable(std::string_view path, const MetadataStore& store, const char* fate) {
    const std::size_t count = store.origin().unreadable_chunks.size();
    if (count == 0) return;
    // With "kept as is", a count of 1 gives "1 unreadable text chunk kept as is", 3 gives "3
    // unreadable text chunks kept as is".
    say("warning: " + printable(path) + ": " + std::to_string(count) + " unreadable text chunk" +
        (count == 1 ? " " : "s ") + fate);
}

}  // namespace pelloran::cli
