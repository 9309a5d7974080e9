// What a test compares between two PNG files: their chunks, split into text chunks and
// the rest, and their pixels as libpng decodes them.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/png_builder.h"

namespace pelloran::testing {

struct ChunkList {
    std::vector<std::string> types;
    std::vector<std::string> text;       // whole text chunks, in file order
    std::string other;                   // every other chunk and the bytes after IEND
};

inline ChunkList chunks_of(const std::string& file) {
    ChunkList list;
    std::size_t at = 8;
    list.other = file.substr(0, 8);
    while (at + 12 <= file.size()) {
        const auto* b = reinterpret_cast<const unsigned char*>(file.data() + at);
        const std::size_t length = (std::size_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        const std::string type = file.substr(at + 4, 4);
        const std::string whole = file.substr(at, length + 12);
        list.types.push_back(type);
        (type == "tEXt" || type == "zTXt" || type == "iTXt" ? list.text.emplace_back() : list.other) += whole;
        at += length + 12;
        if (type == "IEND") break;
    }
    list.other += file.substr(at);
    return list;
}

// RGBA, 16 bits a channel, so that nothing of a 16-bit image is rounded away.
inline std::vector<std::uint16_t> pixels_of(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    image.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
    std::vector<std::uint16_t> out(PNG_IMAGE_SIZE(image) / 2);
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    return out;
}

inline std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) names.insert(item.path().filename());
    return names;
}

}  // namespace pelloran::testing
