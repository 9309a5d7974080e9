#include "png/crc.h"

#include <libdeflate.h>

namespace pelloran::png {

// libdeflate's folded CRC measured several times faster than zlib's here (bench/png).
std::uint32_t crc32(std::uint32_t crc, std::string_view bytes) {
    return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

}  // namespace pelloran::png
