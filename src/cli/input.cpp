#include "cli/input.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pelloran::cli {

namespace {

Error input_error(const char* what) { return Error{ErrorCode::ReadFailed, std::string("standard input: ") + what}; }

}  // namespace

Result<std::string> read_standard_input() {
    std::string text;
    // A file says how much it holds: one allocation, the bytes read straight into it.
    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode)) {
        const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
        const off_t left = at >= 0 && input.st_size > at ? input.st_size - at : 0;
        if (static_cast<std::uint64_t>(left) > max_input_size) return input_error("more than 1 GiB");
        text.reserve(static_cast<std::size_t>(left) + 1);
    }
    for (;;) {
        // Into the string's spare room when it has some (a file's whole size, once), else
        // through a buffer, letting the string grow as strings do.
        const std::size_t used = text.size();
        const std::size_t room = text.capacity() - used;
        char buffer[1 << 16];
        ssize_t got;
        if (room >= sizeof buffer / 16) {
            text.resize(text.capacity());
            got = ::read(STDIN_FILENO, text.data() + used, room);
            text.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
        } else {
            got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
        }
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return input_error(std::strerror(errno));
        }
        if (text.size() > max_input_size) return input_error("more than 1 GiB");
    }
    return text;
}

}  // namespace pelloran::cli
