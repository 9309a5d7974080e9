#include "document/json_string.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Only the AVX2 escaper's own functions are compiled for AVX2 (the build assumes no more than
// SSE2), and write_escaped takes them where the processor has it.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define PELLORAN_ESCAPE_AVX2 1
#define PELLORAN_AVX2 __attribute__((target("avx2,popcnt")))
#else
#define PELLORAN_ESCAPE_AVX2 0
#endif

#include "base/cpu_features.h"
#include "base/utf8.h"
#include "document/json_swar.h"

namespace pelloran::json {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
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
        utf8::append(out, escape.code_point);
        at = backslash + escape.length;
    }
}

char* write_escaped_character(char32_t c, char* out, ShortEscapes short_escapes) {
    static constexpr char hex[] = "0123456789abcdef";
    if (c == '"' || c == '\\') {
        *out++ = '\\';
        *out++ = static_cast<char>(c);
        return out;
    }
    if (c >= 0x20) return utf8::append(out, c);
    char short_form = 0;
    switch (c) {
    case '\n': short_form = 'n'; break;
    case '\r': short_form = 'r'; break;
    case '\t': short_form = 't'; break;
    case '\b': short_form = short_escapes == ShortEscapes::all ? 'b' : 0; break;
    case '\f': short_form = short_escapes == ShortEscapes::all ? 'f' : 0; break;
    default: break;
    }
    *out++ = '\\';
    if (short_form != 0) {
        *out++ = short_form;
        return out;
    }
    std::memcpy(out, "u00", 3);
    out[3] = hex[c >> 4];
    out[4] = hex[c & 0xF];
    return out + 5;
}

char* write_escaped_baseline(std::string_view text, char* out, ShortEscapes short_escapes) {
    static constexpr auto plain = [] {
        std::array<bool, 256> table{};
        for (int byte = 0x20; byte < 0x100; ++byte) table[byte] = true;
        table['"'] = table['\\'] = false;
        return table;
    }();
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen bytes stored whether or not they all belong: the caller gives room for six
    // times the text, so the spare ones are overwritten by what follows. JSON values are
    // full of quotation marks, so runs are short; this took the escape of a 2 MB JSON value
    // from 2.8 to 1.5 ms, side by side.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below_space = _mm_set1_epi8(0x1F);
    while (at + 16 <= text.size()) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
        // A byte below 0x20: the unsigned minimum with 0x1F equals the byte.
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
            _mm_cmpeq_epi8(_mm_min_epu8(chunk, below_space), chunk));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask == 0) {
            out += 16;
            at += 16;
            continue;
        }
        const unsigned plain_run = static_cast<unsigned>(__builtin_ctz(mask));
        out += plain_run;
        at += plain_run;
        out = write_escaped_character(static_cast<unsigned char>(text[at++]), out, short_escapes);
    }
#endif
    while (at < text.size()) {
        if constexpr (swar::available) {
            while (at + 8 <= text.size()) {
                const std::uint64_t word = swar::load(text.data() + at);
                const std::uint64_t special =
                    swar::below(word, 0x20) | swar::equal(word, '"') | swar::equal(word, '\\');
                if (special == 0) {
                    std::memcpy(out, text.data() + at, 8);
                    out += 8;
                    at += 8;
                    continue;
                }
                const unsigned plain_run = swar::first_flagged(special);
                std::memcpy(out, text.data() + at, plain_run);
                out += plain_run;
                at += plain_run;
                break;
            }
            if (at >= text.size()) break;
        }
        const auto byte = static_cast<unsigned char>(text[at++]);
        if (plain[byte]) {
            *out++ = static_cast<char>(byte);  // a byte of a UTF-8 sequence is copied as it is
        } else {
            out = write_escaped_character(byte, out, short_escapes);
        }
    }
    return out;
}

#if PELLORAN_ESCAPE_AVX2

