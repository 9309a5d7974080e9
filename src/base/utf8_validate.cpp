#include "base/utf8_validate.h"

#include <cstring>

#include "base/utf8.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PELLORAN_VECTOR_UTF8 1
#endif

namespace pelloran::utf8 {

bool is_valid_scalar(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

#ifdef PELLORAN_VECTOR_UTF8

namespace {

// Every ill-formed pair of neighbouring bytes, and every lead byte that calls for a wrong
// number of continuation bytes, is found by looking up three nibbles in three 16-entry
// tables (the high and low nibble of a byte, the high nibble of the byte after it) and
// AND-ing the flags they give: a flag left standing names an error. Third and fourth bytes
// of a sequence are checked apart, against the lead byte two or three places back.
// Flag bits for a pair of bytes (first, second):
constexpr unsigned char too_short = 1 << 0;   // lead followed by ASCII or another lead
constexpr unsigned char too_long = 1 << 1;    // ASCII followed by a continuation
constexpr unsigned char overlong_3 = 1 << 2;  // E0 followed by 80..9F
constexpr unsigned char too_large = 1 << 3;   // F4 followed by 90..BF, or F5..FF
constexpr unsigned char surrogate = 1 << 4;   // ED followed by A0..BF
constexpr unsigned char overlong_2 = 1 << 5;  // C0 or C1
constexpr unsigned char too_large_1000 = 1 << 6;  // F5..FF followed by 80..8F
constexpr unsigned char overlong_4 = 1 << 6;      // F0 followed by 80..8F
constexpr unsigned char two_continuations = 1 << 7;
constexpr unsigned char carry = too_short | too_long | two_continuations;

__attribute__((target("ssse3"))) inline __m128i table(unsigned char (&&t)[16]) {
    __m128i v;
    std::memcpy(&v, t, 16);
    return v;
}

__attribute__((target("ssse3"))) inline __m128i high_nibbles(__m128i v) {
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

// The error flags of one 16-byte block, `previous` being the block before it.
__attribute__((target("ssse3"))) inline __m128i block_errors(__m128i input, __m128i previous) {
    const __m128i byte_1_high_table =
        table({too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
               two_continuations, two_continuations, two_continuations, two_continuations,
               too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
               too_short | too_large | too_large_1000 | overlong_4});
    constexpr unsigned char large = carry | too_large | too_large_1000;
    const __m128i byte_1_low_table =
        table({carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry, carry | too_large,
               large, large, large, large, large, large, large, large, large | surrogate, large, large});
    constexpr unsigned char continuation = too_long | overlong_2 | two_continuations;
    const __m128i byte_2_high_table =
        table({too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
               continuation | overlong_3 | too_large_1000 | overlong_4, continuation | overlong_3 | too_large,
               continuation | surrogate | too_large, continuation | surrogate | too_large, too_short, too_short,
               too_short, too_short});

    const __m128i previous_1 = _mm_alignr_epi8(input, previous, 15);
    const __m128i special = _mm_and_si128(
        _mm_and_si128(_mm_shuffle_epi8(byte_1_high_table, high_nibbles(previous_1)),
                      _mm_shuffle_epi8(byte_1_low_table, _mm_and_si128(previous_1, _mm_set1_epi8(0x0F)))),
        _mm_shuffle_epi8(byte_2_high_table, high_nibbles(input)));
    // A byte two places after E0..FF, or three after F0..FF, must be a continuation: the
    // pair check flagged it as two continuations in a row, which is right only there.
    const __m128i previous_2 = _mm_alignr_epi8(input, previous, 14);
    const __m128i previous_3 = _mm_alignr_epi8(input, previous, 13);
    const __m128i third = _mm_subs_epu8(previous_2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(previous_3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i must_continue = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_xor_si128(must_continue, special);
}

__attribute__((target("ssse3"))) bool validate_ssse3(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    __m128i previous = _mm_setzero_si128();
    __m128i errors = _mm_setzero_si128();
    for (; end - at >= 16; at += 16) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // ASCII after a block that ended complete needs no look-up.
        if (_mm_movemask_epi8(input) == 0 && _mm_movemask_epi8(previous) == 0) {
            previous = input;
            continue;
        }
        errors = _mm_or_si128(errors, block_errors(input, previous));
        previous = input;
    }
    // The rest padded with NULs, then a block of NULs: a sequence the text cuts short shows as
    // a lead followed by ASCII.
    char last[16] = {};
    std::memcpy(last, at, static_cast<std::size_t>(end - at));
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
    errors = _mm_or_si128(errors, block_errors(input, previous));
    errors = _mm_or_si128(errors, block_errors(_mm_setzero_si128(), input));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace

bool has_vector_validation() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

bool is_valid_vector(std::string_view text) { return has_vector_validation() && validate_ssse3(text); }

#else

bool has_vector_validation() { return false; }
bool is_valid_vector(std::string_view) { return false; }

#endif

}  // namespace pelloran::utf8
