/*
 * Checks the data of an IHDR chunk field by field and words the first fault found; an empty string
 * means none. The length test comes first because the reads at fixed offsets after it rely on all
 * 13 bytes.
 */
#include "png/ihdr.h"

#include "png/format.h"

namespace pelloran::png {

namespace {

bool depth_allowed(int colour_type, int depth) {
    switch (colour_type) {
    // Type 3 stops at 8 bits: its samples index a palette of at most 256 colours.
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

}  // namespace

std::string ihdr_problem(std::string_view data) {
    if (data.size() != 13) return "length " + std::to_string(data.size()) + " instead of 13";
    const std::uint32_t width = read_u32(data.data());
    const std::uint32_t height = read_u32(data.data() + 4);
    const int depth = static_cast<unsigned char>(data[8]);
    const int colour_type = static_cast<unsigned char>(data[9]);
    // Unsigned, so 0x80000000 is refused as 2147483648, not as a negative number.
    if (width == 0 || width > max_chunk_length) return "width " + std::to_string(width);
    if (height == 0 || height > max_chunk_length) return "height " + std::to_string(height);
    if (colour_type > 6 || colour_type == 1 || colour_type == 5)
        return "colour type " + std::to_string(colour_type);
    if (!depth_allowed(colour_type, depth))
        return "bit depth " + std::to_string(depth) + " with colour type " + std::to_string(colour_type);
    // The cast prints a byte of 0xFF as 255, not -1 where char is signed.
    if (data[10] != 0) return "compression method " + std::to_string(static_cast<unsigned char>(data[10]));
    if (data[11] != 0) return "filter method " + std::to_string(static_cast<unsigned char>(data[11]));
    if (data[12] != 0 && data[12] != 1)
        return "interlace method " + std::to_string(static_cast<unsigned char>(data[12]));
    return {};
}

}  // namespace pelloran::png
