// Display text of JSON numbers that are not plain integers.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelloran::json {

// Longest display form of a number that is not an integer ("-2.2250738585072014e-308").
inline constexpr std::size_t max_number_text = 24;

// Writes to `out` (room for max_number_text bytes) the display form of a number with a
// fraction or an exponent (already validated), and returns its length: the nearest double
// in its shortest round-trip digits, positional when the decimal exponent is in [-4, 16),
// else d.ddde+XX; beyond the double range Infinity or -Infinity, below it 0.0 or -0.0.
std::size_t write_number(std::string_view raw, char* out);

// The two ways write_number takes: a number of at most 15 significant digits within
// [1e-307, 1e308) is written from its digits (0 for any other number); the rest through a
// double.
std::size_t write_short_number(std::string_view raw, char* out);
inline constexpr std::size_t most_short_digits = 15;
std::size_t write_converted_number(std::string_view raw, char* out);

// An integer is shown exactly as written, except that minus zero is shown as 0.
inline std::string_view integer_text(std::string_view raw) { return raw == "-0" ? "0" : raw; }

}  // namespace pelloran::json
