// Byte-level facts of the PNG format shared by the reader and the writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelloran::png {

inline constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};

// The largest chunk length the format allows.
inline constexpr std::uint32_t max_chunk_length = 0x7FFFFFFF;

inline std::uint32_t read_u32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
           std::uint32_t(b[3]);
}

inline void append_u32(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

inline bool is_chunk_type(std::string_view type) {
    if (type.size() != 4) return false;
    for (char c : type)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

inline bool is_text_chunk(std::string_view type) {
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

// A whole chunk (length, type, data, CRC) around `data`.
std::string make_chunk(std::string_view type, std::string_view data);

}  // namespace pelloran::png
