// Eight bytes at a time: finding the first byte of interest in a run of plain text.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace pelloran::json::swar {

inline constexpr bool available = std::endian::native == std::endian::little;

inline std::uint64_t load(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

inline constexpr std::uint64_t ones = 0x0101010101010101u;
inline constexpr std::uint64_t highs = 0x8080808080808080u;
inline constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Fu;

// High bit set in bytes below `limit` (at most 0x80). Only the lowest flagged byte is
// certain, which is all first_flagged() reads.
inline std::uint64_t below(std::uint64_t word, std::uint8_t limit) { return (word - ones * limit) & ~word & highs; }

inline std::uint64_t equal(std::uint64_t word, char byte) {
    return below(word ^ (ones * static_cast<std::uint8_t>(byte)), 1);
}

// High bit set in exactly the bytes that differ from `byte` (no borrow crosses bytes, so
// every flag is certain: needed where the first byte NOT of a kind is sought).
inline std::uint64_t differ(std::uint64_t word, char byte) {
    const std::uint64_t x = word ^ (ones * static_cast<std::uint8_t>(byte));
    return (((x & lows) + lows) | x) & highs;
}

// High bit set in exactly the bytes outside [low, high] (both below 0x7F).
inline std::uint64_t outside(std::uint64_t word, std::uint8_t low, std::uint8_t high) {
    const std::uint64_t seven = word & lows;  // adding to 7-bit bytes carries into no neighbour
    const std::uint64_t from_low = seven + ones * (0x80 - low);
    const std::uint64_t above_high = seven + ones * (0x7F - high);
    return (~from_low | above_high | word) & highs;
}

// Index of the first flagged byte (mask not zero).
inline unsigned first_flagged(std::uint64_t mask) { return static_cast<unsigned>(std::countr_zero(mask)) / 8; }

// Past the decimal digits at `at`. Most numbers are short, so eight bytes are looked at in
// one go: no branch on each digit, whose count varies from number to number.
inline const char* skip_digits(const char* at, const char* end) {
    if constexpr (available) {
        for (; end - at >= 8; at += 8) {
            const std::uint64_t others = outside(load(at), '0', '9');
            if (others != 0) return at + first_flagged(others);
        }
    }
    while (at != end && static_cast<unsigned char>(*at - '0') < 10) ++at;
    return at;
}

}  // namespace pelloran::json::swar
