#include "png/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "png/crc.h"
#include "png/sigbus_guard.h"

namespace pelloran::png {

namespace {

// Few enough maps and unmaps to cost nothing, small enough that the resident part of the
// file stays a few MiB whatever its size (2 to 16 MiB windows, with or without
// MAP_POPULATE, measured alike for a list of a 55 MB image).
constexpr std::size_t window_size = std::size_t{4} << 20;
// The buffer where the file cannot be mapped: 256 KiB measured best for read() in bench/png.
constexpr std::size_t buffer_size = 256 * 1024;
constexpr std::size_t small_read = 4096;
// A file this small is read into the buffer: mapping and unmapping it costs more than the
// copy, and with several threads reading files at once every unmap stops the others' CPUs to
// flush their TLBs (list -r of 10,000 files of 1.5 KB: 0.25 s against 0.16 s on one thread,
// 0.34 s against 0.07 s on 15).
constexpr std::uint64_t small_file = 64 * 1024;

Error failure(ErrorCode code, const std::string& path, int error_number) {
    return Error{code, path + ": " + std::strerror(error_number)};
}

std::uint64_t page_size() {
    static const std::uint64_t size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

void InputFile::Unmap::operator()(char* data) const { ::munmap(data, length); }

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
    : fd_(std::move(fd)),
      path_(std::move(path)),
      status_(status),
      size_(static_cast<std::uint64_t>(status.st_size)),
      window_(nullptr, Unmap{}) {}

InputFile::~InputFile() = default;

Error InputFile::unreadable_at(std::uint64_t at) const {
    struct stat now {};
    if (::fstat(fd_.get(), &now) == 0 && static_cast<std::uint64_t>(now.st_size) < size_)
        return Error{ErrorCode::ReadFailed, path_ + ": it became shorter while being read (at byte " +
                                                std::to_string(at) + ")"};
    return Error{ErrorCode::ReadFailed, path_ + ": " + std::strerror(EIO) + " at byte " + std::to_string(at)};
}

bool InputFile::map_window() {
    if (!can_map_ || size_ <= small_file) return false;
    if (!sigbus_handler_) sigbus_handler_ = SigbusHandlerScope::install();
    if (!sigbus_handler_) {
        can_map_ = false;
        return false;
    }
    const std::uint64_t start = offset_ - offset_ % page_size();
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(window_size, size_ - start));
    // Pages are faulted in only as they are read, so chunks stepped over cost nothing.
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_.get(), static_cast<off_t>(start));
    if (data == MAP_FAILED) {
        can_map_ = false;
        return false;
    }
    ::madvise(data, length, MADV_SEQUENTIAL);
    window_ = std::unique_ptr<char, Unmap>(static_cast<char*>(data), Unmap{length});
    window_start_ = start;
    return true;
}

Result<void> InputFile::refill() {
    if (!buffer_) buffer_.reset(new char[buffer_size]);
    buffer_start_ = offset_;
    buffer_length_ = 0;
    // Right after a seek the next bytes are most likely one chunk header followed by
    // data that will be stepped over too: read a little first.
    const std::size_t wanted = std::exchange(after_seek_, false) ? small_read : buffer_size;
    for (;;) {
        const ssize_t got = ::pread(fd_.get(), buffer_.get(), wanted, static_cast<off_t>(offset_));
        if (got >= 0) {
            buffer_length_ = static_cast<std::size_t>(got);
            return {};
        }
        if (errno != EINTR) return failure(ErrorCode::ReadFailed, path_, errno);
    }
}

Result<InputFile::Span> InputFile::bytes_here(std::size_t max) {
    const auto in_window = [this] {
        return window_ && offset_ >= window_start_ && offset_ - window_start_ < window_.get_deleter().length;
    };
    if (!in_window() && !(buffer_ && offset_ >= buffer_start_ && offset_ - buffer_start_ < buffer_length_)) {
        // Reading only goes forward: a window behind the offset is done with.
        window_.reset();
        if (!(offset_ < size_ && map_window())) {
            if (auto filled = refill(); !filled) return filled.error();
        }
    }
    if (in_window()) {
        const std::size_t at = static_cast<std::size_t>(offset_ - window_start_);
        return Span{window_.get() + at, std::min(max, window_.get_deleter().length - at), true};
    }
    const std::size_t at = static_cast<std::size_t>(offset_ - buffer_start_);
    return Span{buffer_.get() + at, std::min(max, buffer_length_ - at), false};
}

Result<std::size_t> InputFile::crc_next(std::size_t max, std::uint32_t& crc) {
    auto span = bytes_here(max);
    if (!span) return span.error();
    const Span& s = span.value();
    if (s.mapped) {
        if (!guarded_crc(&crc, s.data, s.size)) return unreadable_at(offset_);
    } else {
        crc = crc32(crc, {s.data, s.size});
    }
    offset_ += s.size;
    return s.size;
}

Result<std::size_t> InputFile::read_into(char* out, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count) {
        auto span = bytes_here(count - copied);
        if (!span) return span.error();
        const Span& s = span.value();
        if (s.size == 0) break;
        if (s.mapped) {
            if (!guarded_copy(out + copied, s.data, s.size)) return unreadable_at(offset_);
        } else {
            std::memcpy(out + copied, s.data, s.size);
        }
        copied += s.size;
        offset_ += s.size;
    }
    return copied;
}

void InputFile::skip(std::uint64_t count) {
    offset_ += count;
    if (!buffer_ || offset_ - buffer_start_ >= buffer_length_) after_seek_ = true;
}

}  // namespace pelloran::png
