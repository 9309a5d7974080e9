// The Open and Save commands' work on files, shared by the window and pelloran-cli.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "document/metadata_store.h"
#include "files/file_lock.h"
#include "files/save_step.h"

namespace pelloran {

// Tells whether a file that is not a PNG is still an image of a kind we can show as
// having no text entries. The window asks Qt's image reader; pelloran-cli passes none.
using OtherImageProbe = std::function<bool(const std::string& path)>;

// Reads every text entry of the file at `path`, in file order. A PNG yields its entries;
// another image (when `probe` recognises it) an empty store; anything else a failure.
// Text chunks whose content cannot be decoded are not entries: the store's origin keeps them.
Result<MetadataStore> open_document(const std::string& path, const OtherImageProbe& probe = {});

// For an edit that save_document writes straight away (pelloran-cli): the entries as
// open_document reads them, every chunk checked; an image of another kind, which no save
// writes, is not opened for one.
Result<MetadataStore> open_document_to_edit(const std::string& path);

// Why no PNG can hold this entry, the key named (what a save of it would fail with); nothing
// when one can. For checking entries before any file is touched.
Result<void> check_entry(std::string_view key, std::string_view value);

// What the reader takes, and so what a save may write: one entry's text, all entries' text.
struct TextLimits {
    std::size_t entry_text;
    std::size_t file_text;
};
TextLimits text_limits();

struct SaveOptions {
    // Save even when another program changed the file's text since the store was read.
    bool overwrite_changed_text = false;
    // The lock the caller holds on the file since it read it; null: the save takes one.
    const FileLock* lock = nullptr;
    // The new file takes the old one's modification time, to the nanosecond.
    bool keep_modification_time = false;
    // Called at the moments of SaveStep, from the read to the commit: for tests that play
    // another program there.
    BeforeSaveStep before_step = {};
};

// What a save that succeeded could not do as a user may expect.
struct SaveReport {
    // The file's other names (hard links), which keep the old content.
    nlink_t other_names = 0;
    // What of the old file the new one lacks, each named as in "its owner (user 1000)".
    std::vector<std::string> not_kept;
};

// One sentence for each thing the report tells, naming the file: for pelloran-cli's
// warnings and the window's status bar. Empty when there is nothing to tell.
std::vector<std::string> save_notes(const std::string& path, const SaveReport& report);

// Writes the store's entries, in store order, into the PNG at `path`, keeping every other
// chunk byte for byte and the file's attributes; the file is replaced atomically, or left
// untouched on failure. A save fails with TextChangedOnDisk when another program changed the
// file's text since the store was read (unless told to overwrite it), and with
// ReplacedWhileSaving, ChangedWhileSaving or MovedWhileSaving when another program acted on
// the file between this save's read and its commit. A file with no write permission bit at
// all is refused, also for root. Once saved, the store's origin is the new file.
Result<SaveReport> save_document(const std::string& path, MetadataStore& store, SaveOptions options = {});

}  // namespace pelloran
