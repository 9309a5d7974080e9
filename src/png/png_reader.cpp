#include "png/png_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/tricks.h"
#include "base/usable_cpus.h"
#include "base/written_string.h"
#include "png/chunk_source.h"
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

// The source of a walk: threads check a large file's CRCs beside it where a second CPU is
// free for them (docs/performance.md has the figures per CPU count); otherwise the walk
// reads the file in turn.
std::unique_ptr<ChunkSource> make_source(InputFile& in, bool copying, const WalkThreads& threads) {
    const unsigned cpus = threads.cpus != 0 ? threads.cpus : usable_cpus();
    const auto size = static_cast<std::uint64_t>(in.status().st_size);
    if (cpus < 2 || size < threads.from_size || !trick_on(Trick::parallel_check))
        return std::make_unique<SerialChunkSource>(in);
    // On 2 or 3 CPUs, the first long chunk (8 MiB or more: the image data of a file written
    // in one piece) is checked straight from the page cache on a side thread while the walk
    // reads in turn, rather than copied into the threads' blocks: a list of a 55 MB image of
    // one IDAT took 0.91x-1.01x the wall time and 0.82x-0.86x the CPU time on 2 CPUs. On 4
    // and more the threads were faster (4.8-5.7 ms against 6.3-7.1), the walk's own work then
    // being the longest. Any later long chunk is checked in turn, through the mapping.
    const std::uint32_t long_from = threads.check_ahead_from != 0 ? threads.check_ahead_from : 8u << 20;
    if (!copying && cpus < 4) {
        if (const auto long_chunk = find_long_chunk(in, long_from))
            return std::make_unique<SerialChunkSource>(in, &*long_chunk);
    }
    ParallelChunkReader::Shape shape;
    if (copying) {
        // A save waits for the disk: two threads took a save of a 55 MB image from 1.16-1.30x
        // the time of a durable copy by hand to 0.97-0.99x on 2 and 4 CPUs; more, or spinning,
        // cost CPU time and bought nothing. The reading thread writes from the blocks it
        // keeps: six of 128 KiB keep a save's memory at a list's.
        shape.threads = 2;
        shape.block_size = 128 * 1024;
    } else {
        // Reading text, one thread per CPU but the reading thread's, and at least two, which
        // on 2 CPUs was faster than one (13.0-14.7 ms against 21.3-23.1 for a list of a 55 MB
        // image of 8 KiB IDAT chunks); past four they gain nothing. Each lets go of its block
        // once checked, so one buffer of its own, which at 256 KiB stays in its L2 cache.
        shape.threads = std::clamp(cpus - 1, 2u, 4u);
        shape.keep_bytes = false;
        shape.block_size = 256 * 1024;
    }
    // Spinning only where a CPU is left over once every thread, the reading one too, has one.
    shape.spin = !copying && shape.threads + 1 < cpus;
    // On 2 and 3 CPUs the two checking threads, left to the system, often shared one CPU while
    // the reading thread, mostly waiting, kept the other: the ascii list took 11.3-16.5 ms
    // against 9.9-10.7 kept apart, and 16.0 against 12.5 with another program busy on one of
    // the two CPUs. On 4 CPUs it made no difference.
    shape.keep_apart = !copying && cpus < 4;
    if (threads.block_size != 0) shape.block_size = threads.block_size;
    if (threads.read_ahead != 0) shape.read_ahead = threads.read_ahead;
    return std::make_unique<ParallelChunkReader>(in, shape);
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
    Walk(InputFile& in, const ReadLimits& limits, const TextSink* sink, const PngCopy* copy,
         const WalkThreads& threads)
        : in_(in), limits_(limits), sink_(sink), copy_(copy), source_(make_source(in, copy != nullptr, threads)) {}

    Result<TextDigest> run();

private:
    std::string where(const ChunkHeader& chunk) const { return chunk_place(chunk, in_.path()); }
    Result<void> write(std::string_view bytes) { return copy_ ? copy_->write(bytes) : Result<void>{}; }

    Result<void> check_signature();
    Result<void> read_whole(const ChunkHeader& chunk, std::string& raw);
    Result<void> read_ihdr(const ChunkHeader& chunk);
    Result<void> read_text(const ChunkHeader& chunk);
    Result<void> deliver(TextChunk&& text);
    Result<TextDigest> walk();
    Error text_too_large(const ChunkHeader& chunk, bool entry_limit) const;

    InputFile& in_;
    const ReadLimits& limits_;
    const TextSink* sink_;
    const PngCopy* copy_;
    const std::unique_ptr<ChunkSource> source_;
    TextDigest digest_ = 0;
    Inflater inflater_;

    std::size_t text_used_ = 0;  // of the file's text limit, by the chunks read so far
};

Result<void> Walk::check_signature() {
    char bytes[8];
    auto got = source_->read_into(bytes, sizeof bytes);
    if (!got) return got.error();
    const std::string_view head(bytes, got.value());
    if (head == signature) return write(head);
    if (head.empty() && source_->remaining() == 0) return Error{ErrorCode::EmptyFile, in_.path()};
    // "PNG" in place, or most signature bytes right: a PNG mangled in transfer (CR/LF
    // changes and the like) rather than a file of another kind.
    std::size_t matching = 0;
    for (std::size_t i = 0; i < head.size(); ++i) matching += head[i] == signature[i];
    const bool damaged_png = matching >= 5 || (head.size() >= 4 && head.substr(1, 3) == "PNG");
    return Error{damaged_png ? ErrorCode::BadSignature : ErrorCode::NotAnImage, in_.path()};
}

