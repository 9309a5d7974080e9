// Replacing a file as one step: the new content goes to a temporary file beside it, which
// is flushed to disk and renamed over the original, so the path always names either the
// old file or the whole new one. A replacement that is not committed leaves no trace.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/page_buffer.h"
#include "base/unique_fd.h"

namespace pelloran {

class AtomicReplacement {
public:
    // Creates the temporary file in the folder of `target`, which must be the real file, not
    // a symbolic link. Where the file system allows it the file has no name until commit, so
    // a process killed while writing leaves nothing behind; elsewhere it is named
    // ".NAME.pelloran-XXXXXX" from the start. `original` is the target's status: the new
    // file takes its permission bits and, where allowed, owner.
    static Result<AtomicReplacement> begin(const std::string& target, const struct stat& original);

    // Removes the whole copies that saves of `target` killed between naming their new file and
    // renaming it left behind. Only safe while holding the target's FileLock.
    static void remove_leftovers(const std::string& target);

    AtomicReplacement(AtomicReplacement&&) noexcept = default;
    AtomicReplacement& operator=(AtomicReplacement&&) = delete;

    // Appends to the new content (buffered).
    Result<void> write(std::string_view bytes);

    // After all writes, gives the new file the original's modification time.
    void keep_modification_time() { keep_modification_time_ = true; }

    // Flushes, fsyncs, gives the file the original's owner and permission bits, names it if
    // it has no name yet, renames it over the target and fsyncs the folder.
    Result<void> commit();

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

    AtomicReplacement(UniqueFd fd, std::string target, std::string temporary, const struct stat& original);
    Result<void> flush();
    Result<void> write_through(std::string_view bytes);
    Result<void> give_a_name();
    std::string temporary_label() const;
    Error failure(const char* step, int error_number) const;

    UniqueFd fd_;
    std::string target_;
    NamedTemporary temporary_;  // empty while the file has no name
    struct stat original_;
    PageBuffer buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t written_ = 0;  // bytes written to the file so far
    std::uint64_t sent_ = 0;     // of them, sent to the disk ahead of the flush
    bool keep_modification_time_ = false;
};

}  // namespace pelloran
