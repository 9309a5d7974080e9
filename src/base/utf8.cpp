/*
 * Steps through, decodes and builds UTF-8. sequence_length holds the rules for well-formed input,
 * and the stepping, decoding and repairing functions rely on its answer, with 0 meaning that the
 * byte at that index starts no valid sequence. Going the other way, the pointer form of append
 * encodes one code point, and the string form and from_latin1 build on it.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace pelloran::utf8 {

namespace {
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

// Reads text[at] unchecked, so `at` must be below text.size(). Later bytes are read only after
// `left` shows they exist.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t left = text.size() - at;
    const unsigned char b0 = s[at];
    if (b0 < 0x80) return 1;
    // C0 and C1 are left out because they could only spell code points below 0x80, which take one
    // byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && is_continuation(s[at + 1]) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !is_continuation(s[at + 1]) || !is_continuation(s[at + 2])) return 0;
        if (b0 == 0xE0 && s[at + 1] < 0xA0) return 0;   // overlong
        if (b0 == 0xED && s[at + 1] >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !is_continuation(s[at + 1]) || !is_continuation(s[at + 2]) ||
            !is_continuation(s[at + 3]))
            return 0;
        if (b0 == 0xF0 && s[at + 1] < 0x90) return 0;   // overlong
        // F4 90 80 80 would decode to 0x110000, one past the last code point.
        if (b0 == 0xF4 && s[at + 1] >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

std::size_t next_boundary(std::string_view text, std::size_t at) {
    const std::size_t length = sequence_length(text, at);
    // An ill-formed byte counts as one step, so a loop over damaged text still moves forward.
    return at + (length == 0 ? 1 : length);
}

std::size_t previous_boundary(std::string_view text, std::size_t end) {
    if (!is_continuation(static_cast<unsigned char>(text[end - 1]))) return end - 1;
    // Walk back over at most three continuation bytes and accept the start only if its
    // sequence ends exactly at `end`.
    for (std::size_t back = 2; back <= 4 && back <= end; ++back) {
        const std::size_t start = end - back;
        // For E2 82 AC with `end` 3, back = 2 lands on the continuation 82 and back = 3 on E2,
        // whose length 3 matches, giving 0. For 41 80 with `end` 2, 41 has length 1, not 2, so the
        // stray 80 stands alone at index 1.
        if (!is_continuation(static_cast<unsigned char>(text[start])) &&
            sequence_length(text, start) == back)
            return start;
        if (!is_continuation(static_cast<unsigned char>(text[start]))) break;
    }
    return end - 1;
}

char32_t decode_at(std::string_view text, std::size_t at) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + at;
    // The length is settled first, so the cases read only bytes known to be there. C3 A9 gives (3
    // << 6) | 0x29 = 0xE9.
    switch (sequence_length(text, at)) {
    case 1: return s[0];
    case 2: return (char32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    case 3: return (char32_t(s[0] & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    case 4:
        return (char32_t(s[0] & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) |
               (char32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    default: return 0xFFFD;
    }
}

// Tested every 64 bytes (eight words, which the compiler ORs as vectors): a text with other
// scripts in it stops at the first of them, where one test at the end read all 2 MB of such
// a workflow for nothing (75 us, about what checking it as UTF-8 then takes).
bool is_ascii(std::string_view bytes) {
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    for (; end - at >= 64; at += 64) {
        std::uint64_t any = 0;
        for (int word = 0; word < 8; ++word) {
            std::uint64_t bits;
            // memcpy because the text may start at any address, where reading through a uint64_t
            // pointer would not be allowed.
            std::memcpy(&bits, at + 8 * word, 8);
            any |= bits;
        }
        if ((any & highs) != 0) return false;
    }
    unsigned char any = 0;
    for (; at < end; ++at) any |= static_cast<unsigned char>(*at);
    return any < 0x80;
}

// Encodes whatever it is given without checking: a surrogate or a value above U+10FFFF would come
// out as ill-formed UTF-8, so callers must pass neither.
char* append(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

void append(std::string& out, char32_t c) {
    char buffer[4];
    out.append(buffer, static_cast<std::size_t>(append(buffer, c) - buffer));
}

std::string from_latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Latin-1 byte values are the code points themselves. The cast matters where char is signed:
    // E9 would otherwise widen to 0xFFFFFFE9.
    for (char byte : bytes) append(out, static_cast<unsigned char>(byte));
    return out;
}

std::string sanitize(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequence_length(bytes, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so those after it are judged afresh: E2 82 41 becomes two
            // U+FFFD and then "A".
            ++at;
        } else {
            out.append(bytes, at, length);
            at += length;
        }
    }
    return out;
}

}  // namespace pelloran::utf8
