#include "png/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace pelloran::png {

namespace {

// Large enough to keep the system-call count low, small enough to stay in the L2 cache
// while the CRC runs over it (256 KiB measured best in bench/png).
constexpr std::size_t buffer_size = 256 * 1024;
constexpr std::size_t small_read = 4096;

Error failure(ErrorCode code, const std::string& path, int error_number) {
    return Error{code, path + ": " + std::strerror(error_number)};
}

}  // namespace

Result<InputFile> InputFile::open(const std::string& path) {
    // O_NONBLOCK so that a named pipe cannot hang the open; it is refused just below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failure(ErrorCode::OpenFailed, path, errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error_number = errno;
        ::close(fd);
        return failure(ErrorCode::OpenFailed, path, error_number);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return Error{ErrorCode::NotRegularFile,
                     path + (S_ISDIR(status.st_mode) ? " is a folder" : " is a device, pipe or socket")};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return InputFile(fd, path, status);
}

InputFile::InputFile(int fd, std::string path, const struct stat& status)
    : fd_(fd), path_(std::move(path)), status_(status), buffer_(new char[buffer_size]) {}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      status_(other.status_),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_),
      offset_(other.offset_),
      file_position_(other.file_position_),
      after_seek_(other.after_seek_) {
    other.fd_ = -1;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> InputFile::refill() {
    begin_ = end_ = 0;
    // Right after a seek the next bytes are most likely one chunk header followed by
    // data that will be stepped over too: read a little first.
    const std::size_t wanted = std::exchange(after_seek_, false) ? small_read : buffer_size;
    for (;;) {
        const ssize_t got = ::pread(fd_, buffer_.get(), wanted, static_cast<off_t>(file_position_));
        if (got >= 0) {
            end_ = static_cast<std::size_t>(got);
            file_position_ += end_;
            return {};
        }
        if (errno != EINTR) return failure(ErrorCode::ReadFailed, path_, errno);
    }
}

Result<std::string_view> InputFile::next(std::size_t max) {
    if (begin_ == end_) {
        if (auto filled = refill(); !filled) return filled.error();
    }
    const std::size_t count = std::min(max, end_ - begin_);
    const std::string_view piece(buffer_.get() + begin_, count);
    begin_ += count;
    offset_ += count;
    return piece;
}

Result<std::size_t> InputFile::read_into(char* out, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count) {
        auto piece = next(count - copied);
        if (!piece) return piece.error();
        if (piece.value().empty()) break;
        std::memcpy(out + copied, piece.value().data(), piece.value().size());
        copied += piece.value().size();
    }
    return copied;
}

void InputFile::skip(std::uint64_t count) {
    const std::size_t buffered = end_ - begin_;
    if (count <= buffered) {
        begin_ += static_cast<std::size_t>(count);
    } else {
        file_position_ += count - buffered;
        begin_ = end_ = 0;
        after_seek_ = true;
    }
    offset_ += count;
}

}  // namespace pelloran::png
