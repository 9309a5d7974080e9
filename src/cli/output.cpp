/*
 * Collects output in one buffer and writes it when the next piece may not fit, or when flush() or
 * finish() is called. Strings to be escaped are written straight into the buffer's free part, the
 * rest is copied in. The first write error sets failed_ for good, and from then on nothing more
 * reaches standard output.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/page_buffer.h"
#include "document/json_string.h"

namespace pelloran::cli {

namespace {

// A long value is escaped slice by slice into the buffer instead of into a copy of itself.
constexpr std::size_t slice = 64 * 1024;
constexpr std::size_t capacity = 8 * slice;
// One slice, even if each of its bytes grows to the longest escape, must fit an empty buffer, or
// the flush in put_json_string would not make enough room.
static_assert(json::max_escaped_character * slice <= capacity);

}  // namespace

Output::Output() : buffer_(make_page_buffer(capacity)) {}

bool Output::write_out(const char* data, std::size_t size) {
    if (failed_) return false;
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            // SIGPIPE is ignored (see main), so a closed pipe arrives here as EPIPE.
            std::fprintf(stderr, "cannot write standard output: %s\n", std::strerror(errno));
            failed_ = true;
            return false;
        }
        // write(2) may take only part of the data, so the loop goes on with the rest.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool Output::flush() {
    const bool written = write_out(buffer_.get(), used_);
    // Emptied after a failure too, as those bytes will not be tried again.
    used_ = 0;
    return written;
}

bool Output::put(std::string_view bytes) {
    if (used_ + bytes.size() > capacity && !flush()) return false;
    // Larger than the whole buffer: the test above has just flushed, so writing directly keeps the
    // order.
    if (bytes.size() > capacity) return write_out(bytes.data(), bytes.size());
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return !failed_;
}

bool Output::put_json_string(std::string_view text) {
    if (!put("\"")) return false;
    for (std::size_t at = 0; at < text.size(); at += slice) {
        if (used_ + json::max_escaped_character * slice > capacity && !flush()) return false;
        const char* end = json::write_escaped(text.substr(at, slice), buffer_.get() + used_,
                                              json::ShortEscapes::newline_return_tab);
        used_ = static_cast<std::size_t>(end - buffer_.get());
    }
    return put("\"");
}

int Output::finish() { return flush() ? 0 : 1; }

}  // namespace pelloran::cli
