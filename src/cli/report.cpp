#include "cli/report.h"

#include <cstdio>

#include "base/printable.h"
#include "cli/printer.h"
#include "cli/usage.h"

namespace pelloran::cli {

namespace {

thread_local Printer* redirected = nullptr;

}  // namespace

void say(std::string_view line) {
    if (redirected) {
        redirected->message(line);
        return;
    }
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

MessagesTo::MessagesTo(Printer& printer) : outer_(redirected) { redirected = &printer; }

MessagesTo::~MessagesTo() { redirected = outer_; }

int fail(const Error& error) {
    say(describe(error));
    return exit_failure;
}

int no_entry(std::string_view key, std::string_view path) {
    say("no entry with key '" + printable(key) + "' in " + printable(path));
    return exit_failure;
}

void warn_unreadable(std::string_view path, const MetadataStore& store, const char* fate) {
    const std::size_t count = store.origin().unreadable_chunks.size();
    if (count == 0) return;
    say("pelloran-cli: warning: " + printable(path) + ": " + std::to_string(count) + " unreadable text chunk" +
        (count == 1 ? "" : "s") + " " + fate);
}

}  // namespace pelloran::cli
