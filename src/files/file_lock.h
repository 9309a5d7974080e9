// Makes the writers of one file take turns: an exclusive advisory lock (flock) on the file,
// held from reading it through the rename of the new one.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"

namespace pelloran {

class FileLock {
public:
    // Waits until no other writer holds the lock on the file `path` names. A save replaces
    // the file by renaming a new one over it, so the lock sits on the file as it was: once
    // it is ours, the path must still name that file, or we start again on the new one.
    // `on_long_wait`, when given, is called once if the wait passes a second.
    static Result<FileLock> acquire(const std::string& path, const std::function<void()>& on_long_wait = {});

    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace pelloran
