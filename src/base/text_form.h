// The kind of text chunk an entry is kept in: shared by the reader, which reports it, the
// store, which remembers it, and the writer, which writes an edited value in it again.
#pragma once

#include <cstdint>
#include <string>

namespace pelloran {

enum class ChunkKind : std::uint8_t { tEXt, zTXt, iTXt };

struct TextForm {
    ChunkKind kind = ChunkKind::tEXt;
    bool compressed = false;     // iTXt's compression flag (zTXt always is)
    std::string language;        // iTXt language tag, bytes as stored
    std::string translated_key;  // iTXt translated keyword, UTF-8 as stored
};

}  // namespace pelloran
