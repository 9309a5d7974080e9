/*
 * Walks a PNG from length field to length field without checking CRCs or chunk order; the returned
 * views point into the caller's buffer, which must outlive them.
 */
#include "png_chunks.h"

#include <cstdint>

namespace pelloran::fuzz {

namespace {

constexpr std::string_view png_signature("\x89PNG\r\n\x1a\n", 8);

// The caller must ensure four bytes from `at`. Going through unsigned char stops bytes above 0x7F
// from being sign-extended.
std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

}  // namespace

std::optional<std::vector<RawChunk>> split_chunks(std::string_view file) {
    if (file.substr(0, png_signature.size()) != png_signature) return std::nullopt;
    std::vector<RawChunk> chunks;
    std::size_t at = png_signature.size();
    while (at < file.size()) {
        if (file.size() - at < 12) return std::nullopt;
        const std::uint64_t length = u32_at(file, at);
        // The check above keeps this subtraction from wrapping; comparing with what remains avoids
        // a sum that could overflow.
        if (length > file.size() - at - 12) return std::nullopt;
        RawChunk chunk{std::string(file.substr(at + 4, 4)), file.substr(at, 12 + length)};
        at += chunk.bytes.size();
        const bool last = chunk.type == "IEND";
        chunks.push_back(std::move(chunk));
        if (last) break;
    }
    return chunks;
}

bool is_text_chunk(std::string_view type) {
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

}  // namespace pelloran::fuzz
