// A file opened for an edit that is saved at once (set, delete, copy, strip, import).
#pragma once

#include <string>

#include "base/error.h"
#include "document/metadata_store.h"

namespace pelloran::cli {

class Edit {
public:
    // Reads the entries of `path` for editing.
    static Result<Edit> open(const std::string& path);

    MetadataStore& store() { return store_; }
    const std::string& path() const { return path_; }

    // Writes the store back into the file; on failure the file is left as it was.
    Result<void> save() const;

private:
    Edit(std::string path, MetadataStore store) : path_(std::move(path)), store_(std::move(store)) {}

    std::string path_;
    MetadataStore store_;
};

}  // namespace pelloran::cli
