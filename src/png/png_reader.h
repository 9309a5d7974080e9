// The chunk-level PNG reader behind both Open and Save: it checks the signature, walks
// every chunk checking its CRC and the file's structure, and decodes the text chunks.
// It streams: memory grows with the text, never with the image.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "document/metadata_store.h"
#include "base/error.h"
#include "png/input_file.h"

namespace pelloran::png {

struct ReadLimits {
    // One entry's text (compressed text once inflated): room for multi-megabyte JSON.
    std::size_t entry_text = std::size_t{64} << 20;
    // All text chunks of one file together, each entry also costing a small allowance
    // for its bookkeeping, so that neither a few huge nor millions of tiny chunks exhaust memory.
    std::size_t file_text = std::size_t{256} << 20;
};

// Set when the walk rewrites the file: every byte that is not part of a text chunk goes to
// `write` in file order (signature, chunks, bytes after IEND), and `after_ihdr` runs once,
// right after IHDR has been written, to put the new text chunks there.
struct PngCopy {
    std::function<Result<void>(std::string_view bytes)> write;
    std::function<Result<void>()> after_ihdr;
};

// How closely a read without a copy looks at the chunks that are not text.
enum class Scrutiny {
    everything,  // every CRC in the file
    text_only,   // other chunks are stepped over unchecked (their types, lengths and order still are)
};

// Reads the text entries of the PNG in `file`, in file order. A file without the PNG
// signature fails with NotAnImage (or BadSignature when it is a damaged PNG signature).
// A copy always checks everything.
Result<MetadataStore> read_png(InputFile& file, const ReadLimits& limits = {},
                               const PngCopy* copy = nullptr, Scrutiny scrutiny = Scrutiny::everything);

}  // namespace pelloran::png
