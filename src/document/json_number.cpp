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

std::size_t write_double(char* out, double value) {
    if (std::isnan(value)) return write_text(out, "NaN");
    if (std::isinf(value)) return write_text(out, value < 0 ? "-Infinity" : "Infinity");
    if (value == 0) return write_text(out, std::signbit(value) ? "-0.0" : "0.0");
    // Shortest round-trip digits in the form [-]d[.ddd]e(+|-)XX, already the layout wanted
    // outside the positional range.
    char buffer[max_number_text + 8];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e_at = scientific.find('e');
    int exponent = 0;
    std::from_chars(scientific.data() + e_at + (scientific[e_at + 1] == '+' ? 2 : 1),
                    scientific.data() + scientific.size(), exponent);
    if (exponent < -4 || exponent >= 16) return write_text(out, scientific);

    char* cursor = out;
    std::string_view mantissa = scientific.substr(0, e_at);
    if (mantissa[0] == '-') {
        *cursor++ = '-';
        mantissa.remove_prefix(1);
    }
    char digits[20];
    std::size_t count = 0;
    for (char c : mantissa)
        if (c != '.') digits[count++] = c;
    if (exponent < 0) {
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

}  // namespace

std::size_t write_number(std::string_view raw, char* out) {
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
