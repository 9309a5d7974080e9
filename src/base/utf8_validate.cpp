#include "base/utf8_validate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/cpu_features.h"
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

namespace {

// Well-formed UTF-8 as a state machine whose states are bit offsets: each byte's row holds,
// at each state's offset, the state that byte leads to, so a step is one shift and the
// steps chain at about a byte a cycle (a walk sequence by sequence branches on every
// character and ran at a third of that on mixed-script text).
enum : unsigned {
    accept = 0,
    reject = 6,
    one_more = 12,      // any continuation byte ends the sequence
    two_more = 18,
    after_e0 = 24,      // A0..BF, then one more (no overlong form)
    after_ed = 30,      // 80..9F, then one more (no surrogate)
    after_f0 = 36,      // 90..BF, then two more (no overlong form)
    three_more = 42,
    after_f4 = 48,      // 80..8F, then two more (nothing above U+10FFFF)
};

constexpr unsigned next_state(unsigned state, unsigned byte) {
    const bool continuation = byte >= 0x80 && byte <= 0xBF;
    switch (state) {
    case accept:
        if (byte < 0x80) return accept;
        if (byte >= 0xC2 && byte <= 0xDF) return one_more;
        if (byte == 0xE0) return after_e0;
        if (byte == 0xED) return after_ed;
        if (byte >= 0xE1 && byte <= 0xEF) return two_more;
        if (byte == 0xF0) return after_f0;
        if (byte >= 0xF1 && byte <= 0xF3) return three_more;
        if (byte == 0xF4) return after_f4;
        return reject;
    case one_more: return continuation ? accept : reject;
    case two_more: return continuation ? one_more : reject;
    case after_e0: return byte >= 0xA0 && byte <= 0xBF ? one_more : reject;
    case after_ed: return byte >= 0x80 && byte <= 0x9F ? one_more : reject;
    case after_f0: return byte >= 0x90 && byte <= 0xBF ? two_more : reject;
    case three_more: return continuation ? two_more : reject;
    case after_f4: return byte >= 0x80 && byte <= 0x8F ? two_more : reject;
    default: return reject;
    }
}

constexpr auto transitions = [] {
    std::array<std::uint64_t, 256> rows{};
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned state = 0; state <= after_f4; state += 6)
            rows[byte] |= std::uint64_t{next_state(state, byte)} << state;
    return rows;
}();

}  // namespace

bool is_valid_stepwise(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    unsigned state = accept;
    std::size_t at = 0;
    while (at < size) {
        // Runs of ASCII between sequences, eight bytes at a time.
        if (state == accept) {
            while (at + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, s + at, 8);
                if ((word & 0x8080808080808080u) != 0) break;
                at += 8;
            }
        }
        const std::size_t stop = std::min(size, at + 64);
        for (; at < stop; ++at) state = static_cast<unsigned>(transitions[s[at]] >> state) & 63;
        if (state == reject) return false;
    }
    return state == accept;
}

#ifdef PELLORAN_VECTOR_UTF8

