#include "base/io.h"

#include <unistd.h>

namespace pelloran {

namespace {

// Calls `call(done)` until `count` bytes have moved, a call moves none (the end of a file) or
// one fails other than by EINTR.
template <class Call>
IoDone repeat(std::size_t count, Call call) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = call(done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return {done, errno};
        }
    }
    return {done, 0};
}

}  // namespace

IoDone read_fully(int fd, char* out, std::size_t count) {
    return repeat(count, [&](std::size_t done) { return ::read(fd, out + done, count - done); });
}

IoDone pread_fully(int fd, char* out, std::size_t count, std::uint64_t offset) {
    return repeat(count, [&](std::size_t done) {
        return ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
    });
}

IoDone write_fully(int fd, const char* data, std::size_t size) {
    IoDone done = repeat(size, [&](std::size_t written) { return ::write(fd, data + written, size - written); });
    // A write that takes nothing of what is left would otherwise pass for success.
    if (done.error == 0 && done.bytes < size) done.error = EIO;
    return done;
}

}  // namespace pelloran
