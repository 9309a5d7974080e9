// The folding loop of crc_fold.h, written once over the vector width W, which supplies
// its vector type V and load(p), store(p, v), from_u32(x) (x in the lowest 32 bits),
// broadcast(k_lo, k_hi) to every 128-bit lane, and fold(x, k, data), which is
// clmul(x.lo, k.lo) ^ clmul(x.hi, k.hi) ^ data in every lane.
//
// The method is V. Gopal et al., "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction" (Intel, 2009), in its bit-reflected form: the bytes are kept as
// 128-bit remainders, each carried forward over D bits by multiplying its two halves by
// x^(D+32) and x^(D-32) modulo the polynomial. Instead of the paper's Barrett reduction,
// the last 16-byte remainder and the tail go to the scalar CRC: a message and its folded
// remainder have the same CRC, so the result is exact by construction.
// Included only by the files that compile it for their width.
#pragma once

#include <immintrin.h>
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>

// Each file that includes this is compiled for its own processor, so nothing here may be
// shared between them: all of it has internal linkage.
namespace pelloran::png::fold {
namespace {

// x^n modulo the CRC polynomial, bit-reflected (bit 31 holds x^0) and shifted left by one,
// as a product of reflected operands needs.
constexpr std::uint64_t x_to_the(unsigned n) {
    std::uint32_t r = 0x80000000u;  // x^0
    for (unsigned i = 0; i < n; ++i) r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0u);
    return std::uint64_t{r} << 1;
}
// The paper's constants for folding over 512 and 128 bits.
static_assert(x_to_the(512 + 32) == 0x154442bd4 && x_to_the(512 - 32) == 0x1c6e41596);
static_assert(x_to_the(128 + 32) == 0x1751997d0 && x_to_the(128 - 32) == 0x0ccaa009e);

// lo * k_lo ^ hi * k_hi, carry-less, 128 bits as two halves.
void multiply_halves(std::uint64_t& lo, std::uint64_t k_lo, std::uint64_t& hi, std::uint64_t k_hi) {
    const __m128i x = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
    const __m128i k = _mm_set_epi64x(static_cast<long long>(k_hi), static_cast<long long>(k_lo));
    const __m128i product = _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
    lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
    hi = static_cast<std::uint64_t>(_mm_extract_epi64(product, 1));
}

template <class W>
std::uint32_t crc32(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    using V = typename W::V;
    constexpr std::size_t width = sizeof(V);
    // Four independent remainders hide the multiplier's latency: one chain of folds would
    // wait for each product before the next.
    V a0 = W::load(p) ^ W::from_u32(~crc), a1 = W::load(p + width), a2 = W::load(p + 2 * width),
      a3 = W::load(p + 3 * width);
    p += 4 * width;
    n -= 4 * width;
    // Folding over four vectors, over one and over one lane, computed while compiling.
    constexpr std::uint64_t four_lo = x_to_the(4 * width * 8 + 32), four_hi = x_to_the(4 * width * 8 - 32);
    constexpr std::uint64_t one_lo = x_to_the(width * 8 + 32), one_hi = x_to_the(width * 8 - 32);
    constexpr std::uint64_t lane_lo = x_to_the(128 + 32), lane_hi = x_to_the(128 - 32);
    const V over_four = W::broadcast(four_lo, four_hi);
    for (; n >= 4 * width; p += 4 * width, n -= 4 * width) {
        a0 = W::fold(a0, over_four, W::load(p));
        a1 = W::fold(a1, over_four, W::load(p + width));
        a2 = W::fold(a2, over_four, W::load(p + 2 * width));
        a3 = W::fold(a3, over_four, W::load(p + 3 * width));
    }
    const V over_one = W::broadcast(one_lo, one_hi);
    V a = W::fold(W::fold(W::fold(a0, over_one, a1), over_one, a2), over_one, a3);
    for (; n >= width; p += width, n -= width) a = W::fold(a, over_one, W::load(p));

    // The lanes folded into the last one, 128 bits at a time.
    alignas(64) std::uint64_t lanes[width / 8];
    W::store(lanes, a);
    std::uint64_t lo = lanes[0], hi = lanes[1];
    for (std::size_t lane = 1; lane < width / 16; ++lane) {
        multiply_halves(lo, lane_lo, hi, lane_hi);
        lo ^= lanes[2 * lane];
        hi ^= lanes[2 * lane + 1];
    }
    const std::uint64_t rest[2] = {lo, hi};
    // CRC(remainder, then tail) from a zero register, which the 0xFFFFFFFF start gives.
    return libdeflate_crc32(libdeflate_crc32(0xFFFFFFFFu, rest, 16), p, n);
}

}  // namespace
}  // namespace pelloran::png::fold
