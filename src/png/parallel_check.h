// Reading a PNG front to back while a few threads read ahead and check the CRC of every
// chunk. The file is cut into fixed blocks; each thread preads one block, finds where the
// chunks lie in it (the walk over chunk lengths passes from block to block in file order,
// which is cheap) and computes, from zero, the CRC of each chunk's part in the block. The
// reading thread joins the parts of a chunk in file order with CRC combination, so it only
// waits for the check while it decodes the text chunks itself.
//
// Two ways with the bytes. A copy writes them from the blocks, which the reading thread
// keeps until it has passed them: memory stays (threads + 2) blocks. A read of the text
// needs only the chunk headers, the stored CRCs and the text: the threads note the first
// two and let go of each block at once, the reading thread reads the text from the file,
// and the threads run up to Shape::read_ahead ahead, so they never wait while it inflates.
// Reading text, the reading thread does not wait for the check either: it steps over a
// chunk at once and keeps its stored CRC pending until the threads have checked it, so the
// text after a large IDAT is decoded while they are still checking the IDAT (and handed on
// once they have).
//
// Threads hand blocks on through atomics: a waiter sleeps, after spinning a while only
// where a CPU is free for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/page_buffer.h"
#include "png/chunk_source.h"
#include "png/input_file.h"

namespace pelloran::png {

class ParallelChunkReader final : public ChunkSource {
public:
    struct Shape {
        unsigned threads = 4;  // 0: the calling thread reads and checks each block when it needs it
        std::size_t block_size = std::size_t{1} << 20;
        // Whether the reading thread takes the bytes from the threads' blocks, which it must to
        // copy them. Otherwise the threads let go of each block once checked, noting only the
        // chunk headers and stored CRCs in it, and the rest is read from the file when asked.
        bool keep_bytes = true;
        // How far ahead of the reading thread blocks that are not kept may be checked: so far
        // that the threads rarely wait while text is decoded, not so far that their notes grow
        // with the image.
        std::size_t read_ahead = std::size_t{64} << 20;
        // Whether a waiter may spin before it sleeps: only where a CPU is free for it.
        bool spin = false;
        // Whether each thread is kept to a CPU of its own, in turn over those the process may use.
        bool keep_apart = false;
    };

    // Reads `file` from byte 0, the signature, up to the size seen at open. `file` must
    // outlive this object; its own position is left alone.
    ParallelChunkReader(const InputFile& file, Shape shape);
    ~ParallelChunkReader() override;
    ParallelChunkReader(const ParallelChunkReader&) = delete;
    ParallelChunkReader& operator=(const ParallelChunkReader&) = delete;

    std::uint64_t offset() const override { return offset_; }
    std::uint64_t remaining() const override { return offset_ < size_ ? size_ - offset_ : 0; }
    Result<std::size_t> read_into(char* out, std::size_t count) override;
    // Blocks kept: the CRC is compared at once. Blocks not kept: the chunk is stepped over
    // without waiting for the threads, and its CRC compared once they have checked it.
    Result<std::uint32_t> pass_chunk(const ChunkHeader& chunk, const Write* write) override;
    Result<void> settle() override { return compare_pending(true); }
    Result<void> copy_rest(const Write& write) override;

private:
    // A chunk's type and data (what its CRC covers) within one block, with their CRC from zero.
    struct Part {
        std::uint64_t chunk;  // offset of the chunk's header
        std::uint64_t begin;
        std::uint32_t length;
        std::uint32_t crc;
    };
    // A chunk header (8 bytes) or a stored CRC (4) seen in a block that was let go of, or a
    // header read from the file with the CRC before it.
    struct Snippet {
        std::uint64_t offset;
        std::uint32_t size;
        char bytes[8];
    };
    // A chunk stepped over, its CRC still to compare.
    struct Pending {
        ChunkHeader chunk;
        std::uint32_t stored;
    };
    struct Block {
        PageBuffer bytes;  // when the bytes are kept
        std::size_t size = 0;   // bytes read, the start of the next block's first header included
        int error_number = 0;   // pread failed
        std::atomic<bool> ready{false};
        std::vector<Part> parts;
        std::vector<Snippet> snippets;  // when the bytes are not kept
    };
    // Where the walk over chunk lengths stands between blocks.
    struct Walk {
        std::uint64_t header = 8;  // the first chunk follows the signature
        std::uint32_t length = 0;
        bool parsed = false;       // `length` read from the header at `header`
        bool ended = false;        // no more headers in the bytes read
    };

    Block& slot(std::uint64_t block) { return slots_[block % slot_count_]; }
    void work();
    void produce(std::uint64_t block, char* bytes);
    void walk_block(std::uint64_t block, Block& b, const char* bytes, Walk& walk) const;
    Result<std::size_t> read_from_file(char* out, std::size_t count);
    Result<Block*> acquire(std::uint64_t block);
    Result<void> absorb_next();
    Result<void> take_walked(std::uint64_t block);
    Result<std::uint32_t> step_over_chunk(const ChunkHeader& chunk, const Write* write);
    Result<std::optional<std::uint32_t>> chunk_crc(const ChunkHeader& chunk, bool wait);
    Result<void> compare_pending(bool wait);
    Result<std::uint32_t> combine_parts(std::uint64_t chunk, std::uint32_t length, const Write* write);
    Result<std::uint32_t> read_stored_crc();
    void release_before(std::uint64_t offset);
    // Waits until `done()`; every change another thread waits on is published by changed().
    template <class Done>
    void await(Done done);
    void changed();

    const InputFile& file_;
    const std::size_t block_size_;
    const std::uint64_t size_;
    const std::uint64_t block_count_;
    const bool keep_bytes_;
    const bool spin_;

    std::size_t slot_count_ = 0;
    std::unique_ptr<Block[]> slots_;
    std::atomic<std::uint64_t> next_to_claim_{0};
    std::atomic<std::uint64_t> walked_{0};      // blocks whose chunk positions are known
    Walk walk_;                                 // after them; the thread walking block walked_ owns it
    std::atomic<std::uint64_t> first_held_{0};  // the oldest block whose buffer the reading thread keeps
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint32_t> epoch_{0};       // counts changes, for threads that sleep on them
    std::vector<std::thread> threads_;

    // The reading thread's own.
    std::uint64_t offset_ = 0;
    std::uint64_t absorbed_ = 0;  // blocks whose parts moved to parts_
    std::uint64_t noted_ = 0;     // blocks whose snippets moved to snippets_ (never fewer than absorbed_)
    bool ended_short_ = false;    // a block held less than the size seen at open promised
    std::deque<Part> parts_;
    std::deque<Snippet> snippets_;  // in file order
    std::deque<Pending> pending_;   // in file order
    PageBuffer own_bytes_;  // for producing blocks without threads, when they are not kept
};

}  // namespace pelloran::png
