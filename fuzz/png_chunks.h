// An independent, minimal PNG chunk splitter for the round-trip check: it only cuts the
// file at its chunk lengths, so it can judge what the writer kept without trusting it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelloran::fuzz {

struct RawChunk {
    std::string type;
    std::string_view bytes;  // the whole chunk: length, type, data and CRC
};

// The chunks after the signature up to and including IEND (or the end of the file), or
// nothing when the signature is missing or a chunk runs past the end.
std::optional<std::vector<RawChunk>> split_chunks(std::string_view file);

bool is_text_chunk(std::string_view type);

}  // namespace pelloran::fuzz
