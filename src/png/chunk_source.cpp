#include "png/chunk_source.h"

#include <algorithm>
#include <cstdint>

#include "png/crc.h"
#include "png/format.h"

namespace pelloran::png {

namespace {

// Small enough to stay in the L2 cache while the CRC runs over it.
constexpr std::size_t copy_buffer_size = 256 * 1024;

}  // namespace

std::string chunk_place(const ChunkHeader& chunk, const std::string& path) {
    return "chunk " + std::string(chunk.type()) + " at byte " + std::to_string(chunk.offset) + " of " + path;
}

Result<std::uint32_t> SerialChunkSource::pass_chunk(const ChunkHeader& chunk, const Write* write) {
    if (write) {
        if (auto written = (*write)({chunk.bytes, sizeof chunk.bytes}); !written) return written.error();
    }
    std::uint32_t crc = crc32(0, chunk.type());
    for (std::uint32_t left = chunk.length; left > 0;) {
        auto got = write ? copy_piece(left, crc, *write) : in_.crc_next(left, crc);
        if (!got) return got.error();
        if (got.value() == 0) return Error{ErrorCode::TruncatedChunk, chunk_place(chunk, in_.path())};
        left -= static_cast<std::uint32_t>(got.value());
    }
    char stored[4];
    auto got = in_.read_into(stored, sizeof stored);
    if (!got) return got.error();
    if (got.value() != sizeof stored) return Error{ErrorCode::TruncatedChunk, chunk_place(chunk, in_.path())};
    if (read_u32(stored) != crc) return Error{ErrorCode::BadCrc, chunk_place(chunk, in_.path())};
    if (write) {
        if (auto written = (*write)({stored, sizeof stored}); !written) return written.error();
    }
    return crc;
}

// A copy goes through ordinary memory, never straight from the file's pages: the writer may
// keep small pieces, and a page that vanishes is then caught while reading, not writing.
Result<std::size_t> SerialChunkSource::copy_piece(std::size_t max, std::uint32_t& crc, const Write& write) {
    if (!copy_buffer_) copy_buffer_.reset(new char[copy_buffer_size]);
    auto got = in_.read_into(copy_buffer_.get(), std::min(max, copy_buffer_size));
    if (!got) return got.error();
    const std::string_view piece(copy_buffer_.get(), got.value());
    crc = crc32(crc, piece);
    if (auto written = write(piece); !written) return written.error();
    return piece.size();
}

Result<void> SerialChunkSource::copy_rest(const Write& write) {
    for (std::uint32_t unused_crc = 0;;) {
        auto got = copy_piece(SIZE_MAX, unused_crc, write);
        if (!got) return got.error();
        if (got.value() == 0) return {};
    }
}

}  // namespace pelloran::png
