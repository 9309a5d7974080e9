#include "files/atomic_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/io.h"
#include "document/text_rules.h"
#include "files/file_attributes.h"
#include "files/file_identity.h"
#include "files/temporary_names.h"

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

std::string new_temporary_path(const std::string& target) {
    return folder_of(target) + "/" + temporary_name_for(file_name_of(target));
}

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The unnamed file can only be given a name through /proc; without it, naming would fail
// at the very end, after all the writing.
bool reachable_through_proc(int fd) {
    struct stat by_fd {};
    struct stat by_proc {};
    return ::fstat(fd, &by_fd) == 0 && ::stat(proc_path(fd).c_str(), &by_proc) == 0 && same_inode(by_fd, by_proc);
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
    const std::string name = file_name_of(target);
    const std::string folder = folder_of(target);
    struct stat target_status {};
    const bool target_known = ::stat(target.c_str(), &target_status) == 0;
    const uid_t caller = ::geteuid();
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    const int folder_fd = ::dirfd(listing);
    while (const dirent* item = ::readdir(listing)) {
        if (!is_temporary_name_for(item->d_name, name)) continue;
        struct stat status {};
        // Only plain files we could have written; never follow a link, never take a file that
        // has another name as well. Root's copies carry the file's owner, as the file does.
        if (::fstatat(folder_fd, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_nlink != 1)
            continue;
        if (status.st_uid != caller && !(caller == 0 && target_known && status.st_uid == target_status.st_uid)) continue;
        ::unlinkat(folder_fd, item->d_name, 0);
    }
    ::closedir(listing);
}

Result<AtomicReplacement> AtomicReplacement::begin(const std::string& target, int source, const struct stat& read_status) {
    const std::string folder = folder_of(target);
    UniqueFd fd(open_unnamed(folder));
    std::string temporary;
    for (int attempt = 0; !fd && errno == 0 && attempt < naming_attempts; ++attempt) {
        // O_EXCL under a fresh random name, so a temporary file left by a killed save can
        // never be taken for this one.
        temporary = new_temporary_path(target);
        fd.reset(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd && errno == EEXIST) errno = 0;
    }
    if (!fd) {
        const int error_number = errno ? errno : EEXIST;
        return Error{ErrorCode::WriteFailed, target + " (cannot create a temporary file in " + folder +
                                                 "): " + std::strerror(error_number)};
    }
    return AtomicReplacement(std::move(fd), target, std::move(temporary), source, read_status);
}

AtomicReplacement::AtomicReplacement(UniqueFd fd, std::string target, std::string temporary, int source,
                                     const struct stat& read_status)
    : fd_(std::move(fd)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      source_(source),
      original_(read_status),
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
    const IoDone done = write_fully(fd_.get(), bytes.data(), bytes.size());
    written_ += done.bytes;
    if (done.error != 0) return failure("writing", done.error);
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
    for (int attempt = 0; attempt < naming_attempts; ++attempt) {
        std::string name = new_temporary_path(target_);
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = NamedTemporary(std::move(name));
            return {};
        }
        if (errno != EEXIST) return failure("naming", errno);
    }
    return failure("naming", EEXIST);
}

// The descriptor read must show the file as it was when the read began, and the path must
// still name it.
Result<void> AtomicReplacement::check_unchanged() const {
    // The path first: a file renamed over ours or away from it also moves our file's change time.
    struct stat at_path {};
    if (::lstat(target_.c_str(), &at_path) != 0) {
        if (errno == ENOENT) return Error{ErrorCode::MovedWhileSaving, target_};
        return Error{ErrorCode::ReadFailed, target_ + " (its status): " + std::strerror(errno)};
    }
    if (!same_inode(at_path, original_)) return Error{ErrorCode::ReplacedWhileSaving, target_};
    struct stat read_now {};
    if (::fstat(source_, &read_now) != 0)
        return Error{ErrorCode::ReadFailed, target_ + " (its status): " + std::strerror(errno)};
    if (!same_content(read_now, original_) || !same_content(at_path, original_)) {
        // A rename over the path in this very moment shows first as a new change time.
        if (::lstat(target_.c_str(), &at_path) == 0 && !same_inode(at_path, original_))
            return Error{ErrorCode::ReplacedWhileSaving, target_};
        return Error{ErrorCode::ChangedWhileSaving, target_};
    }
    return {};
}

