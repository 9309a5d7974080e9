/*
 * Walks the bytes one UTF-8 sequence at a time and copies each character or writes it as an
 * escape. A backslash in the input is copied unchanged, so the result is for display and cannot be
 * turned back into the original.
 */
#include "base/printable.h"

#include "base/utf8.h"

namespace pelloran {
namespace {

void append_hex(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char hex[] = "0123456789abcdef";
    out += prefix;
    // Highest digit first: 0x1b with two digits gives '1' at shift 4, then 'b' at shift 0.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

// Characters that change the direction in which the text around them is shown.
bool steers_direction(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string printable(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = utf8::sequence_length(utf8, at);
        if (length == 0) {
            append_hex(out, "\\x", static_cast<unsigned char>(utf8[at]), 2);
            // Skips one byte only, so a well-formed character right after a stray byte is still
            // recognised.
            ++at;
            continue;
        }
        const char32_t c = utf8::decode_at(utf8, at);
        if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\t') {
            out += "\\t";
        } else if (c == U'\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            append_hex(out, "\\x", static_cast<unsigned>(c), 2);
        } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || steers_direction(c)) {
            // Four digits are enough, as the largest value that gets here is 0x2069.
            append_hex(out, "\\u", static_cast<unsigned>(c), 4);
        } else {
            out.append(utf8, at, length);
        }
        at += length;
    }
    return out;
}

}  // namespace pelloran