namespace {

// The lookup method of Keiser and Lemire, "Validating UTF-8 In Less Than One Instruction Per
// Byte" (Software: Practice and Experience 51(5), 2021), with its error flags and tables, on
// 32-byte blocks. Every ill-formed pair of neighbouring bytes, and every lead byte that calls for a wrong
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
constexpr unsigned char large = carry | too_large | too_large_1000;
constexpr unsigned char continuation = too_long | overlong_2 | two_continuations;

// The flags by the first byte's high nibble, its low nibble, and the second byte's high nibble.
alignas(16) constexpr unsigned char byte_1_high[16] = {
    too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
    two_continuations, two_continuations, two_continuations, two_continuations,
    too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
    too_short | too_large | too_large_1000 | overlong_4};
alignas(16) constexpr unsigned char byte_1_low[16] = {
    carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry, carry | too_large,
    large, large, large, large, large, large, large, large, large | surrogate, large, large};
alignas(16) constexpr unsigned char byte_2_high[16] = {
    too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
    continuation | overlong_3 | too_large_1000 | overlong_4, continuation | overlong_3 | too_large,
    continuation | surrogate | too_large, continuation | surrogate | too_large,
    too_short, too_short, too_short, too_short};

#define AVX2 __attribute__((target("avx2")))

// AVX2 shuffles and shifts bytes only within each 16-byte half, so the tables are repeated in
// both halves and the bytes shifted in come from `straddle`: the previous block's high half
// below this block's low half.
AVX2 inline __m256i table_256(const unsigned char (&t)[16]) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

AVX2 inline __m256i high_nibbles(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

AVX2 inline __m256i block_errors(__m256i input, __m256i previous) {
    const __m256i straddle = _mm256_permute2x128_si256(previous, input, 0x21);
    const __m256i previous_1 = _mm256_alignr_epi8(input, straddle, 15);
    const __m256i special = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(table_256(byte_1_high), high_nibbles(previous_1)),
            _mm256_shuffle_epi8(table_256(byte_1_low), _mm256_and_si256(previous_1, _mm256_set1_epi8(0x0F)))),
        _mm256_shuffle_epi8(table_256(byte_2_high), high_nibbles(input)));
    // A byte two places after E0..FF, or three after F0..FF, must be a continuation: the
    // pair check flagged it as two continuations in a row, which is right only there.
    const __m256i previous_2 = _mm256_alignr_epi8(input, straddle, 14);
    const __m256i previous_3 = _mm256_alignr_epi8(input, straddle, 13);
    const __m256i third = _mm256_subs_epu8(previous_2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(previous_3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must_continue, special);
}

// What block_errors(ASCII, block) flags: a sequence begun in the last three bytes of `block`
// that wants more bytes than are left (C0.. in the last, E0.. in the second last, F0.. in
// the third last).
AVX2 inline __m256i unfinished(__m256i block) {
    const __m256i last_allowed = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                  static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                                                  static_cast<char>(0xC0 - 1));
    return _mm256_subs_epu8(block, last_allowed);
}

AVX2 bool validate_avx2(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    __m256i previous = _mm256_setzero_si256();
    __m256i errors = _mm256_setzero_si256();
    // 64 bytes a step. A step of ASCII only needs no look-up: just the check that no sequence
    // was left open before it. On 2 MB of ASCII JSON that is 35 us against 130 us looking it
    // all up, and it still pays where a third of the steps are ASCII, as in JSON with words of
    // other scripts in it (115 us against 127).
    for (; end - at >= 64; at += 64) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        if (_mm256_movemask_epi8(_mm256_or_si256(first, second)) == 0) {
            errors = _mm256_or_si256(errors, unfinished(previous));
        } else {
            errors = _mm256_or_si256(errors, block_errors(first, previous));
            errors = _mm256_or_si256(errors, block_errors(second, first));
        }
        previous = second;
    }
    // The rest (under 64 bytes) padded with NULs: a sequence the text cuts short shows as a
    // lead followed by ASCII, and the padding's first NUL is always within the 64 bytes.
    alignas(32) char last[64] = {};
    std::memcpy(last, at, static_cast<std::size_t>(end - at));
    const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
    const __m256i second = _mm256_load_si256(reinterpret_cast<const __m256i*>(last + 32));
    errors = _mm256_or_si256(errors, block_errors(first, previous));
    errors = _mm256_or_si256(errors, block_errors(second, first));
    return _mm256_testz_si256(errors, errors);
}

#undef AVX2

}  // namespace

bool is_valid_avx2(std::string_view text) { return cpu_has_avx2() && validate_avx2(text); }

// AVX2 where the processor has it: 2 MB of JSON with words of other scripts in it took
// 0.07 ms, against 0.64 ms for the state machine and 3.6 ms code point by code point. Below one
// 64-byte step the state machine is quicker (7 ns against 15 for a 56-byte value).
bool is_valid(std::string_view text) {
    if (text.size() >= 64 && use_avx2()) return validate_avx2(text);
    return is_valid_stepwise(text);
}

#else

bool is_valid_avx2(std::string_view) { return false; }
bool is_valid(std::string_view text) { return is_valid_stepwise(text); }

#endif

}  // namespace pelloran::utf8
