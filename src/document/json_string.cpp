#include "document/json_string.h"

#include <cstddef>
#include <cstring>

namespace pelloran::json {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::size_t encode_utf8(char* out, std::uint32_t cp) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// One escape sequence at raw[at] (a backslash), decoded.
struct Escape {
    std::uint32_t code_point;  // the character, or the lone surrogate's code unit
    std::size_t length;        // bytes of raw text it spans
    bool lone_surrogate;
};

Escape read_escape(std::string_view raw, std::size_t at) {
    const char kind = raw[at + 1];
    switch (kind) {
    case 'b': return {'\b', 2, false};
    case 'f': return {'\f', 2, false};
    case 'n': return {'\n', 2, false};
    case 'r': return {'\r', 2, false};
    case 't': return {'\t', 2, false};
    case 'u': break;
    default: return {static_cast<unsigned char>(kind), 2, false};  // " \ /
    }
    const int unit = hex4(raw.substr(at + 2));
    if (is_high_surrogate(unit) && at + 12 <= raw.size() && raw[at + 6] == '\\' &&
        raw[at + 7] == 'u') {
        const int low = hex4(raw.substr(at + 8));
        if (is_low_surrogate(low))
            return {0x10000 + ((std::uint32_t(unit) - 0xD800) << 10) + (std::uint32_t(low) - 0xDC00),
                    12, false};
    }
    const bool lone = is_high_surrogate(unit) || is_low_surrogate(unit);
    return {static_cast<std::uint32_t>(unit), 6, lone};
}

}  // namespace

int hex4(std::string_view text) {
    if (text.size() < 4) return -1;
    int value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hex_digit(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

void append_decoded(std::string& out, std::string_view raw) {
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t backslash = raw.find('\\', at);
        if (backslash == std::string_view::npos) {
            out.append(raw.substr(at));
            return;
        }
        out.append(raw.substr(at, backslash - at));
        const Escape escape = read_escape(raw, backslash);
        char buffer[4];
        out.append(buffer, encode_utf8(buffer, escape.code_point));
        at = backslash + escape.length;
    }
}

EscapeWritten write_display_escape(std::string_view text, std::size_t at, char* out) {
    static constexpr char hex[] = "0123456789abcdef";
    const Escape escape = read_escape(text, at);
    const std::uint32_t cp = escape.code_point;
    if (escape.lone_surrogate) {
        // Half a pair names no character; writing it back as it was keeps it intact.
        std::memcpy(out, text.data() + at, escape.length);
        return {escape.length, escape.length};
    }
    if (cp == '"' || cp == '\\') {
        out[0] = '\\';
        out[1] = static_cast<char>(cp);
        return {escape.length, 2};
    }
    if (cp >= 0x20) return {escape.length, encode_utf8(out, cp)};
    out[0] = '\\';
    switch (cp) {
    case '\b': out[1] = 'b'; return {escape.length, 2};
    case '\f': out[1] = 'f'; return {escape.length, 2};
    case '\n': out[1] = 'n'; return {escape.length, 2};
    case '\r': out[1] = 'r'; return {escape.length, 2};
    case '\t': out[1] = 't'; return {escape.length, 2};
    default:
        std::memcpy(out + 1, "u00", 3);
        out[4] = hex[cp >> 4];
        out[5] = hex[cp & 0xF];
        return {escape.length, 6};
    }
}

}  // namespace pelloran::json
