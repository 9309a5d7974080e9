// The chunk-level PNG reader behind both Open and Save: it checks the signature, walks
// every chunk checking its CRC and the file's structure, and either reports the text chunks
// (read_text_chunks) or copies the file without them (copy_png).
// It streams: memory grows with the text, never with the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "png/input_file.h"
#include "png/text_chunks.h"

namespace pelloran::png {

struct ReadLimits {
    // One entry's text (compressed text once inflated): room for multi-megabyte JSON.
    std::size_t entry_text = std::size_t{64} << 20;
    // All text chunks of one file together, each entry also costing a small allowance
    // for its bookkeeping, so that neither a few huge nor millions of tiny chunks exhaust memory.
    std::size_t file_text = std::size_t{256} << 20;
};

// What one text chunk costs against ReadLimits::file_text: its bytes, a bookkeeping allowance,
// and its text once decoded.
std::size_t text_chunk_cost(std::size_t whole_chunk_size, std::size_t decoded_size);

// Identifies the sequence of a file's text chunks (types, lengths and CRCs, in order), so a
// save can tell whether another program changed them since they were read. A changed chunk
// goes unseen only if it keeps its length and its CRC: a chance of 1 in 2^32.
using TextDigest = std::uint64_t;

// `digest` continued over one more text chunk, given whole (length, type, data, CRC).
TextDigest fold_text_digest(TextDigest digest, std::string_view whole_chunk);

struct TextChunk {
    std::uint64_t offset;        // of the chunk in the file
    std::string raw;             // the whole chunk: length, type, data, CRC
    Result<DecodedText> decoded; // or why its content cannot be decoded (the chunk itself is sound)
};

using TextSink = std::function<Result<void>(TextChunk&& chunk)>;

// How a walk uses threads to check the CRCs of a large file beside it. The defaults are the
// program's; tests set their own, to walk small files on threads.
struct WalkThreads {
    unsigned cpus = 0;                                 // 0: as many as this process may use
    std::uint64_t from_size = std::uint64_t{32} << 20;  // smaller files are read in turn
    std::size_t block_size = 0;                        // 0: the walk's own
    std::size_t read_ahead = 0;                        // 0: the walk's own (tests use less)
    std::uint32_t check_ahead_from = 0;                // 0: the walk's own; chunks checked ahead
};

// Reports every text chunk of the PNG in `file` to `sink`, in file order, checking every
// chunk's CRC. A file without the PNG signature fails with NotAnImage (or BadSignature when
// it is a damaged PNG signature). Of several failures the first in file order is reported.
Result<TextDigest> read_text_chunks(InputFile& file, const TextSink& sink, const ReadLimits& limits = {},
                                    const WalkThreads& threads = {});

// For a save: every byte that is not part of a text chunk goes to `write` in file order
// (signature, chunks, bytes after IEND), and `after_ihdr` runs once, right after IHDR has been
// written, to put the new text chunks there. Every chunk is checked as in read_text_chunks;
// text chunks are checked, not decoded.
struct PngCopy {
    std::function<Result<void>(std::string_view bytes)> write;
    std::function<Result<void>()> after_ihdr;
};
Result<TextDigest> copy_png(InputFile& file, const PngCopy& copy, const WalkThreads& threads = {});

}  // namespace pelloran::png
