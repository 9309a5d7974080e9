#include "document/json_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace pelloran::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a number the conversion found out of range lies above the double range (rather
// than below it): the power of ten of its first significant digit is positive.
bool overflows(std::string_view raw) {
    std::size_t at = raw[0] == '-' ? 1 : 0;
    // Position of the first significant digit relative to the decimal point.
    std::int64_t leading = 0;  // integer digits from the first significant one
    std::int64_t zeros_after_point = 0;
    bool significant = false;
    for (; at < raw.size() && is_digit(raw[at]); ++at) {
        if (raw[at] != '0') significant = true;
        if (significant) ++leading;
    }
    if (at < raw.size() && raw[at] == '.') {
        for (++at; at < raw.size() && is_digit(raw[at]); ++at) {
            if (!significant && raw[at] != '0') significant = true;
            if (!significant) ++zeros_after_point;
        }
    }
    std::int64_t exponent = 0;
    if (at < raw.size() && (raw[at] == 'e' || raw[at] == 'E')) {
        ++at;
        const bool negative = raw[at] == '-';
        if (raw[at] == '-' || raw[at] == '+') ++at;
        // Saturate: any exponent past a billion is out of range either way.
        for (; at < raw.size(); ++at)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (raw[at] - '0');
        if (negative) exponent = -exponent;
    }
    const std::int64_t first_digit_power = leading > 0 ? leading - 1 : -(zeros_after_point + 1);
    return first_digit_power + exponent > 0;
}

std::size_t write_text(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return text.size();
}

// Writes significant digits (no leading or trailing zeros) whose first digit stands for
// 10^exponent: positional when the exponent is in [-4, 16), else d.ddde+XX.
std::size_t write_digits(char* out, bool negative, const char* digits, std::size_t count, int exponent) {
    char* cursor = out;
    if (negative) *cursor++ = '-';
    if (exponent < -4 || exponent >= 16) {
        *cursor++ = digits[0];
        if (count > 1) {
            *cursor++ = '.';
            cursor = std::copy_n(digits + 1, count - 1, cursor);
        }
        *cursor++ = 'e';
        *cursor++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude >= 100) *cursor++ = static_cast<char>('0' + magnitude / 100);
        *cursor++ = static_cast<char>('0' + magnitude / 10 % 10);
        *cursor++ = static_cast<char>('0' + magnitude % 10);
    } else if (exponent < 0) {
        cursor += write_text(cursor, "0.");
        cursor = std::fill_n(cursor, -exponent - 1, '0');
        cursor = std::copy_n(digits, count, cursor);
    } else {
        const std::size_t integer_digits = static_cast<std::size_t>(exponent) + 1;
        if (count <= integer_digits) {
            cursor = std::copy_n(digits, count, cursor);
            cursor = std::fill_n(cursor, integer_digits - count, '0');
            cursor += write_text(cursor, ".0");
        } else {
            cursor = std::copy_n(digits, integer_digits, cursor);
            *cursor++ = '.';
            cursor = std::copy_n(digits + integer_digits, count - integer_digits, cursor);
        }
    }
    return static_cast<std::size_t>(cursor - out);
}

std::size_t write_double(char* out, double value) {
    if (std::isnan(value)) return write_text(out, "NaN");
    if (std::isinf(value)) return write_text(out, value < 0 ? "-Infinity" : "Infinity");
    if (value == 0) return write_text(out, std::signbit(value) ? "-0.0" : "0.0");
    // Shortest round-trip digits in the form [-]d[.ddd]e(+|-)XX.
    char buffer[max_number_text + 8];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e_at = scientific.find('e');
    int exponent = 0;
    std::from_chars(scientific.data() + e_at + (scientific[e_at + 1] == '+' ? 2 : 1),
                    scientific.data() + scientific.size(), exponent);
    const bool negative = scientific[0] == '-';
    char digits[20];
    std::size_t count = 0;
    for (char c : scientific.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0)))
        if (c != '.') digits[count++] = c;
    return write_digits(out, negative, digits, count, exponent);
}

}  // namespace

std::size_t write_short_number(std::string_view raw, char* out) {
    // Any decimal of at most 15 significant digits comes back from a double unchanged
    // (DBL_DIG), so no other text of as many digits or fewer names the same double: its
    // shortest round-trip digits are its own. Within [1e-307, 1e308) every double is normal,
    // where that holds. Converting costs about 70 ns a number; this, a tenth of it.
    constexpr std::size_t most_digits = most_short_digits;
    const bool negative = raw[0] == '-';
    // Full-precision numbers (16 or 17 digits) are common: turned away on a first pass
    // without a branch on each digit, trimmed of the zeros that are not significant.
    std::size_t mantissa_end = 0;
    std::size_t point = raw.size();
    for (; mantissa_end < raw.size() && (raw[mantissa_end] | 0x20) != 'e'; ++mantissa_end)
        point = raw[mantissa_end] == '.' ? mantissa_end : point;
    std::size_t low = negative ? 1 : 0;
    while (low < mantissa_end && (raw[low] == '0' || raw[low] == '.')) ++low;
    std::size_t high = mantissa_end;
    while (high > low && (raw[high - 1] == '0' || raw[high - 1] == '.')) --high;
    if (high - low - (point > low && point < high ? 1 : 0) > most_digits) return 0;

    std::size_t at = negative ? 1 : 0;
    char digits[most_digits];
    std::size_t count = 0;  // significant digits so far, zeros after the first included
    std::size_t kept = 0;   // up to the last one that is not a zero
    std::int64_t index = 0;  // of the digit at `at` among all digits written
    std::int64_t first = -1;  // index of the first significant digit
    std::int64_t integer_digits = 0;
    bool fraction = false;
    for (; at < raw.size(); ++at) {
        const char c = raw[at];
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (!is_digit(c)) break;
        if (!fraction) ++integer_digits;
        if (first < 0 && c == '0') {
            ++index;
            continue;
        }
        if (first < 0) first = index;
        ++index;
        if (c != '0') {
            if (count >= most_digits) return 0;
            std::fill(digits + kept, digits + count, '0');  // zeros between, stored once needed
            digits[count] = c;
            kept = count + 1;
        }
        ++count;
    }
    if (kept == 0) return write_text(out, negative ? "-0.0" : "0.0");
    std::int64_t exponent = 0;
    if (at < raw.size()) {  // e or E, a sign, digits
        ++at;
        const bool minus = raw[at] == '-';
        if (raw[at] == '-' || raw[at] == '+') ++at;
        for (; at < raw.size(); ++at) {
            exponent = exponent * 10 + (raw[at] - '0');
            if (exponent > 1000) return 0;
        }
        if (minus) exponent = -exponent;
    }
    const std::int64_t power = integer_digits - 1 - first + exponent;
    if (power < -307 || power > 307) return 0;
    return write_digits(out, negative, digits, kept, static_cast<int>(power));
}

std::size_t write_number(std::string_view raw, char* out) {
    if (const std::size_t written = write_short_number(raw, out)) return written;
    return write_converted_number(raw, out);
}

std::size_t write_converted_number(std::string_view raw, char* out) {
    double value = 0;
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        const bool negative = raw[0] == '-';
        value = overflows(raw) ? HUGE_VAL : 0.0;
        if (negative) value = -value;
    }
    return write_double(out, value);
}

}  // namespace pelloran::json
