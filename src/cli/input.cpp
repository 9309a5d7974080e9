#include "cli/input.h"

#include <algorithm>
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
    constexpr std::size_t step = 1 << 16;
    for (;;) {
        // Read into the string's spare room (or a fresh step of it) rather than through a copy.
        if (text.capacity() - text.size() < step / 4) {
            if (text.size() >= max_input_size) return input_error("more than 1 GiB");
            text.reserve(text.size() + std::max(step, text.size() / 2));
        }
        const std::size_t used = text.size();
        const std::size_t room = text.capacity() - used;
        text.resize(text.capacity());
        const ssize_t got = ::read(STDIN_FILENO, text.data() + used, room);
        text.resize(got > 0 ? used + static_cast<std::size_t>(got) : used);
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
