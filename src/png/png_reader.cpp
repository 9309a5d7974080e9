#include "png/png_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "base/written_string.h"
#include "png/crc.h"
#include "png/format.h"
#include "png/ihdr.h"
#include "png/inflate.h"
#include "png/parallel_check.h"
#include "png/text_chunks.h"

namespace pelloran::png {

namespace {

// What each entry is charged against the file's text limit besides its bytes.
constexpr std::size_t entry_allowance = 128;
// Small enough to stay in the L2 cache while the CRC runs over it.
constexpr std::size_t copy_buffer_size = 256 * 1024;
// Reading text, the threads let go of each block once checked, so each needs one buffer of
// its own, which at 256 KiB stays in its L2 cache: a list of a 55 MB image with 64 KiB IDAT
// chunks took 11.7-12.8 ms against 13.8-14.0 with blocks of 1 MiB, and with 8 KiB chunks
// 13.4-14.2 against 14.7-14.8.
constexpr ParallelChunkReader::Shape text_shape{.block_size = 256 * 1024, .keep_bytes = false};
// Copying, the reading thread writes from the blocks it keeps: six of them (a block for each
// thread and two more) of 128 KiB keep a save's memory at a list's (7.5-7.7 MB against
// 7.0-7.4 for a 55 MB image; 8.5-8.8 with 256 KiB, 12.9 with 1 MiB), no slower (the disk's
// flush decides).
constexpr ParallelChunkReader::Shape copy_shape{.block_size = 128 * 1024};

bool threads_pay_off(const InputFile& in) {
    return ParallelChunkReader::pays_off(static_cast<std::uint64_t>(in.status().st_size));
}

std::string size_text(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string hex_bytes(std::string_view bytes) {
    std::string out = "0x";
    char digits[3];
    for (char ch : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(ch));
        out += digits;
    }
    return out;
}

// Folds one text chunk into a digest: order, type, length and CRC all count.
TextDigest fold_digest(TextDigest digest, std::string_view type, std::uint32_t length, std::uint32_t crc) {
    std::uint64_t word = (std::uint64_t{read_u32(type.data())} << 32 | length) ^ (std::uint64_t{crc} << 16);
    digest ^= word + 0x9E3779B97F4A7C15u + (digest << 6) + (digest >> 2);
    return digest * 0xBF58476D1CE4E5B9u;
}

class Walk {
public:
    // Reading: text chunks go to `sink`. Copying: everything else goes to `copy`.
    Walk(InputFile& in, const ReadLimits& limits, const TextSink* sink, const PngCopy* copy, Scrutiny scrutiny)
        : in_(in),
          limits_(limits),
          sink_(sink),
          copy_(copy),
          skip_others_(!copy && scrutiny == Scrutiny::text_only && !threads_pay_off(in)) {
        // Threads read ahead and check every CRC while this one decodes or writes. Below
        // their size, stepping over chunks unchecked reads nothing, which the mapped file
        // does best; above it the threads check a file as fast as the mapped walk steps over
        // it (a 55 MB image of 8 KiB IDAT chunks: 12.0 ms against 15.4) and hold less of it
        // (7.5 MB against 10: the mapped window's pages count until it moves on).
        if (threads_pay_off(in)) parallel_.emplace(in_, copy_ ? copy_shape : text_shape);
    }

    Result<TextDigest> run();

private:
    struct Chunk {
        std::uint64_t offset;
        std::uint32_t length;
        char header[8];
        std::string_view type() const { return {header + 4, 4}; }
    };

    std::string where(const Chunk& chunk) const {
        return "chunk " + std::string(chunk.type()) + " at byte " + std::to_string(chunk.offset) +
               " of " + in_.path();
    }
    Result<void> write(std::string_view bytes) { return copy_ ? copy_->write(bytes) : Result<void>{}; }
    Result<std::size_t> read_into(char* out, std::size_t count) {
        return parallel_ ? parallel_->read_into(out, count) : in_.read_into(out, count);
    }
    std::uint64_t offset() const { return parallel_ ? parallel_->offset() : in_.offset(); }
    std::uint64_t remaining() const { return parallel_ ? parallel_->remaining() : in_.remaining(); }

    // A chunk stepped over beside the threads, its CRC still to compare.
    struct Unchecked {
        Chunk chunk;
        std::uint32_t stored;
    };

