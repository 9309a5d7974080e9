// What tells that a file is still the one read, unchanged: the same file (device and inode),
// and any write, truncation or change of its attributes moves its size, its modification
// time or its change time (to the nanosecond).
#pragma once

#include <sys/stat.h>

namespace pelloran {

inline bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

inline bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

inline bool same_content(const struct stat& a, const struct stat& b) {
    return same_inode(a, b) && a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

// Whether the file open as `fd` changed since its status was `then`.
inline bool changed_since(int fd, const struct stat& then) {
    struct stat now {};
    return ::fstat(fd, &now) != 0 || !same_content(now, then);
}

}  // namespace pelloran
