#include "cli/output.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/io.h"
#include "base/page_buffer.h"
#include "cli/report.h"
#include "document/json_string.h"

namespace pelloran::cli {

namespace {

// A long value is escaped slice by slice into the buffer instead of into a copy of itself.
constexpr std::size_t slice = 64 * 1024;
constexpr std::size_t capacity = 8 * slice;
// One slice, even if each of its bytes grows to the longest escape, must fit an empty buffer, or
// the flush in put_json_string would not make enough room.
static_assert(json::max_escaped_character * slice <= capacity);

[[noreturn]] void end_as_by_sigpipe() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    std::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);  // should the signal not end the process after all
}

}  // namespace

Output::Output() : buffer_(make_page_buffer(capacity)) {}

bool Output::write_out(const char* data, std::size_t size) {
    if (failed_) return false;
    const IoDone done = write_fully(STDOUT_FILENO, data, size);
    if (done.error == 0) return true;
    // Whoever read the output has stopped (head -1): end as other tools do, quietly, with
    // the status of a program killed by SIGPIPE. A full disk or an I/O error is a failure.
    if (done.error == EPIPE) end_as_by_sigpipe();
    say(std::string("cannot write standard output: ") + std::strerror(done.error));
    failed_ = true;
    return false;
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
