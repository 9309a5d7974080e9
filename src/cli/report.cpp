#include "cli/report.h"

#include <cstdio>

#include "cli/usage.h"

namespace pelloran::cli {

int fail(const Error& error) {
    const std::string reason = describe(error);
    std::fprintf(stderr, "%s\n", reason.c_str());
    return exit_failure;
}

int no_entry(std::string_view key, std::string_view path) {
    std::fprintf(stderr, "no entry with key '%.*s' in %.*s\n", static_cast<int>(key.size()), key.data(),
                 static_cast<int>(path.size()), path.data());
    return exit_failure;
}

void warn_unreadable(std::string_view path, const MetadataStore& store, const char* fate) {
    const std::size_t count = store.origin().unreadable_chunks.size();
    if (count == 0) return;
    std::fprintf(stderr, "pelloran-cli: warning: %.*s: %zu unreadable text chunk%s %s\n",
                 static_cast<int>(path.size()), path.data(), count, count == 1 ? "" : "s", fate);
}

}  // namespace pelloran::cli
