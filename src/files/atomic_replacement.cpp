#include "files/atomic_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pelloran {

namespace {

constexpr std::size_t buffer_size = 1 << 20;

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<AtomicReplacement> AtomicReplacement::begin(const std::string& target, const struct stat& original) {
    const std::string folder = folder_of(target);
    // Keep the whole name under the usual 255-byte limit however long the original's is.
    std::string temporary = folder + "/." + name_of(target).substr(0, 200) + ".pelloran-XXXXXX";
    // mkostemp creates with O_EXCL under a fresh random name, so a temporary file left by a
    // killed save can never be taken for this one.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error_number = errno;
        return Error{ErrorCode::WriteFailed, target + " (cannot create a temporary file in " + folder +
                                                 "): " + std::strerror(error_number)};
    }
    return AtomicReplacement(fd, target, std::move(temporary), original);
}

AtomicReplacement::AtomicReplacement(int fd, std::string target, std::string temporary,
                                     const struct stat& original)
    : fd_(fd),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      original_(original),
      buffer_(new char[buffer_size]) {}

AtomicReplacement::AtomicReplacement(AtomicReplacement&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      original_(other.original_),
      buffer_(std::move(other.buffer_)),
      buffered_(other.buffered_),
      committed_(std::exchange(other.committed_, true)) {}

AtomicReplacement::~AtomicReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temporary_.c_str());
}

Error AtomicReplacement::failure(const char* step, int error_number) const {
    return Error{ErrorCode::WriteFailed, target_ + " (" + step + " " + temporary_ + "): " +
                                             std::strerror(error_number)};
}

Result<void> AtomicReplacement::write_through(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return failure("writing the temporary file", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> AtomicReplacement::flush() {
    auto written = write_through({buffer_.get(), buffered_});
    buffered_ = 0;
    return written;
}

Result<void> AtomicReplacement::write(std::string_view bytes) {
    // Large pieces skip the buffer (one copy fewer), after what it holds so far.
    const bool direct = bytes.size() >= buffer_size / 4;
    if (direct || buffered_ + bytes.size() > buffer_size) {
        if (auto flushed = flush(); !flushed) return flushed;
    }
    if (direct) return write_through(bytes);
    std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
    return {};
}

Result<void> AtomicReplacement::commit() {
    if (auto flushed = flush(); !flushed) return flushed;
    // Ownership first: changing it may clear set-user-ID bits that fchmod then restores.
    // Only root may give a file away; others keep at least the group where they can.
    if (::fchown(fd_, original_.st_uid, original_.st_gid) != 0) (void)::fchown(fd_, -1, original_.st_gid);
    if (::fchmod(fd_, original_.st_mode & 07777) != 0) return failure("setting the permissions of", errno);
    if (::fsync(fd_) != 0) return failure("flushing", errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return failure("closing", errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return failure("renaming", errno);
    committed_ = true;

    // The rename itself is durable only once the folder is flushed.
    const std::string folder = folder_of(target_);
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return Error{ErrorCode::WriteFailed, target_ + " (replaced, but the folder " + folder +
                                                                " cannot be opened to flush it): " +
                                                                std::strerror(errno)};
    const int synced = ::fsync(folder_fd);
    const int error_number = errno;
    ::close(folder_fd);
    // Some file systems cannot fsync a folder at all (EINVAL); nothing more can be done there.
    if (synced != 0 && error_number != EINVAL)
        return Error{ErrorCode::WriteFailed, target_ + " (replaced, but flushing the folder " + folder +
                                                 " failed): " + std::strerror(error_number)};
    return {};
}

}  // namespace pelloran
