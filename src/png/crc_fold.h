// CRC-32 folded a whole vector register at a time with carry-less multiplication
// (VPCLMULQDQ), at the two widths processors offer it. Chosen at run time by crc.cpp;
// each needs at least crc_fold_min_bytes bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelloran::png {

inline constexpr std::size_t crc_fold_min_bytes = 256;

// The CRC of p[0, n) continued from `crc`, 512 bits at a time (AVX-512F and VPCLMULQDQ).
std::uint32_t crc32_fold512(std::uint32_t crc, const unsigned char* p, std::size_t n);

// The same, 256 bits at a time (AVX2 and VPCLMULQDQ, as on processors without AVX-512).
std::uint32_t crc32_fold256(std::uint32_t crc, const unsigned char* p, std::size_t n);

}  // namespace pelloran::png
