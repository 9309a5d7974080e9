// A file read front to back through one reused buffer, or for the CRC of a long run of bytes
// through a moving window of the file mapped read-only, so a big image streams through a
// fixed amount of memory.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/page_buffer.h"
#include "base/unique_fd.h"
#include "png/sigbus_guard.h"

namespace pelloran::png {

class InputFile {
public:
    // Opens a regular file for reading; folders, devices and pipes are refused.
    static Result<InputFile> open(const std::string& path);

    InputFile(InputFile&&) noexcept = default;
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile();  // leaves its buffer to the next file this thread reads

    const std::string& path() const { return path_; }
    const struct stat& status() const { return status_; }
    // For readers of their own (several threads pread it): the descriptor stays this object's.
    int descriptor() const { return fd_.get(); }
    // The failure of a read at byte `at` that found no data where the size seen at open
    // promised some: the file became shorter, or the device failed.
    Error unreadable_at(std::uint64_t at) const;
    // Whether the file is now shorter than the size seen at open.
    bool became_shorter() const;
    // Bytes consumed so far: the offset of the next byte.
    std::uint64_t offset() const { return offset_; }
    // Bytes left according to the size seen at open (the file may still change).
    std::uint64_t remaining() const { return offset_ < size_ ? size_ - offset_ : 0; }

    // Folds the next bytes, at most `max` of them and never none before the end of the file,
    // into `crc`; returns how many (0 at the end). Ask for all the bytes to come at once:
    // a long run is read through a mapping.
    Result<std::size_t> crc_next(std::size_t max, std::uint32_t& crc);

    // Moves the offset on by `count` bytes without reading them.
    void skip(std::uint64_t count) { offset_ += count; }
    // Another reader of the same open file (its descriptor duplicated), from `offset`: for a
    // thread that reads a part of it beside this one.
    Result<InputFile> reader_at(std::uint64_t offset) const;

    // Fills out[0, count); the number of bytes copied is short only at the end of the file.
    // Reads go on past the size seen at open, should the file have grown.
    Result<std::size_t> read_into(char* out, std::size_t count);

private:
    struct Unmap {
        std::size_t length = 0;
        void operator()(char* data) const;
    };
    struct Span {
        const char* data;
        std::size_t size;
        bool mapped;  // touched only through the SIGBUS guard
    };

    InputFile(UniqueFd fd, std::string path, const struct stat& status);
    bool map_window();
    // The bytes at the offset, from the window or the buffer; when neither holds them, a
    // window is mapped for a `long_run` or the buffer read from the file. Empty at the end.
    Result<Span> bytes_here(std::size_t max, bool long_run);

    UniqueFd fd_;
    std::string path_;
    struct stat status_;
    std::uint64_t size_;
    std::uint64_t offset_ = 0;

    std::unique_ptr<SigbusHandlerScope> sigbus_handler_;  // while a window may be mapped
    std::unique_ptr<char, Unmap> window_;                 // declared after the handler: unmapped first
    std::uint64_t window_start_ = 0;
    bool can_map_;  // cleared when mapping fails: the buffer serves from then on
    std::uint64_t unmapped_until_ = 0;  // the end of the last window found not in the page cache

    PageBuffer buffer_;
    std::uint64_t buffer_start_ = 0;
    std::size_t buffer_length_ = 0;
};

}  // namespace pelloran::png
