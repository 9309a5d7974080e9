// The pieces of JSON text handling (whitespace, strings) shared by the reader and the printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "document/json_swar.h"

namespace pelloran::json {

// Value of the four hexadecimal digits at text[0..4), or -1 when they are not four hex digits.
int hex4(std::string_view text);

// Index of the first byte at or after `at` that is not JSON whitespace. Indented text has
// a line break and a run of spaces as long as its depth between tokens: eight bytes are
// looked at in one go, with no branch on each byte.
inline std::size_t skip_whitespace(std::string_view text, std::size_t at) {
    if constexpr (swar::available) {
        for (; at + 8 <= text.size(); at += 8) {
            const std::uint64_t word = swar::load(text.data() + at);
            const std::uint64_t others = swar::differ(word, ' ') & swar::differ(word, '\n') &
                                         swar::differ(word, '\r') & swar::differ(word, '\t');
            if (others != 0) return at + swar::first_flagged(others);
        }
    }
    while (at < text.size()) {
        const char c = text[at];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
        ++at;
    }
    return at;
}

inline bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The decoded text of a raw (already validated) string span with escapes, for comparing keys.
// A lone surrogate is kept as its three-byte form, which no valid UTF-8 text contains, so it
// equals only the same lone surrogate.
void append_decoded(std::string& out, std::string_view raw);

// The one JSON string writer: the display form and pelloran-cli list both write string
// content through it. The quotation mark and the backslash are escaped with a backslash,
// every other character below U+0020 as an escape, all else (U+007F and non-ASCII
// included) as itself. `backspace_form_feed` picks how U+0008 and U+000C are written:
// short (\b, \f, as the display form writes them) or as \u0008 and \u000c (what list
// has always printed; both read back the same). \n, \r and \t are always short.
enum class ShortEscapes : bool { newline_return_tab, all };

// Longest escaped form of one character, and of one escape sequence's display form.
inline constexpr std::size_t max_escaped_character = 6;
inline constexpr std::size_t max_display_escape = max_escaped_character;

// Writes `c` escaped at `out` (room for max_escaped_character bytes); returns the end.
char* write_escaped_character(char32_t c, char* out, ShortEscapes short_escapes);

// Writes valid UTF-8 `text` as the content of a JSON string at `out`, which has room for
// max_escaped_character * text.size() bytes; returns the end. Bytes of that room past the
// end may be overwritten: blocks of 16 or 32 bytes are stored whole. Runs that need no
// escape, most of any value, are copied a block at a time.
char* write_escaped(std::string_view text, char* out, ShortEscapes short_escapes);

// write_escaped without its AVX2 path (taken where the processor has AVX2): the same
// output, as machines without it write it; the tests hold the two to each other.
char* write_escaped_baseline(std::string_view text, char* out, ShortEscapes short_escapes);

struct EscapeWritten {
    std::size_t consumed;  // bytes of the source text
    std::size_t written;   // bytes of output
};

// Writes the (already validated) escape sequence at text[at] in its display form to `out`
// (room for max_display_escape bytes): decoded, then written by write_escaped_character with
// every short escape; a lone surrogate escape is copied as written.
EscapeWritten write_display_escape(std::string_view text, std::size_t at, char* out);

}  // namespace pelloran::json
