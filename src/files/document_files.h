// The Open and Save commands' work on files, shared by the window and pelloran-cli.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "document/metadata_store.h"
#include "files/file_lock.h"

namespace pelloran {

// Tells whether a file that is not a PNG is still an image of a kind we can show as
// having no text entries. The window asks Qt's image reader; pelloran-cli passes none.
using OtherImageProbe = std::function<bool(const std::string& path)>;

// Reads every text entry of the file at `path`, in file order. A PNG yields its entries;
// another image (when `probe` recognises it) an empty store; anything else a failure.
// Text chunks whose content cannot be decoded are not entries: the store's origin keeps them.
Result<MetadataStore> open_document(const std::string& path, const OtherImageProbe& probe = {});

// For an edit that save_document writes straight away (pelloran-cli): the entries as
// open_document reads them, the image data of a small file stepped over, not checked, since
// the save checks every chunk again as it copies it.
Result<MetadataStore> open_document_to_edit(const std::string& path);

// Why no PNG can hold this entry, the key named (what a save of it would fail with); nothing
// when one can. For checking entries before any file is touched.
Result<void> check_entry(std::string_view key, std::string_view value);

struct SaveOptions {
    // Save even when another program changed the file's text since the store was read.
    bool overwrite_changed_text = false;
    // The lock the caller holds on the file since it read it; null: the save takes one.
    const FileLock* lock = nullptr;
    // The new file takes the old one's modification time, to the nanosecond.
    bool keep_modification_time = false;
};

// Writes the store's entries, in store order, into the PNG at `path`, keeping every other
// chunk byte for byte; the file is replaced atomically, or left untouched on failure. A save
// fails with TextChangedOnDisk when another program changed the file's text since the store
// was read (unless told to overwrite it); once saved, the store's origin is the new file.
Result<void> save_document(const std::string& path, MetadataStore& store, SaveOptions options = {});

}  // namespace pelloran
