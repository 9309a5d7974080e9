// CRC-32 as PNG chunks use it (the zlib polynomial), continued piece by piece.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelloran::png {

// The CRC of `bytes` continued from `crc` (start with 0).
std::uint32_t crc32(std::uint32_t crc, std::string_view bytes);

}  // namespace pelloran::png
