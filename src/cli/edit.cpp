#include "cli/edit.h"

#include <cstdio>

#include "base/printable.h"
#include "cli/report.h"
#include "files/document_files.h"

namespace pelloran::cli {

Result<Edit> Edit::open(const std::string& path, const char* unreadable_fate) {
    // Straight to standard error, also for a file worked on beside others: the wait is now.
    auto lock = FileLock::acquire(path, [&path] {
        std::fprintf(stderr, "pelloran-cli: waiting for another program to finish saving %s\n", printable(path).c_str());
    });
    if (!lock) return lock.error();
    auto opened = open_document_to_edit(path);
    if (!opened) return opened.error();
    warn_unreadable(path, opened.value(), unreadable_fate);
    return Edit(path, std::move(lock).value(), std::move(opened).value());
}

Result<void> Edit::save(bool keep_modification_time) {
    auto saved =
        save_document(path_, store_, SaveOptions{.lock = &lock_, .keep_modification_time = keep_modification_time});
    if (!saved) return saved.error();
    // Through say, so that a file saved beside others has its warnings printed in its turn.
    for (const std::string& note : save_notes(path_, saved.value())) say("warning: " + note);
    return {};
}

}  // namespace pelloran::cli
