#include "png/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/io.h"
#include "png/crc.h"

namespace pelloran::png {

namespace {

// Read in pieces that stay in the L2 cache while the CRC runs over them. Computing the CRC
// over the pages of a mapped window instead came out even: a list of a 55 MB image on one
// CPU took 18.3 ms against 16.7 this way for a file written in 8 KiB pieces, 10.0 against
// 11.7 for one written whole, and it needed a SIGBUS guard for files cut short meanwhile.
constexpr std::size_t buffer_size = 256 * 1024;

// The buffer of the last file this thread read, for the next: a new one of 256 KiB is mapped,
// zero-filled and unmapped again for every file, and with several threads reading files each
// unmap stops the others' CPUs (pelloran-cli list -r of 1,000 PNGs of 1 KB to 2 MB: 107 ms
// against 57 on one CPU, 144 against 42 on 15).
thread_local PageBuffer spare_buffer;

Error failure(ErrorCode code, const std::string& path, int error_number) {
    return Error{code, path + ": " + std::strerror(error_number)};
}

}  // namespace

Result<InputFile> InputFile::open(const std::string& path) {
    // O_NONBLOCK so that a named pipe cannot hang the open; it is refused just below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return failure(ErrorCode::OpenFailed, path, errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return failure(ErrorCode::OpenFailed, path, errno);
    if (!S_ISREG(status.st_mode))
        return Error{ErrorCode::NotRegularFile,
                     path + (S_ISDIR(status.st_mode) ? " is a folder" : " is a device, pipe or socket")};
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return InputFile(std::move(fd), path, status);
}

InputFile::InputFile(UniqueFd fd, std::string path, const struct stat& status)
    : fd_(std::move(fd)), path_(std::move(path)), status_(status), size_(static_cast<std::uint64_t>(status.st_size)) {}

InputFile::~InputFile() {
    if (buffer_ && !spare_buffer) spare_buffer = std::move(buffer_);
}

Error InputFile::unreadable_at(std::uint64_t at) const {
    struct stat now {};
    if (::fstat(fd_.get(), &now) == 0 && static_cast<std::uint64_t>(now.st_size) < size_)
        return Error{ErrorCode::ReadFailed, path_ + ": it became shorter while being read (at byte " +
                                                std::to_string(at) + ")"};
    return Error{ErrorCode::ReadFailed, path_ + ": " + std::strerror(EIO) + " at byte " + std::to_string(at)};
}

Result<std::string_view> InputFile::bytes_here(std::size_t max) {
    if (!(buffer_ && offset_ >= buffer_start_ && offset_ - buffer_start_ < buffer_length_)) {
        if (!buffer_) buffer_ = spare_buffer ? std::move(spare_buffer) : make_page_buffer(buffer_size);
        const IoDone read = pread_fully(fd_.get(), buffer_.get(), buffer_size, offset_);
        if (read.error != 0) return failure(ErrorCode::ReadFailed, path_, read.error);
        if (read.bytes == 0 && offset_ < size_) return unreadable_at(offset_);
        buffer_start_ = offset_;
        buffer_length_ = read.bytes;
    }
    const std::size_t at = static_cast<std::size_t>(offset_ - buffer_start_);
    return std::string_view(buffer_.get() + at, std::min(max, buffer_length_ - at));
}

Result<std::size_t> InputFile::crc_next(std::size_t max, std::uint32_t& crc) {
    auto bytes = bytes_here(max);
    if (!bytes) return bytes.error();
    crc = crc32(crc, bytes.value());
    offset_ += bytes.value().size();
    return bytes.value().size();
}

Result<std::size_t> InputFile::read_into(char* out, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count) {
        auto bytes = bytes_here(count - copied);
        if (!bytes) return bytes.error();
        if (bytes.value().empty()) break;
        std::memcpy(out + copied, bytes.value().data(), bytes.value().size());
        copied += bytes.value().size();
        offset_ += bytes.value().size();
    }
    return copied;
}

}  // namespace pelloran::png
