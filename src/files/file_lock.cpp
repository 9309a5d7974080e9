#include "files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelloran {

Result<FileLock> FileLock::acquire(const std::string& path) {
    for (;;) {
        // Non-blocking open, so a FIFO put in the file's place cannot hang us here.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return Error{ErrorCode::OpenFailed, path + ": " + std::strerror(errno)};
        FileLock lock(fd);
        struct stat locked {};
        if (::fstat(fd, &locked) != 0) return Error{ErrorCode::LockFailed, path + ": " + std::strerror(errno)};
        if (!S_ISREG(locked.st_mode)) return Error{ErrorCode::NotRegularFile, path};
        int result;
        while ((result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (result != 0) return Error{ErrorCode::LockFailed, path + ": " + std::strerror(errno)};
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0) return Error{ErrorCode::OpenFailed, path + ": " + std::strerror(errno)};
        if (now.st_dev == locked.st_dev && now.st_ino == locked.st_ino) return lock;
        // Another writer renamed its new file over this one while we waited.
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace pelloran
