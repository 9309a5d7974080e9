// Replacing a file as one step: the new content goes to a temporary file beside it, which
// is flushed to disk and exchanged with the original, so the path always names either the
// old file or the whole new one. The exchange is a compare-and-swap: what comes back must be
// the very file that was read, unchanged, or it is put back and the save fails. A
// replacement that is not committed leaves no trace.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/page_buffer.h"
#include "base/unique_fd.h"
#include "files/save_step.h"

namespace pelloran {

class AtomicReplacement {
public:
    // Creates the temporary file in the folder of `target`, which must be the real file, not
    // a symbolic link. Where the file system allows it the file has no name until commit, so
    // a process killed while writing leaves nothing behind; elsewhere it is named as
    // temporary_names.h says from the start. `source` is the descriptor the old content is
    // read through and `read_status` its status as the read began: the new file takes its
    // attributes, and the commit refuses if it changed.
    static Result<AtomicReplacement> begin(const std::string& target, int source, const struct stat& read_status);

    // Removes what saves of `target` killed between naming their new file and removing the
    // old one left behind: regular files of one link, owned by the caller (or, for root, by
    // the target's owner), named exactly as a save names its copies of this file. Only safe
    // while holding the target's FileLock.
    static void remove_leftovers(const std::string& target);

    AtomicReplacement(AtomicReplacement&&) noexcept = default;
    AtomicReplacement& operator=(AtomicReplacement&&) = delete;

    // Appends to the new content (buffered).
    Result<void> write(std::string_view bytes);

    // After all writes, gives the new file the original's modification time.
    void keep_modification_time() { keep_modification_time_ = true; }

    // Flushes, gives the file the original's attributes, fsyncs, names it if it has no name
    // yet, checks that the target is still the file read, unchanged, exchanges the two,
    // removes the old one and fsyncs the folder. Returns what of the old file's attributes
    // the new one could not keep (see copy_attributes). `before` is called at each step.
    Result<std::vector<std::string>> commit(const BeforeSaveStep& before = {});

private:
    // The path of a named temporary file, removed with this object unless released.
    class NamedTemporary {
    public:
        NamedTemporary() = default;
        explicit NamedTemporary(std::string path) : path_(std::move(path)) {}
        NamedTemporary(NamedTemporary&& other) noexcept : path_(std::exchange(other.path_, {})) {}
        NamedTemporary& operator=(NamedTemporary&& other) noexcept;
        ~NamedTemporary();
        const std::string& path() const { return path_; }
        void release() { path_.clear(); }

    private:
        std::string path_;
    };

    AtomicReplacement(UniqueFd fd, std::string target, std::string temporary, int source, const struct stat& read_status);
    Result<void> flush();
    Result<void> write_through(std::string_view bytes);
    Result<void> give_a_name();
    Result<void> check_unchanged() const;
    Result<void> exchange(const struct stat& new_file);
    std::string temporary_label() const;
    Error failure(const char* step, int error_number) const;

    UniqueFd fd_;
    std::string target_;
    NamedTemporary temporary_;  // empty while the file has no name
    int source_;                // not ours: the reader's
    struct stat original_;
    PageBuffer buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t written_ = 0;  // bytes written to the file so far
    std::uint64_t sent_ = 0;     // of them, sent to the disk ahead of the flush
    bool keep_modification_time_ = false;
};

}  // namespace pelloran
