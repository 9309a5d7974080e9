// CRC-32 as PNG chunks use it (the zlib polynomial), continued piece by piece.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelloran::png {

// The CRC of `bytes` continued from `crc` (start with 0).
std::uint32_t crc32(std::uint32_t crc, std::string_view bytes);

// The CRC of A followed by B, from the CRC of A, the CRC of B (each started from 0) and
// the length of B (below 2^60), so that pieces checked apart can be joined in file order.
std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);

}  // namespace pelloran::png
