#include "png/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/io.h"
#include "base/tricks.h"
#include "png/crc.h"

namespace pelloran::png {

namespace {

// The CRC of a long chunk's data is computed straight from the page cache through a mapped
// window, each byte touched once, instead of over a copy: a list of a 55 MB image of one
// IDAT on one CPU took 9.9 ms against 11.6 through the buffer (0.84x-0.88x in three runs).
// Chunks of less than a MiB go through the buffer: for a file of 8 KiB IDAT chunks mapping
// every read cost more than it saved (20.4-21.5 ms against 17.2-19.4), mapping and
// unmapping the page cache's small folios one by one. Windows below 2 MiB lost to the
// buffer; populating them before the CRC bought nothing.
constexpr std::size_t window_size = std::size_t{8} << 20;
constexpr std::size_t map_from = std::size_t{1} << 20;
// Everything else is read in pieces that stay in the L2 cache while the CRC runs over them.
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

Result<InputFile> InputFile::reader_at(std::uint64_t offset) const {
    UniqueFd fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd) return failure(ErrorCode::OpenFailed, path_, errno);
    InputFile reader(std::move(fd), path_, status_);
    reader.offset_ = offset;
    return reader;
}

void InputFile::Unmap::operator()(char* data) const { ::munmap(data, length); }

InputFile::InputFile(UniqueFd fd, std::string path, const struct stat& status)
    : fd_(std::move(fd)),
      path_(std::move(path)),
      status_(status),
      size_(static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0))),
      window_(nullptr, Unmap{}),
      can_map_(trick_on(Trick::map_read)) {}

bool InputFile::became_shorter() const {
    struct stat now {};
    return ::fstat(fd_.get(), &now) == 0 && static_cast<std::uint64_t>(now.st_size) < size_;
}

InputFile::~InputFile() {
    if (buffer_ && !spare_buffer) spare_buffer = std::move(buffer_);
}

Error InputFile::unreadable_at(std::uint64_t at) const {
    if (became_shorter())
        return Error{ErrorCode::ReadFailed, path_ + ": it became shorter while being read (at byte " +
                                                std::to_string(at) + ")"};
    return Error{ErrorCode::ReadFailed, path_ + ": " + std::strerror(EIO) + " at byte " + std::to_string(at)};
}

// Maps the window of the file that holds the offset, within the size seen at open.
bool InputFile::map_window() {
    if (!sigbus_handler_) sigbus_handler_ = SigbusHandlerScope::install();
    if (!sigbus_handler_) return can_map_ = false;
    // Windows start at multiples of their size, so that the kernel can map a large folio of
    // the page cache whole.
    const std::uint64_t start = offset_ - offset_ % window_size;
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(window_size, size_ - start));
    // Pages are faulted in as they are touched, a few at a time.
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_.get(), static_cast<off_t>(start));
    if (data == MAP_FAILED) return can_map_ = false;
    std::unique_ptr<char, Unmap> window(static_cast<char*>(data), Unmap{length});
    // A window not all in the page cache is read through the buffer, which reads ahead:
    // faulting such pages in through a mapping (from the disk, or a hole) took a first read
    // of a 1 GiB image whose IDAT is a hole to 74-140 MB and up to 1.1 s on four threads.
    if (!pages_resident(window.get(), length)) {
        unmapped_until_ = start + length;
        return false;
    }
    window_ = std::move(window);
    window_start_ = start;
    return true;
}

Result<InputFile::Span> InputFile::bytes_here(std::size_t max, bool long_run) {
    const auto in_window = [this] {
        return window_ && offset_ >= window_start_ && offset_ - window_start_ < window_.get_deleter().length;
    };
    const bool in_buffer = buffer_ && offset_ >= buffer_start_ && offset_ - buffer_start_ < buffer_length_;
    if (!in_window() && !in_buffer) {
        // Reading only goes forward: a window behind the offset is done with.
        window_.reset();
        if (!(long_run && can_map_ && offset_ < size_ && offset_ >= unmapped_until_ && map_window())) {
            if (!buffer_) buffer_ = spare_buffer ? std::move(spare_buffer) : make_page_buffer(buffer_size);
            const IoDone read = pread_fully(fd_.get(), buffer_.get(), buffer_size, offset_);
            if (read.error != 0) return failure(ErrorCode::ReadFailed, path_, read.error);
            if (read.bytes == 0 && offset_ < size_) return unreadable_at(offset_);
            buffer_start_ = offset_;
            buffer_length_ = read.bytes;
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
    auto span = bytes_here(max, max >= map_from);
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
        auto span = bytes_here(count - copied, false);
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

}  // namespace pelloran::png
