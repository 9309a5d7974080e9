// A file read front to back through one reused buffer, with large read() calls, so a big
// image streams through a fixed amount of memory.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "png/error.h"

namespace pelloran::png {

class InputFile {
public:
    // Opens a regular file for reading; folders, devices and pipes are refused.
    static Result<InputFile> open(const std::string& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile();

    const std::string& path() const { return path_; }
    const struct stat& status() const { return status_; }
    // Bytes consumed so far: the offset of the next byte.
    std::uint64_t offset() const { return offset_; }
    // Bytes left according to the size seen at open (the file may still change).
    std::uint64_t remaining() const {
        return offset_ < std::uint64_t(status_.st_size) ? std::uint64_t(status_.st_size) - offset_ : 0;
    }

    // The next bytes, at most `max` of them and never empty before the end of the file; an
    // empty view at the end. The view lasts until the next call.
    Result<std::string_view> next(std::size_t max);

    // Fills out[0, count); the number of bytes copied is short only at the end of the file.
    Result<std::size_t> read_into(char* out, std::size_t count);

    // Steps over `count` bytes without reading them (stepping past the end shows at the
    // next read).
    void skip(std::uint64_t count);

private:
    InputFile(int fd, std::string path, const struct stat& status);
    Result<void> refill();

    int fd_;
    std::string path_;
    struct stat status_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t file_position_ = 0;  // where the next read starts (pread: a skip is free)
    bool after_seek_ = false;
};

}  // namespace pelloran::png
