#include "files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/io.h"
#include "files/file_identity.h"

namespace pelloran {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the lock on `fd`. For the first second it asks without blocking, in waits that
// double from 1 ms up to 32 ms (so a save of a small file that another just finished is not
// held up), then says so through `on_long_wait` and waits in flock itself.
int lock_exclusive(int fd, const std::function<void()>& on_long_wait, bool& told) {
    if (!on_long_wait || told) return retry_interrupted([fd] { return ::flock(fd, LOCK_EX); });
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    long pause_ms = 1;
    for (;;) {
        const int result = retry_interrupted([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); });
        if (result == 0 || errno != EWOULDBLOCK) return result;
        if (Clock::now() >= deadline) break;
        const timespec pause{0, pause_ms * 1000000};
        ::nanosleep(&pause, nullptr);
        pause_ms = std::min(pause_ms * 2, 32L);
    }
    told = true;
    on_long_wait();
    return retry_interrupted([fd] { return ::flock(fd, LOCK_EX); });
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::string& path, const std::function<void()>& on_long_wait) {
    bool told = false;
    for (;;) {
        // Non-blocking open, so a FIFO put in the file's place cannot hang us here.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return Error{ErrorCode::OpenFailed, path + ": " + std::strerror(errno)};
        FileLock lock(fd);
        struct stat locked {};
        if (::fstat(fd, &locked) != 0) return Error{ErrorCode::LockFailed, path + ": " + std::strerror(errno)};
        if (!S_ISREG(locked.st_mode)) return Error{ErrorCode::NotRegularFile, path};
        if (lock_exclusive(fd, on_long_wait, told) != 0)
            return Error{ErrorCode::LockFailed, path + ": " + std::strerror(errno)};
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0) return Error{ErrorCode::OpenFailed, path + ": " + std::strerror(errno)};
        if (same_inode(now, locked)) return lock;
        // Another writer renamed its new file over this one while we waited.
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace pelloran
