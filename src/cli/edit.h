// A file opened for an edit that is saved at once (set, delete, copy, strip, import).
#pragma once

#include <string>

#include "base/error.h"
#include "document/metadata_store.h"
#include "files/file_lock.h"

namespace pelloran::cli {

class Edit {
public:
    // Takes the file's lock, so that writers take turns, then reads its entries for editing.
    static Result<Edit> open(const std::string& path, const char* unreadable_fate = "kept as is");

    MetadataStore& store() { return store_; }
    const std::string& path() const { return path_; }

    // Writes the store back into the file, the lock still held; on failure (another program
    // changed the file's text meanwhile, among others) the file is left as it was. What the
    // save could not keep (other names of the file, attributes) is warned of on stderr.
    // `keep_modification_time`: the new file takes the old one's modification time.
    Result<void> save(bool keep_modification_time = false);

private:
    Edit(std::string path, FileLock lock, MetadataStore store)
        : path_(std::move(path)), lock_(std::move(lock)), store_(std::move(store)) {}

    std::string path_;
    FileLock lock_;
    MetadataStore store_;
};

}  // namespace pelloran::cli
