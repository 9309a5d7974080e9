#include "cli/input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io.h"

namespace pelloran::cli {

namespace {

// Read in blocks this size: large enough that the calls cost nothing beside the copying.
constexpr std::size_t block = std::size_t{1} << 20;

Error input_error(const std::string& what) { return Error{ErrorCode::ReadFailed, "standard input: " + what}; }
Error too_large(const std::string& what) { return Error{ErrorCode::TextTooLarge, "standard input " + what}; }

std::string mib(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// What is left to read of standard input when it is a regular file; nothing for a pipe.
std::optional<std::uint64_t> file_bytes_left() {
    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) != 0 || !S_ISREG(input.st_mode)) return std::nullopt;
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    return at >= 0 && input.st_size > at ? static_cast<std::uint64_t>(input.st_size - at) : 0;
}

// Appends up to `count` bytes of standard input to `text`, straight into its storage, which
// grows by doubling, to `ceiling` at most: each byte is copied a bounded number of times,
// whatever the count of reads a pipe needs (a pipe gives 64 KiB a call at most). Filling all
// the spare room with zeros before each read instead, a 400 MB value through a pipe took
// 14.5 s against 0.51 s from a file.
IoDone append_input(std::string& text, std::size_t count, std::size_t ceiling) {
    const std::size_t used = text.size();
    if (text.capacity() < used + count)
        text.reserve(std::max(used + count, std::min(2 * text.capacity(), ceiling)));
    text.resize(used + count);
    const IoDone done = read_fully(STDIN_FILENO, text.data() + used, count);
    text.resize(used + done.bytes);
    return done;
}

}  // namespace

Result<std::string> read_standard_input(std::size_t limit, const char* what) {
    const std::string too_much = "holds more than " + mib(limit) + ", " + what;
    const auto left = file_bytes_left();
    if (left && *left > limit) return too_large(too_much);  // a file says how much it holds
    // One allocation: of a file's size, or for a pipe of the limit, of which only the pages the
    // bytes arrive in are touched (the string's own doubling would take twice the limit).
    std::string text;
    text.reserve(left ? static_cast<std::size_t>(*left) + 1 : limit + 1);
    for (;;) {
        // Up to one byte past the limit, so that more than it is seen without reading on.
        const std::size_t room = text.capacity() - text.size();
        const std::size_t wanted = std::min(left ? std::max(room, block) : block, limit + 1 - text.size());
        const IoDone done = append_input(text, wanted, limit + 1);
        if (done.error != 0) return input_error(std::strerror(done.error));
        if (text.size() > limit) return too_large(too_much);
        if (done.bytes < wanted) break;
    }
    // A short value from a pipe gives back the room it did not use.
    if (!left && text.capacity() > 2 * text.size() + block) text.shrink_to_fit();
    return text;
}

Result<std::optional<std::string_view>> InputLines::next() {
    for (;;) {
        const std::size_t end = buffer_.find('\n', start_ + scanned_);
        if (end != std::string::npos) {
            const std::string_view line(buffer_.data() + start_, end - start_);
            start_ = end + 1;
            scanned_ = 0;
            if (line.size() > max_line_) break;
            return std::optional(line);
        }
        scanned_ = buffer_.size() - start_;
        if (scanned_ > max_line_) break;
        if (at_end_) {
            if (scanned_ == 0) return std::optional<std::string_view>();
            const std::string_view line(buffer_.data() + start_, scanned_);
            start_ = buffer_.size();
            scanned_ = 0;
            return std::optional(line);
        }
        // The lines already given are dropped before more is read: memory holds one line and
        // a block, and a long line is moved at most once.
        if (start_ > 0) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        const IoDone done = append_input(buffer_, block, max_line_ + block);
        if (done.error != 0) return input_error(std::strerror(done.error));
        read_ += done.bytes;
        at_end_ = done.bytes < block;
    }
    return too_large("has a line longer than " + mib(max_line_) + ", more than any entry takes");
}

}  // namespace pelloran::cli
