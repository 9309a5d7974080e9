#include "cli/file_names.h"

#include "base/utf8.h"
#include "document/json_string.h"

namespace pelloran::cli {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The surrogate that stands for one byte that is not UTF-8: U+DC80 to U+DCFF.
bool is_escaped_byte(int unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

}  // namespace

std::string file_name_to_json(std::string_view name) {
    std::string json = "\"";
    std::size_t at = 0;
    while (at < name.size()) {
        // Extends the run over whole valid sequences, so that they are escaped in one call.
        std::size_t run = at;
        while (run < name.size()) {
            const std::size_t length = utf8::sequence_length(name, run);
            if (length == 0) break;
            run += length;
        }
        if (run > at) {
            const std::size_t used = json.size();
            json.resize(used + json::max_escaped_character * (run - at) + 32);  // write_escaped may store past its end
            char* end = json::write_escaped(name.substr(at, run - at), json.data() + used,
                                            json::ShortEscapes::newline_return_tab);
            // Cuts the string back to what was really written.
            json.resize(static_cast<std::size_t>(end - json.data()));
            at = run;
        }
        if (at < name.size()) {
            const auto byte = static_cast<unsigned char>(name[at++]);
            json += "\\udc";
            json += hex_digits[byte >> 4];
            json += hex_digits[byte & 0xF];
        }
    }
    return json + "\"";
}

std::optional<std::string> file_name_from_json(std::string_view json) {
    // The size check also refuses a lone quote, which would pass as both first and last character.
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
    const std::string_view text = json.substr(1, json.size() - 2);
    std::string name;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '"' || byte < 0x20) return std::nullopt;
        if (byte != '\\') {
            const std::size_t length = utf8::sequence_length(text, at);
            if (length == 0) return std::nullopt;
            name.append(text, at, length);
            at += length;
            continue;
        }
        if (at + 1 >= text.size()) return std::nullopt;
        const char kind = text[at + 1];
        at += 2;
        switch (kind) {
        case '"': case '\\': case '/': name += kind; continue;
        case 'b': name += '\b'; continue;
        case 'f': name += '\f'; continue;
        case 'n': name += '\n'; continue;
        case 'r': name += '\r'; continue;
        case 't': name += '\t'; continue;
        case 'u': break;
        default: return std::nullopt;
        }
        const int unit = json::hex4(text.substr(at));
        if (unit < 0) return std::nullopt;
        at += 4;
        if (json::is_high_surrogate(unit)) {
            const int low = text.substr(at, 2) == "\\u" ? json::hex4(text.substr(at + 2)) : -1;
            if (!json::is_low_surrogate(low)) return std::nullopt;
            utf8::append(name, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                   (static_cast<char32_t>(low) - 0xDC00));
            at += 6;
        } else if (is_escaped_byte(unit)) {
            // 0xDCFF - 0xDC00 gives back the byte 0xFF, appended raw and not as UTF-8.
            name += static_cast<char>(unit - 0xDC00);
        } else if (json::is_low_surrogate(unit) || unit == 0) {
            // The remaining low surrogates, U+DC00 to U+DC7F, stand for no stray byte, and a NUL
            // cannot be part of a file name.
            return std::nullopt;
        } else {
            utf8::append(name, static_cast<char32_t>(unit));
        }
    }
    return name;
}

}  // namespace pelloran::cli
