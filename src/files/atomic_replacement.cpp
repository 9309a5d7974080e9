#include "files/atomic_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pelloran {

namespace {

// Pieces (a chunk's header, its data within one block read, its CRC) gather here, and half
// of it or more are written as they come: 256 KiB keeps a save's memory near a list's
// (1 MiB cost it 0.8 MB more) while 64 KiB IDAT chunks still go out several to a write.
constexpr std::size_t buffer_size = 256 * 1024;
constexpr int naming_attempts = 100;
// What is written goes to the disk in pieces of this size while the rest is still being
// copied, so that the flush at the end waits for little more than the last: a save of a
// 55 MB image took 158 ms against 145 this way (a copy and sync of it: 147 ms).
constexpr std::uint64_t send_ahead = 4 << 20;

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the whole name under the usual 255-byte limit however long the original's is.
std::string temporary_stem(const std::string& target) {
    return folder_of(target) + "/." + name_of(target).substr(0, 200) + ".pelloran-";
}

std::string random_suffix() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No random source: the clock still varies between attempts, and a clash only costs a retry.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
                              static_cast<std::uint64_t>(::getpid());
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(mixed >>= 8);
    }
    std::string suffix;
    for (const unsigned char byte : bytes) suffix += alphabet[byte % (sizeof alphabet - 1)];
    return suffix;
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The unnamed file can only be given a name through /proc; without it, naming would fail
// at the very end, after all the writing.
bool reachable_through_proc(int fd) {
    struct stat by_fd {};
    struct stat by_proc {};
    return ::fstat(fd, &by_fd) == 0 && ::stat(proc_path(fd).c_str(), &by_proc) == 0 &&
           by_fd.st_dev == by_proc.st_dev && by_fd.st_ino == by_proc.st_ino;
}

// An unnamed file in `folder`, or -1: errno 0 when the folder's file system (or a missing
// /proc) calls for a named file instead, the reason otherwise.
int open_unnamed(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Kernels and file systems without O_TMPFILE answer with one of these.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) errno = 0;
        return -1;
    }
    if (!reachable_through_proc(fd)) {
        ::close(fd);
        errno = 0;
        return -1;
    }
    return fd;
}

}  // namespace

void AtomicReplacement::remove_leftovers(const std::string& target) {
    const std::string name = name_of(target);
    // Longer names are cut in the temporary name, which then might be another file's.
    if (name.size() > 200) return;
    const std::string stem = "." + name + ".pelloran-";
    const std::string folder = folder_of(target);
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    const int folder_fd = ::dirfd(listing);
    while (const dirent* item = ::readdir(listing)) {
        const std::string_view entry_name(item->d_name);
        if (entry_name.size() != stem.size() + 6 || entry_name.substr(0, stem.size()) != stem) continue;
        struct stat status {};
        // Only plain files we could have written; never follow a link.
        if (::fstatat(folder_fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        ::unlinkat(folder_fd, item->d_name, 0);
    }
    ::closedir(listing);
}

Result<AtomicReplacement> AtomicReplacement::begin(const std::string& target, const struct stat& original) {
    const std::string folder = folder_of(target);
    UniqueFd fd(open_unnamed(folder));
    std::string temporary;
    if (!fd && errno == 0) {
        temporary = temporary_stem(target) + "XXXXXX";
        // mkostemp creates with O_EXCL under a fresh random name, so a temporary file left by a
        // killed save can never be taken for this one.
        fd.reset(::mkostemp(temporary.data(), O_CLOEXEC));
    }
    if (!fd) {
        const int error_number = errno;
        return Error{ErrorCode::WriteFailed, target + " (cannot create a temporary file in " + folder +
                                                 "): " + std::strerror(error_number)};
    }
    return AtomicReplacement(std::move(fd), target, std::move(temporary), original);
}

AtomicReplacement::AtomicReplacement(UniqueFd fd, std::string target, std::string temporary,
                                     const struct stat& original)
    : fd_(std::move(fd)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      original_(original),
      buffer_(make_page_buffer(buffer_size)) {}

AtomicReplacement::NamedTemporary& AtomicReplacement::NamedTemporary::operator=(NamedTemporary&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) ::unlink(path_.c_str());
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

// An unnamed file vanishes with its last descriptor; only a named one needs removing.
AtomicReplacement::NamedTemporary::~NamedTemporary() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

std::string AtomicReplacement::temporary_label() const {
    return temporary_.path().empty() ? "the unnamed temporary file in " + folder_of(target_)
                                     : "the temporary file " + temporary_.path();
}

Error AtomicReplacement::failure(const char* step, int error_number) const {
    return Error{ErrorCode::WriteFailed, target_ + " (" + step + " " + temporary_label() + "): " +
                                             std::strerror(error_number)};
}

Result<void> AtomicReplacement::write_through(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return failure("writing", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        written_ += static_cast<std::uint64_t>(written);
    }
    if (written_ - sent_ >= send_ahead) {
        // Only a start: the flush in commit() waits for it all and reports any failure.
        (void)::sync_file_range(fd_.get(), static_cast<off_t>(sent_), static_cast<off_t>(written_ - sent_),
                                SYNC_FILE_RANGE_WRITE);
        sent_ = written_;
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
    const bool direct = bytes.size() >= buffer_size / 2;
    if (direct || buffered_ + bytes.size() > buffer_size) {
        if (auto flushed = flush(); !flushed) return flushed;
    }
    if (direct) return write_through(bytes);
    std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
    return {};
}

Result<void> AtomicReplacement::give_a_name() {
    // AT_EMPTY_PATH on the descriptor would need CAP_DAC_READ_SEARCH; the /proc link does not.
    const std::string source = proc_path(fd_.get());
    const std::string stem = temporary_stem(target_);
    for (int attempt = 0; attempt < naming_attempts; ++attempt) {
        std::string name = stem + random_suffix();
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = NamedTemporary(std::move(name));
            return {};
        }
        if (errno != EEXIST) return failure("naming", errno);
    }
    return failure("naming", EEXIST);
}

Result<void> AtomicReplacement::commit() {
    if (auto flushed = flush(); !flushed) return flushed;
    // Ownership first: changing it may clear set-user-ID bits that fchmod then restores.
    // Only root may give a file away; others keep at least the group where they can.
    const int fd = fd_.get();
    if (::fchown(fd, original_.st_uid, original_.st_gid) != 0) (void)::fchown(fd, -1, original_.st_gid);
    if (::fchmod(fd, original_.st_mode & 07777) != 0) return failure("setting the permissions of", errno);
    if (keep_modification_time_) {
        // Only after the last write, which would set it to now; the access time is left alone.
        const timespec times[2] = {{0, UTIME_OMIT}, original_.st_mtim};
        if (::futimens(fd, times) != 0) return failure("setting the modification time of", errno);
    }
    if (::fsync(fd) != 0) return failure("flushing", errno);
    // Named only now, so that a kill leaves a visible file only in the moment before the rename.
    if (temporary_.path().empty()) {
        if (auto named = give_a_name(); !named) return named;
    }
    if (fd_.reset() != 0) return failure("closing", errno);
    if (::rename(temporary_.path().c_str(), target_.c_str()) != 0) return failure("renaming", errno);
    temporary_.release();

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
