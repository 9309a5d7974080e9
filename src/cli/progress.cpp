#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/io.h"
#include "base/printable.h"
#include "base/utf8.h"

namespace pelloran::cli {

namespace {

constexpr auto quiet_time = std::chrono::milliseconds(500);
// Ten drawings a second read as a steady count and cost nothing beside the work.
constexpr auto redraw_time = std::chrono::milliseconds(100);

std::size_t terminal_width() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The first `columns` characters of `text` (one column each, near enough for a name).
std::string_view first_columns(std::string_view text, std::size_t columns) {
    std::size_t at = 0;
    for (std::size_t shown = 0; at < text.size() && shown < columns; ++shown) at = utf8::next_boundary(text, at);
    return text.substr(0, at);
}

void write_err(std::string_view text) { write_fully(STDERR_FILENO, text.data(), text.size()); }

}  // namespace

Progress::Progress(bool wanted)
    : terminal_(wanted && ::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { clear(); }

bool Progress::due() const {
    if (!terminal_) return false;
    const auto now = std::chrono::steady_clock::now();
    return now - start_ >= quiet_time && now - drawn_ >= redraw_time;
}

void Progress::show(std::size_t done, std::size_t total, std::string_view current) {
    if (!due()) return;
    drawn_ = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(drawn_ - start_).count();
    char head[96];
    std::snprintf(head, sizeof head, "pelloran-cli: %zu/%zu files, %.1f s: ", done, total, elapsed);
    std::string line = "\r";
    line += head;
    // The name can hold anything; shown through printable it cannot move the cursor.
    const std::size_t width = terminal_width();
    const std::size_t room = width > line.size() ? width - line.size() : 0;
    line += first_columns(printable(current), room);
    line += "\x1b[K";  // erase what a longer line before left
    write_err(line);
    shown_ = true;
}

void Progress::clear() {
    if (!shown_) return;
    write_err("\r\x1b[K");
    shown_ = false;
}

}  // namespace pelloran::cli
