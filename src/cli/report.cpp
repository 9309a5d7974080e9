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
    (void)path, (void)store, (void)fate;
}

}  // namespace pelloran::cli
