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

// At least what write_converted_number writes for a number of `integer_digits` digits
// before its point, the first not 0, and no exponent. Of k <= 15 such digits the double lies
// in [10^(k-1), 10^k], so it is written positionally: at most 17 significant digits and a
// point, or k + 1 digits and ".0" where it rounds up to 10^k. Counting [-123.45678901234567,
// 12.5] at max_number_text left 30 % of a 60 MB array of them unused.
inline std::size_t positional_number_bound(bool negative, std::size_t integer_digits) {
    if (integer_digits > 15) return max_number_text;
    return (negative ? 1 : 0) + (integer_digits + 3 > 18 ? integer_digits + 3 : 18);
}

// An integer is shown exactly as written, except that minus zero is shown as 0.
inline std::string_view integer_text(std::string_view raw) { return raw == "-0" ? "0" : raw; }

}  // namespace pelloran::json
