// The one updating line that tells a person at a terminal how far a long multi-file command
// has got. It is drawn on standard error only when that is a terminal, and only once the work
// has run for half a second: a pipe or a file never sees it, and quick commands never flash it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace pelloran::cli {

class Progress {
public:
    // `wanted`: not turned off with --quiet; the line is drawn only on a terminal anyway.
    explicit Progress(bool wanted);
    ~Progress();  // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Whether a call to show would draw now (half a second after the start, a tenth of a
    // second after the last drawing), so the caller can get its output out first.
    bool due() const;
    // "done/total files, elapsed, current name", in place of the line shown before.
    void show(std::size_t done, std::size_t total, std::string_view current);
    // Takes the line away before anything else is written to the terminal.
    void clear();

private:
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_;  // when show last drew
};

}  // namespace pelloran::cli
