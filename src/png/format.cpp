/*
 * Assembles a PNG chunk in memory, its numbers big-endian.
 */
#include "png/format.h"

#include "png/crc.h"

namespace pelloran::png {

std::string make_chunk(std::string_view type, std::string_view data) {
    std::string out;
    out.reserve(12 + data.size());
    append_u32(out, static_cast<std::uint32_t>(data.size()));
    out += type;
    out += data;
    // The CRC runs over type, then data, leaving out the length.
    append_u32(out, crc32(crc32(0, type), data));
    return out;
}

}  // namespace pelloran::png
