#include "png/crc.h"

#include <libdeflate.h>

#include <array>

#include "base/cpu_features.h"
#include "base/tricks.h"
#include "png/crc_fold.h"

namespace pelloran::png {

namespace {

using Crc = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::size_t);

// The widest fold the processor has, libdeflate's 128-bit one otherwise: the CRC of 55 MB
// in the processor's cache took 0.8 ms at 512 bits, 1.6-1.9 at 256 and 3.1-3.4 at 128 here
// (bench_png_read_and_crc), and libdeflate's measured several times zlib's speed.
Crc fold_for_this_processor() {
#if defined(__x86_64__)
    if (trick_on(Trick::crc_fold)) {
        if (cpu_has_vpclmul512()) return crc32_fold512;
        if (cpu_has_vpclmul256()) return crc32_fold256;
    }
#endif
    return nullptr;
}

}  // namespace

std::uint32_t crc32(std::uint32_t crc, std::string_view bytes) {
    static const Crc fold = fold_for_this_processor();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (fold && bytes.size() >= crc_fold_min_bytes) return fold(crc, p, bytes.size());
    return libdeflate_crc32(crc, p, bytes.size());
}

namespace {

// Polynomials over GF(2) modulo the CRC polynomial, bit-reflected as the CRC itself is:
// bit 31 holds x^0.
constexpr std::uint32_t reflected_polynomial = 0xEDB88320u;

constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = std::uint32_t{1} << 31; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = (b & 1) ? (b >> 1) ^ reflected_polynomial : b >> 1;  // b times x
    }
    return product;
}

// powers[k] = x^(2^k) modulo the polynomial.
constexpr std::array<std::uint32_t, 64> make_powers() {
    std::array<std::uint32_t, 64> powers{};
    std::uint32_t p = std::uint32_t{1} << 30;  // x^1
    for (auto& power : powers) {
        power = p;
        p = multiply(p, p);
    }
    return powers;
}
constexpr std::array<std::uint32_t, 64> powers = make_powers();

}  // namespace

std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
    // Appending n bytes multiplies A's remainder by x^(8n): the pre- and post-inversions
    // cancel between the two CRCs, so the joined CRC is crc_a * x^(8n) + crc_b.
    std::uint32_t shift = std::uint32_t{1} << 31;  // x^0
    for (unsigned k = 3; length_b != 0; length_b >>= 1, ++k)
        if (length_b & 1) shift = multiply(powers[k], shift);
    return multiply(shift, crc_a) ^ crc_b;
}

}  // namespace pelloran::png
