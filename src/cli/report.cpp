/*
 * Builds the messages for failed commands and prints them to standard error, away from the output
 * a script may be reading. The two that report a failure also return the exit status, so a caller
 * can print and return in one statement.
 */
#include "cli/report.h"

#include <cstdio>

#include "base/printable.h"
#include "cli/usage.h"

namespace pelloran::cli {

int fail(const Error& error) {
    const std::string reason = describe(error);
    std::fprintf(stderr, "%s\n", reason.c_str());
    return exit_failure;
}

int no_entry(std::string_view key, std::string_view path) {
    const std::string message = "no entry with key '" + printable(key) + "' in " + printable(path);
    std::fprintf(stderr, "%s\n", message.c_str());
    return exit_failure;
}

void warn_unreadable(std::string_view path, const MetadataStore& store, const char* fate) {
    // Zero prints nothing, so callers need not check first.
    const std::size_t count = store.origin().unreadable_chunks.size();
    if (count == 0) return;
    std::fprintf(stderr, "pelloran-cli: warning: %s: %zu unreadable text chunk%s %s\n", printable(path).c_str(), count,
                 count == 1 ? "" : "s", fate);
}

}  // namespace pelloran::cli