namespace {

// For each set of marked bytes among eight (bit i: byte i), the shuffle indices that write
// the eight with a backslash (index 8) in front of each marked one: 8 to 16 bytes.
alignas(16) constexpr auto spread_order = [] {
    std::array<std::array<std::uint8_t, 16>, 256> table{};
    for (unsigned marked = 0; marked < 256; ++marked) {
        std::size_t to = 0;
        for (std::uint8_t from = 0; from < 8; ++from) {
            if (marked >> from & 1) table[marked][to++] = 8;
            table[marked][to++] = from;
        }
    }
    return table;
}();

// Writes the first `count` of the 32 `bytes`, each `marked` one after a backslash, eight at
// a time; returns the end. Each eight store sixteen bytes, whatever they need: the room of
// six times the text holds them, as eight bytes of text have 48.
PELLORAN_AVX2 inline char* spread(__m256i bytes, std::uint32_t marked, unsigned count, char* out) {
    const __m128i backslashes = _mm_set1_epi8('\\');
    const __m128i low = _mm256_castsi256_si128(bytes);
    const __m128i high = _mm256_extracti128_si256(bytes, 1);
    const __m128i eighths[4] = {_mm_unpacklo_epi64(low, backslashes), _mm_unpackhi_epi64(low, backslashes),
                                _mm_unpacklo_epi64(high, backslashes), _mm_unpackhi_epi64(high, backslashes)};
    for (unsigned eighth = 0; eighth < 4 && 8 * eighth < count; ++eighth) {
        const unsigned bits = marked >> (8 * eighth) & 0xFF;
        const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(spread_order[bits].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(eighths[eighth], order));
        const unsigned taken = std::min(8u, count - 8 * eighth);
        out += taken + static_cast<unsigned>(__builtin_popcount(bits & ((1u << taken) - 1)));
    }
    return out;
}

// Thirty-two bytes looked at in one go, and the escapes of a backslash and one character
// (quotation mark, backslash, and n, r, t for line breaks and tabs) written by shuffles, with
// no branch on where they are: a JSON value has one every 11 bytes, and branching on each
// (the baseline) took 1.3 ms for 2 MB to this one's 0.3 ms, side by side. A byte written as
// \u00XX, rare in any text, ends a block early and is written on its own.
PELLORAN_AVX2 char* write_escaped_avx2(std::string_view text, char* out, ShortEscapes short_escapes) {
    // The letter of each byte below 0x10 that has a short escape, by the byte: a shuffle's
    // table, once for each half, for each choice of short escapes.
    static constexpr auto letters_for = [](bool all) {
        std::array<char, 32> table{};
        for (const std::size_t half : {0, 16}) {
            table[half + '\t'] = 't';
            table[half + '\n'] = 'n';
            table[half + '\r'] = 'r';
            if (all) {
                table[half + '\b'] = 'b';
                table[half + '\f'] = 'f';
            }
        }
        return table;
    };
    alignas(32) static constexpr std::array<char, 32> letters_of[2] = {letters_for(false), letters_for(true)};
    const __m256i letters = _mm256_load_si256(
        reinterpret_cast<const __m256i*>(letters_of[short_escapes == ShortEscapes::all ? 1 : 0].data()));
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i below_space = _mm256_set1_epi8(0x1F);
    const __m256i below_16 = _mm256_set1_epi8(0x0F);
    std::size_t at = 0;
    while (at + 32 <= text.size()) {
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + at));
        // A byte below 0x20 (or 0x10): the unsigned minimum with 0x1F (0x0F) equals the byte.
        const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(chunk, below_space), chunk);
        auto marked = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(chunk, quote), _mm256_cmpeq_epi8(chunk, backslash))));
        if (_mm256_testz_si256(control, control)) {
            if (marked == 0) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chunk);
                out += 32;
            } else {
                out = spread(chunk, marked, 32, out);
            }
            at += 32;
            continue;
        }
        // A byte with a short escape is marked and spread as a quotation mark is, its letter
        // in its place. Indented JSON has a line break every line.
        const __m256i letter = _mm256_and_si256(_mm256_shuffle_epi8(letters, chunk),
                                                _mm256_cmpeq_epi8(_mm256_min_epu8(chunk, below_16), chunk));
        const __m256i no_letter = _mm256_cmpeq_epi8(letter, _mm256_setzero_si256());
        const auto lettered = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(no_letter));
        const auto long_escaped = ~lettered & static_cast<std::uint32_t>(_mm256_movemask_epi8(control));
        marked |= lettered;
        const unsigned count = long_escaped == 0 ? 32 : static_cast<unsigned>(__builtin_ctz(long_escaped));
        out = spread(_mm256_blendv_epi8(letter, chunk, no_letter), marked, count, out);
        at += count;
        if (count < 32) out = write_escaped_character(static_cast<unsigned char>(text[at++]), out, short_escapes);
    }
    return write_escaped_baseline(text.substr(at), out, short_escapes);
}

}  // namespace

#endif

char* write_escaped(std::string_view text, char* out, ShortEscapes short_escapes) {
#if PELLORAN_ESCAPE_AVX2
    // Below two blocks the AVX2 path's set-up costs about what it saves: a 43-byte string
    // took 10-20% longer through it, a 100-byte one half the time.
    if (text.size() >= 64 && use_avx2()) return write_escaped_avx2(text, out, short_escapes);
#endif
    return write_escaped_baseline(text, out, short_escapes);
}

EscapeWritten write_display_escape(std::string_view text, std::size_t at, char* out) {
    const Escape escape = read_escape(text, at);
    if (escape.lone_surrogate) {
        // Half a pair names no character; writing it back as it was keeps it intact.
        std::memcpy(out, text.data() + at, escape.length);
        return {escape.length, escape.length};
    }
    const char* end = write_escaped_character(escape.code_point, out, ShortEscapes::all);
    return {escape.length, static_cast<std::size_t>(end - out)};
}

}  // namespace pelloran::json
