// Reading and writing a file descriptor in full, with the retries every such loop needs
// (EINTR, short transfers), written once.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace pelloran {

struct IoDone {
    std::size_t bytes;  // transferred
    int error;          // 0, or the errno of the call that failed
};

// Reads `count` bytes into `out`; fewer only at the end of the file or on an error.
IoDone read_fully(int fd, char* out, std::size_t count);
// The same at `offset`, leaving the descriptor's position alone.
IoDone pread_fully(int fd, char* out, std::size_t count, std::uint64_t offset);
// Writes all of `data`; fewer only on an error.
IoDone write_fully(int fd, const char* data, std::size_t size);

// Calls `call` again for as long as it fails with EINTR (flock, open of a FIFO, ...).
template <class Call>
auto retry_interrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR)) return result;
    }
}

}  // namespace pelloran
