#include "cli/edit.h"

#include "cli/report.h"
#include "files/document_files.h"

namespace pelloran::cli {

Result<Edit> Edit::open(const std::string& path, const char* unreadable_fate) {
    auto lock = FileLock::acquire(path);
    if (!lock) return lock.error();
    auto opened = open_document_to_edit(path);
    if (!opened) return opened.error();
    warn_unreadable(path, opened.value(), unreadable_fate);
    return Edit(path, std::move(lock).value(), std::move(opened).value());
}

Result<void> Edit::save(bool keep_modification_time) {
    return save_document(path_, store_, SaveOptions{.lock = &lock_, .keep_modification_time = keep_modification_time});
}

}  // namespace pelloran::cli
