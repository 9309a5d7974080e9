#include "png/chunk_source.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <system_error>

#include "base/io.h"
#include "base/side_thread.h"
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

std::optional<ChunkHeader> find_long_chunk(const InputFile& file, std::uint32_t from) {
    const auto size = static_cast<std::uint64_t>(file.status().st_size);
    std::uint64_t at = 8;  // past the signature
    for (int seen = 0; seen < 64 && at + 8 <= size; ++seen) {
        ChunkHeader chunk{at, 0, {}};
        if (pread_fully(file.descriptor(), chunk.bytes, 8, at).bytes != 8 || !is_chunk_type(chunk.type())) break;
        chunk.length = read_u32(chunk.bytes);
        if (chunk.length >= from && chunk.length <= max_chunk_length && at + 12 + chunk.length <= size) return chunk;
        if (chunk.type() == "IEND") break;
        at += 12 + std::uint64_t{chunk.length};
    }
    return std::nullopt;
}

// The side thread reads through a reader of its own; a walk that ends before the chunk
// stops it between windows.
struct SerialChunkSource::AheadCheck {
    ChunkHeader chunk;
    InputFile reader;
    std::atomic<bool> stop{false};
    Result<std::uint32_t> crc = std::uint32_t{0};
    std::optional<std::uint32_t> stored;  // once the walk has stepped over the chunk
    std::optional<SideThread> thread;     // last: joined before the rest goes

    AheadCheck(const ChunkHeader& header, InputFile&& own) : chunk(header), reader(std::move(own)) {}
    void run() {
        std::uint32_t value = crc32(0, chunk.type());
        for (std::uint32_t left = chunk.length; left > 0 && !stop.load(std::memory_order_relaxed);) {
            auto got = reader.crc_next(left, value);
            if (!got) {
                crc = got.error();
                return;
            }
            if (got.value() == 0) {
                crc = Error{ErrorCode::TruncatedChunk, chunk_place(chunk, reader.path())};
                return;
            }
            left -= static_cast<std::uint32_t>(got.value());
        }
        crc = value;
    }
};

SerialChunkSource::SerialChunkSource(InputFile& file, const ChunkHeader* check_ahead) : in_(file) {
    if (!check_ahead) return;
    auto reader = in_.reader_at(check_ahead->offset + 8);
    if (!reader) return;  // checked in turn instead
    auto ahead = std::make_unique<AheadCheck>(*check_ahead, std::move(reader.value()));
    try {
        ahead->thread.emplace([check = ahead.get()] { check->run(); });
    } catch (const std::system_error&) {
        return;  // no thread to be had: checked in turn
    }
    ahead_ = std::move(ahead);
}

SerialChunkSource::~SerialChunkSource() {
    if (ahead_) ahead_->stop.store(true, std::memory_order_relaxed);
}

Result<void> SerialChunkSource::settle() {
    if (!ahead_ || !ahead_->stored) return {};  // the walk never came to the chunk: not its failure
    ahead_->thread->join();
    const AheadCheck& check = *ahead_;
    if (!check.crc) return check.crc.error();
    if (check.crc.value() != *check.stored) return Error{ErrorCode::BadCrc, chunk_place(check.chunk, in_.path())};
    return {};
}

Result<std::uint32_t> SerialChunkSource::pass_chunk(const ChunkHeader& chunk, const Write* write) {
    if (!write && ahead_ && !ahead_->stored && chunk.offset == ahead_->chunk.offset && chunk.length == ahead_->chunk.length) {
        in_.skip(chunk.length);
        char stored[4];
        auto got = in_.read_into(stored, sizeof stored);
        if (!got) return got.error();
        if (got.value() != sizeof stored) return Error{ErrorCode::TruncatedChunk, chunk_place(chunk, in_.path())};
        ahead_->stored = read_u32(stored);
        return *ahead_->stored;
    }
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