    Result<void> check_signature();
    Result<void> check_stepped_over(bool wait);
    Result<void> read_whole(const Chunk& chunk, std::string& raw);
    Result<std::uint32_t> stream(const Chunk& chunk, bool copied);
    Result<std::size_t> copy_piece(std::size_t max, std::uint32_t& crc);
    Result<void> read_ihdr(const Chunk& chunk);
    Result<void> read_text(const Chunk& chunk);
    Result<TextDigest> walk();
    Result<void> copy_rest();
    Error text_too_large(const Chunk& chunk, bool entry_limit) const;

    InputFile& in_;
    const ReadLimits& limits_;
    const TextSink* sink_;
    const PngCopy* copy_;
    const bool skip_others_;
    TextDigest digest_ = 0;
    Inflater inflater_;
    std::unique_ptr<char[]> copy_buffer_;
    std::optional<ParallelChunkReader> parallel_;
    std::deque<Unchecked> unchecked_;  // in file order

    std::size_t text_used_ = 0;  // of the file's text limit, by the chunks read so far
};

Result<void> Walk::check_signature() {
    char bytes[8];
    auto got = read_into(bytes, sizeof bytes);
    if (!got) return got.error();
    const std::string_view head(bytes, got.value());
    if (head == signature) return write(head);
    if (head.empty() && remaining() == 0) return Error{ErrorCode::EmptyFile, in_.path()};
    // "PNG" in place, or most signature bytes right: a PNG mangled in transfer (CR/LF
    // changes and the like) rather than a file of another kind.
    std::size_t matching = 0;
    for (std::size_t i = 0; i < head.size(); ++i) matching += head[i] == signature[i];
    const bool damaged_png = matching >= 5 || (head.size() >= 4 && head.substr(1, 3) == "PNG");
    return Error{damaged_png ? ErrorCode::BadSignature : ErrorCode::NotAnImage, in_.path()};
}

Result<void> Walk::read_whole(const Chunk& chunk, std::string& raw) {
    // Read into space never zero-filled: the pages of a large text are first touched by the read.
    Result<std::size_t> got = std::size_t{0};
    raw = written_string(std::size_t{chunk.length} + 12, [&](char* space) {
        std::copy(chunk.header, chunk.header + 8, space);
        got = read_into(space + 8, std::size_t{chunk.length} + 4);
        return got ? 8 + got.value() : 0;
    });
    if (!got) return got.error();
    if (got.value() != std::size_t{chunk.length} + 4) return Error{ErrorCode::TruncatedChunk, where(chunk)};
    const std::string_view type_and_data(raw.data() + 4, std::size_t{chunk.length} + 4);
    if (crc32(0, type_and_data) != read_u32(raw.data() + 8 + chunk.length))
        return Error{ErrorCode::BadCrc, where(chunk)};
    return {};
}

// Checks a chunk's CRC as its bytes pass, copying them when `copied`; returns the CRC.
Result<std::uint32_t> Walk::stream(const Chunk& chunk, bool copied) {
    if (skip_others_) {
        in_.skip(std::uint64_t{chunk.length} + 4);
        return std::uint32_t{0};
    }
    if (copied) {
        if (auto written = write({chunk.header, 8}); !written) return written.error();
    }
    if (parallel_ && !copy_) {
        // Reading text, the CRC is compared once the threads have checked the chunk, so that
        // the text after a large IDAT is decoded meanwhile: a list of a 55 MB image of one
        // IDAT took 12.7 ms waiting for them first.
        auto stored = parallel_->skip_chunk(chunk.length);
        if (!stored) return stored.error();
        unchecked_.push_back({chunk, stored.value()});
        if (auto checked = check_stepped_over(false); !checked) return checked.error();
        return stored.value();
    }
    if (parallel_) {
        auto checked = parallel_->step_over_chunk(chunk.length, copied ? &copy_->write : nullptr);
        if (!checked) return checked.error();
        const std::uint32_t crc = checked.value().crc;
        if (checked.value().stored != crc) return Error{ErrorCode::BadCrc, where(chunk)};
        if (copied) {
            char stored[4];
            for (int i = 0; i < 4; ++i) stored[i] = static_cast<char>(crc >> (24 - 8 * i));
            if (auto written = write({stored, sizeof stored}); !written) return written.error();
        }
        return crc;
    }
    std::uint32_t crc = crc32(0, chunk.type());
    for (std::uint32_t left = chunk.length; left > 0;) {
        auto got = copied ? copy_piece(left, crc) : in_.crc_next(left, crc);
        if (!got) return got.error();
        if (got.value() == 0) return Error{ErrorCode::TruncatedChunk, where(chunk)};
        left -= static_cast<std::uint32_t>(got.value());
    }
    char stored[4];
    auto got = read_into(stored, sizeof stored);
    if (!got) return got.error();
    if (got.value() != sizeof stored) return Error{ErrorCode::TruncatedChunk, where(chunk)};
    if (read_u32(stored) != crc) return Error{ErrorCode::BadCrc, where(chunk)};
    if (copied) {
        if (auto written = write({stored, sizeof stored}); !written) return written.error();
    }
    return crc;
}

// A copy goes through ordinary memory, never straight from the file's pages: the writer may
// keep small pieces, and a page that vanishes is then caught while reading, not writing.
Result<std::size_t> Walk::copy_piece(std::size_t max, std::uint32_t& crc) {
    if (!copy_buffer_) copy_buffer_.reset(new char[copy_buffer_size]);
    auto got = read_into(copy_buffer_.get(), std::min(max, copy_buffer_size));
    if (!got) return got.error();
    const std::string_view piece(copy_buffer_.get(), got.value());
    crc = crc32(crc, piece);
    if (auto written = write(piece); !written) return written.error();
    return piece.size();
}

Result<void> Walk::read_ihdr(const Chunk& chunk) {
    // Checked before reading, so a bogus length allocates nothing.
    if (chunk.length != 13)
        return Error{ErrorCode::BadIhdr, "length " + std::to_string(chunk.length) + " instead of 13 in " + where(chunk)};
    std::string raw;
    if (auto whole = read_whole(chunk, raw); !whole) return whole;
    if (std::string problem = ihdr_problem(std::string_view(raw).substr(8, 13)); !problem.empty())
        return Error{ErrorCode::BadIhdr, problem + " in " + where(chunk)};
    if (auto written = write(raw); !written) return written;
    return copy_ ? copy_->after_ihdr() : Result<void>{};
}

Error Walk::text_too_large(const Chunk& chunk, bool entry_limit) const {
    if (entry_limit)
        return Error{ErrorCode::TextTooLarge, where(chunk) + " holds more than the " +
                                                  size_text(limits_.entry_text) + " one entry may hold"};
    return Error{ErrorCode::TextTooLarge, "the text chunks of " + in_.path() + " hold more than the " +
                                              size_text(limits_.file_text) + " one file may hold (at " +
                                              where(chunk) + ")"};
}

Result<void> Walk::read_text(const Chunk& chunk) {
    if (copy_) {
        // A save writes the store's text, so the file's own is only checked, never decoded.
        auto crc = stream(chunk, false);
        if (!crc) return crc.error();
        digest_ = fold_digest(digest_, chunk.type(), chunk.length, crc.value());
        return {};
    }
    // Both limits are checked against the declared length before anything is allocated.
    if (chunk.length > limits_.entry_text) return text_too_large(chunk, true);
    const std::size_t cost = text_chunk_cost(std::size_t{chunk.length} + 12, 0);
    if (text_used_ > limits_.file_text || cost > limits_.file_text - text_used_) return text_too_large(chunk, false);
    text_used_ += cost;

    TextChunk text{chunk.offset, {}, Error{ErrorCode::MalformedText, ""}};
    if (auto whole = read_whole(chunk, text.raw); !whole) return whole;
    digest_ = fold_digest(digest_, chunk.type(), chunk.length, read_u32(text.raw.data() + 8 + chunk.length));
    const std::size_t budget = limits_.file_text - text_used_;
    text.decoded = decode_text_chunk(chunk.type(), std::string_view(text.raw).substr(8, chunk.length), inflater_,
                                     std::min(limits_.entry_text, budget));
    if (!text.decoded) {
        // A chunk whose content cannot be decoded is kept as it is; only the file's whole
        // text limit still refuses the file, since it bounds memory.
        const Error& error = text.decoded.error();
        if (error.code == ErrorCode::TextTooLarge && limits_.entry_text > budget) return text_too_large(chunk, false);
        text.decoded = error.code == ErrorCode::TextTooLarge
                           ? text_too_large(chunk, true)
                           : Error{error.code, error.detail.empty() ? where(chunk) : error.detail + " in " + where(chunk)};
        return (*sink_)(std::move(text));
    }
    // Latin-1 text grows when turned into UTF-8, so the value is charged as converted.
    if (text.decoded.value().value.size() > limits_.file_text - text_used_) return text_too_large(chunk, false);
    text_used_ += text.decoded.value().value.size();
    return (*sink_)(std::move(text));
}

Result<void> Walk::copy_rest() {
    for (std::uint32_t unused_crc = 0; parallel_;) {
        auto got = copy_piece(SIZE_MAX, unused_crc);
        if (!got) return got.error();
        if (got.value() == 0) {
            // The threads read up to the size seen at open; what was appended since follows.
            const std::uint64_t end = parallel_->offset();
            parallel_.reset();
            in_.skip(end);
        }
    }
    for (std::uint32_t unused_crc = 0;;) {
        auto got = copy_piece(SIZE_MAX, unused_crc);
        if (!got) return got.error();
        if (got.value() == 0) return {};
    }
}

// Compares the CRCs of the chunks stepped over that the threads have checked, or of all
// of them when `wait`.
Result<void> Walk::check_stepped_over(bool wait) {
    while (!unchecked_.empty()) {
        const Unchecked next = unchecked_.front();
        auto crc = parallel_->chunk_crc(next.chunk.offset, next.chunk.length, wait);
        if (crc && !crc.value()) return {};
        if (!crc || *crc.value() != next.stored) {
            unchecked_.clear();  // the walk ends at the failure: nothing is asked for again
            return crc ? Error{ErrorCode::BadCrc, where(next.chunk)} : crc.error();
        }
        unchecked_.pop_front();
    }
    return {};
}

Result<TextDigest> Walk::run() {
    auto walked = walk();
    // The chunks still unchecked come before wherever the walk stopped, so their failure
    // is the file's first.
    if (parallel_) {
        if (auto checked = check_stepped_over(true); !checked) return checked.error();
    }
    return walked;
}

Result<TextDigest> Walk::walk() {
    if (auto checked = check_signature(); !checked) return checked.error();
    bool first = true;
    bool ihdr_seen = false;
    bool idat_seen = false;
    std::string first_type;
    for (;;) {
        Chunk chunk{offset(), 0, {}};
        auto got = read_into(chunk.header, sizeof chunk.header);
        if (!got) return got.error();
        if (got.value() == 0) return Error{ErrorCode::MissingIend, in_.path()};
        if (got.value() < sizeof chunk.header)
            return Error{ErrorCode::TruncatedChunk, "the chunk header at byte " + std::to_string(chunk.offset) +
                                                        " of " + in_.path()};
        chunk.length = read_u32(chunk.header);
        if (!is_chunk_type(chunk.type()))
            return Error{ErrorCode::BadChunkType, "the chunk at byte " + std::to_string(chunk.offset) + " of " +
                                                      in_.path() + " (type bytes " + hex_bytes(chunk.type()) + ")"};
        if (chunk.length > max_chunk_length)
            return Error{ErrorCode::ChunkTooLong,
                         where(chunk) + " (length " + std::to_string(chunk.length) + ")"};
        // The declared length must fit what the file holds, CRC included.
        if (std::uint64_t{chunk.length} + 4 > remaining()) return Error{ErrorCode::TruncatedChunk, where(chunk)};

        const std::string_view type = chunk.type();
        Result<void> step;
        if (type == "IHDR") {
            if (ihdr_seen) return Error{ErrorCode::DuplicateIhdr, where(chunk)};
            if (!first) return Error{ErrorCode::IhdrNotFirst, where(chunk) + " comes after chunk " + first_type};
            ihdr_seen = true;
            step = read_ihdr(chunk);
        } else if (is_text_chunk(type)) {
            step = read_text(chunk);
        } else if (auto crc = stream(chunk, copy_ != nullptr); !crc) {
            step = crc.error();
        }
        if (!step) return step.error();
        if (first) first_type = std::string(type);
        first = false;

        if (type == "IDAT") idat_seen = true;
        if (type == "IEND") {
            if (!ihdr_seen) return Error{ErrorCode::MissingIhdr, in_.path()};
            if (!idat_seen) return Error{ErrorCode::MissingIdat, in_.path()};
            if (copy_) {
                if (auto rest = copy_rest(); !rest) return rest.error();
            }
            return digest_;
        }
    }
}

}  // namespace

std::size_t text_chunk_cost(std::size_t whole_chunk_size, std::size_t decoded_size) {
    return whole_chunk_size + entry_allowance + decoded_size;
}

TextDigest fold_text_digest(TextDigest digest, std::string_view whole_chunk) {
    const std::uint32_t length = read_u32(whole_chunk.data());
    return fold_digest(digest, whole_chunk.substr(4, 4), length, read_u32(whole_chunk.data() + 8 + length));
}

Result<TextDigest> read_text_chunks(InputFile& file, const TextSink& sink, const ReadLimits& limits,
                                    Scrutiny scrutiny) {
    return Walk(file, limits, &sink, nullptr, scrutiny).run();
}

Result<TextDigest> copy_png(InputFile& file, const PngCopy& copy) {
    const ReadLimits unused;  // a copy decodes no text
    return Walk(file, unused, nullptr, &copy, Scrutiny::everything).run();
}

}  // namespace pelloran::png