Result<void> Walk::read_whole(const ChunkHeader& chunk, std::string& raw) {
    // Read into space never zero-filled: the pages of a large text are first touched by the read.
    Result<std::size_t> got = std::size_t{0};
    raw = written_string(std::size_t{chunk.length} + 12, [&](char* space) {
        std::copy(chunk.bytes, chunk.bytes + 8, space);
        got = source_->read_into(space + 8, std::size_t{chunk.length} + 4);
        return got ? 8 + got.value() : 0;
    });
    if (!got) return got.error();
    if (got.value() != std::size_t{chunk.length} + 4) return Error{ErrorCode::TruncatedChunk, where(chunk)};
    const std::string_view type_and_data(raw.data() + 4, std::size_t{chunk.length} + 4);
    if (crc32(0, type_and_data) != read_u32(raw.data() + 8 + chunk.length))
        return Error{ErrorCode::BadCrc, where(chunk)};
    return {};
}

Result<void> Walk::read_ihdr(const ChunkHeader& chunk) {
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

Error Walk::text_too_large(const ChunkHeader& chunk, bool entry_limit) const {
    if (entry_limit)
        return Error{ErrorCode::TextTooLarge, where(chunk) + " holds more than the " +
                                                  size_text(limits_.entry_text) + " one entry may hold"};
    return Error{ErrorCode::TextTooLarge, "the text chunks of " + in_.path() + " hold more than the " +
                                              size_text(limits_.file_text) + " one file may hold (at " +
                                              where(chunk) + ")"};
}

Result<void> Walk::read_text(const ChunkHeader& chunk) {
    if (copy_) {
        // A save writes the store's text, so the file's own is only checked, never decoded.
        auto crc = source_->pass_chunk(chunk, nullptr);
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
        return deliver(std::move(text));
    }
    // Latin-1 text grows when turned into UTF-8, so the value is charged as converted.
    if (text.decoded.value().value.size() > limits_.file_text - text_used_) return text_too_large(chunk, false);
    text_used_ += text.decoded.value().value.size();
    return deliver(std::move(text));
}

// The text is decoded while the chunks before it may still be checked beside the walk, but
// handed on only once they pass: an entry after a bad chunk is never seen, however the
// threads were scheduled (on one busy CPU they could fall 33 MB behind the walk).
Result<void> Walk::deliver(TextChunk&& text) {
    if (auto settled = source_->settle(); !settled) return settled;
    return (*sink_)(std::move(text));
}

Result<TextDigest> Walk::run() {
    auto walked = walk();
    // The chunks still being checked come before wherever the walk stopped, so their
    // failure is the file's first.
    if (auto settled = source_->settle(); !settled) walked = settled.error();
    // Mapped bytes past the end of a file cut short meanwhile, within its last page, read as
    // zeros: whatever they failed is the cut's doing.
    if (!walked && walked.error().code != ErrorCode::ReadFailed && in_.became_shorter())
        return in_.unreadable_at(source_->offset());
    return walked;
}

Result<TextDigest> Walk::walk() {
    if (auto checked = check_signature(); !checked) return checked.error();
    bool first = true;
    bool ihdr_seen = false;
    bool idat_seen = false;
    std::string first_type;
    for (;;) {
        ChunkHeader chunk{source_->offset(), 0, {}};
        auto got = source_->read_into(chunk.bytes, sizeof chunk.bytes);
        if (!got) return got.error();
        if (got.value() == 0) return Error{ErrorCode::MissingIend, in_.path()};
        if (got.value() < sizeof chunk.bytes)
            return Error{ErrorCode::TruncatedChunk, "the chunk header at byte " + std::to_string(chunk.offset) +
                                                        " of " + in_.path()};
        chunk.length = read_u32(chunk.bytes);
        if (!is_chunk_type(chunk.type()))
            return Error{ErrorCode::BadChunkType, "the chunk at byte " + std::to_string(chunk.offset) + " of " +
                                                      in_.path() + " (type bytes " + hex_bytes(chunk.type()) + ")"};
        if (chunk.length > max_chunk_length)
            return Error{ErrorCode::ChunkTooLong,
                         where(chunk) + " (length " + std::to_string(chunk.length) + ")"};
        // The declared length must fit what the file holds, CRC included.
        if (std::uint64_t{chunk.length} + 4 > source_->remaining()) return Error{ErrorCode::TruncatedChunk, where(chunk)};

        const std::string_view type = chunk.type();
        Result<void> step;
        if (type == "IHDR") {
            if (ihdr_seen) return Error{ErrorCode::DuplicateIhdr, where(chunk)};
            if (!first) return Error{ErrorCode::IhdrNotFirst, where(chunk) + " comes after chunk " + first_type};
            ihdr_seen = true;
            step = read_ihdr(chunk);
        } else if (is_text_chunk(type)) {
            step = read_text(chunk);
        } else if (auto crc = source_->pass_chunk(chunk, copy_ ? &copy_->write : nullptr); !crc) {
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
                if (auto rest = source_->copy_rest(copy_->write); !rest) return rest.error();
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
                                    const WalkThreads& threads) {
    return Walk(file, limits, &sink, nullptr, threads).run();
}

Result<TextDigest> copy_png(InputFile& file, const PngCopy& copy, const WalkThreads& threads) {
    const ReadLimits unused;  // a copy decodes no text
    return Walk(file, unused, nullptr, &copy, threads).run();
}

}  // namespace pelloran::png