// A compare-and-swap: exchange the names, then look at what came back under the temporary
// name. Only the file that was read, as it was read, may be given up; anything else is put
// back where it was.
Result<void> AtomicReplacement::exchange(const struct stat& new_file) {
    const std::string temporary = temporary_.path();
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
        const int error_number = errno;
        struct stat ours {};
        // A file moved away or deleted is never created anew at its old name.
        if (error_number == ENOENT && ::lstat(temporary.c_str(), &ours) == 0)
            return Error{ErrorCode::MovedWhileSaving, target_};
        if (error_number != EINVAL && error_number != ENOSYS && error_number != EOPNOTSUPP)
            return failure("renaming", error_number);
        // No exchange on this file system (older FUSE, NFS): a check and a rename, two steps.
        if (auto unchanged = check_unchanged(); !unchanged) return unchanged;
        if (::rename(temporary.c_str(), target_.c_str()) != 0) return failure("renaming", errno);
        temporary_.release();
        return {};
    }

    struct stat came_back {};
    if (::lstat(temporary.c_str(), &came_back) != 0) {
        // Another program removed the temporary name in this very moment: nothing to put back.
        temporary_.release();
        return {};
    }
    // The exchange itself moved the old file's change time; the rest must be as read.
    struct stat read_now {};
    const bool read_unchanged = ::fstat(source_, &read_now) == 0 && same_inode(read_now, original_) &&
                                read_now.st_size == original_.st_size && same_time(read_now.st_mtim, original_.st_mtim) &&
                                read_now.st_mode == original_.st_mode && read_now.st_uid == original_.st_uid &&
                                read_now.st_gid == original_.st_gid;
    if (same_inode(came_back, original_) && read_unchanged) {
        // The old file; a kill before this leaves it under the temporary name, for the next
        // save's clean-up.
        ::unlink(temporary.c_str());
        temporary_.release();
        return {};
    }

    const ErrorCode code = same_inode(came_back, original_) ? ErrorCode::ChangedWhileSaving : ErrorCode::ReplacedWhileSaving;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
        const int error_number = errno;
        // The temporary name holds the other program's file now: it is never removed.
        temporary_.release();
        return Error{ErrorCode::WriteFailed, target_ + " (another program replaced or changed it while it was being "
                                                       "saved, and putting its file back failed; that file is now " +
                                                 temporary + "): " + std::strerror(error_number)};
    }
    // Our copy is under the temporary name again, to be removed, unless yet another program
    // put something there in the meantime.
    struct stat ours {};
    if (::lstat(temporary.c_str(), &ours) != 0 || !same_inode(ours, new_file)) temporary_.release();
    return Error{code, target_};
}

Result<std::vector<std::string>> AtomicReplacement::commit(const BeforeSaveStep& before) {
    if (auto flushed = flush(); !flushed) return flushed.error();
    const int fd = fd_.get();
    auto not_kept = copy_attributes(source_, original_, fd, target_);
    if (!not_kept) return not_kept.error();
    if (keep_modification_time_) {
        // Only after the last write, which would set it to now; the access time is left alone.
        const timespec times[2] = {{0, UTIME_OMIT}, original_.st_mtim};
        if (::futimens(fd, times) != 0) return failure("setting the modification time of", errno);
    }
    if (::fsync(fd) != 0) return failure("flushing", errno);
    // Named only now, so that a kill leaves a visible file only in the moment before the exchange.
    if (temporary_.path().empty()) {
        if (auto named = give_a_name(); !named) return named.error();
    }
    struct stat new_file {};
    if (::fstat(fd, &new_file) != 0) return failure("reading the status of", errno);
    if (fd_.reset() != 0) return failure("closing", errno);

    // As late as can be: the flush above takes most of a save's time.
    if (before) before(SaveStep::checking);
    if (auto unchanged = check_unchanged(); !unchanged) return unchanged.error();
    if (before) before(SaveStep::exchanging);
    if (auto exchanged = exchange(new_file); !exchanged) return exchanged.error();

    // The exchange itself is durable only once the folder is flushed.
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
    return not_kept;
}

}  // namespace pelloran
