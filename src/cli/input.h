// Standard input: read in full (the value for set and display), or a line at a time (the
// lines of import). Both read in time linear in the input, whatever it is (a file, a pipe),
// and stop at their limit without reading on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pelloran::cli {

// Every byte on standard input, as given; a failure once it holds more than `limit` bytes
// ("standard input holds more than LIMIT, WHAT"), with no more read than limit + 1 bytes.
Result<std::string> read_standard_input(std::size_t limit, const char* what);

// Standard input a line at a time, each without its line feed.
class InputLines {
public:
    // A line longer than `max_line` bytes is a failure, found without reading past it.
    explicit InputLines(std::size_t max_line) : max_line_(max_line) {}

    // The next line (valid until the next call), nothing at the end of the input.
    Result<std::optional<std::string_view>> next();

    // The bytes read so far; none means standard input was empty.
    std::size_t bytes_read() const { return read_; }

private:
    std::size_t max_line_;
    std::string buffer_;
    std::size_t start_ = 0;    // of the next line in buffer_
    std::size_t scanned_ = 0;  // bytes of buffer_ from start_ known to hold no line feed
    std::size_t read_ = 0;
    bool at_end_ = false;
};

}  // namespace pelloran::cli
