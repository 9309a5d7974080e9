#include "document/json_string.h"

#include <cstddef>

namespace pelloran::json {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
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
        append_utf8(out, escape.code_point);
        at = backslash + escape.length;
    }
}

void append_display(std::string& out, std::string_view raw) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t backslash = raw.find('\\', at);
        if (backslash == std::string_view::npos) {
            out.append(raw.substr(at));
            return;
        }
        out.append(raw.substr(at, backslash - at));
        const Escape escape = read_escape(raw, backslash);
        const std::uint32_t cp = escape.code_point;
        if (escape.lone_surrogate) {
            // Half a pair names no character; writing it back as it was keeps it intact.
            out.append(raw.substr(backslash, escape.length));
        } else if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp < 0x20) {
            switch (cp) {
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[cp >> 4];
                out += hex[cp & 0xF];
            }
        } else {
            append_utf8(out, cp);
        }
        at = backslash + escape.length;
    }
}

}  // namespace pelloran::json
