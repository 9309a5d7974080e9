#include "png/parallel_check.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/io.h"
#include "png/crc.h"
#include "png/format.h"

namespace pelloran::png {

namespace {

// Each block is read with the start of the next one, so that a chunk length lying across
// the boundary is read from one buffer.
constexpr std::size_t overlap = 8;

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

// Keeps the i-th thread to the i-th CPU the process may use, in turn; where that cannot be
// done the system places them.
void keep_apart(std::vector<std::thread>& threads) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    if (cpus.size() < 2) return;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpus[i % cpus.size()], &one);
        (void)pthread_setaffinity_np(threads[i].native_handle(), sizeof one, &one);
    }
}

}  // namespace

ParallelChunkReader::ParallelChunkReader(const InputFile& file, Shape shape)
    : file_(file),
      block_size_(std::max<std::size_t>(shape.block_size, 64)),
      size_(static_cast<std::uint64_t>(std::max<off_t>(file.status().st_size, 0))),
      block_count_((size_ + block_size_ - 1) / block_size_),
      keep_bytes_(shape.keep_bytes),
      spin_(shape.spin) {
    // A file of one block gains nothing from another thread.
    const unsigned threads = block_count_ > 1 ? shape.threads : 0;
    // Kept blocks hold their bytes: a few beyond one per thread. Blocks let go of hold only
    // their chunks' notes.
    slot_count_ = keep_bytes_ ? std::max(threads, 1u) + 2
                              : std::max<std::size_t>(std::max(threads, 1u) + 2, shape.read_ahead / block_size_);
    slots_ = std::make_unique<Block[]>(slot_count_);
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
        if (shape.keep_apart) keep_apart(threads_);
    } catch (const std::system_error&) {
        // No more threads to be had: those made do the work, or this one alone.
    }
}

ParallelChunkReader::~ParallelChunkReader() {
    stopping_.store(true, std::memory_order_release);
    changed();
    for (std::thread& thread : threads_) thread.join();
}

// The threads hand blocks on every 50-250 us, mostly to a thread already waiting: a futex
// sleep and wake-up each time cost a list of a 55 MB image 4-7 ms on 15 CPUs, so there a
// waiter spins a while before it sleeps. Where no CPU is free, spinning only delays the
// thread it waits for.
template <class Done>
void ParallelChunkReader::await(Done done) {
    const unsigned spins = spin_ ? 4096 : 0;
    for (unsigned round = 0;; ++round) {
        const std::uint32_t seen = epoch_.load(std::memory_order_acquire);
        if (done()) return;
        if (round < spins) {
            spin_pause();
            continue;
        }
        epoch_.wait(seen, std::memory_order_acquire);
    }
}

void ParallelChunkReader::changed() {
    epoch_.fetch_add(1, std::memory_order_acq_rel);
    epoch_.notify_all();
}

void ParallelChunkReader::work() {
    // A new thread starts on its maker's CPU and runs first: giving way at once let the
    // reading thread start all four in 0.25-0.4 ms in 17 runs of 20, against 8 of 20 without
    // (up to 5 ms lost, until the scheduler moved one of them).
    std::this_thread::yield();
    PageBuffer bytes;  // this thread's own, when blocks are not kept
    if (!keep_bytes_) bytes = make_page_buffer(block_size_ + overlap);
    for (;;) {
        const std::uint64_t block = next_to_claim_.fetch_add(1, std::memory_order_relaxed);
        if (block >= block_count_) return;
        // The slot is free once the reading thread has let go of the block that held it before.
        await([&] {
            return stopping_.load(std::memory_order_acquire) ||
                   block < first_held_.load(std::memory_order_acquire) + slot_count_;
        });
        if (stopping_.load(std::memory_order_acquire)) return;
        produce(block, bytes.get());
    }
}

// Reads, walks and checks a claimed block whose slot is free, into the slot's buffer or,
// when blocks are not kept, into `bytes`.
void ParallelChunkReader::produce(std::uint64_t block, char* bytes) {
    Block& b = slot(block);
    if (keep_bytes_) {
        if (!b.bytes) b.bytes = make_page_buffer(block_size_ + overlap);
        bytes = b.bytes.get();
    }

    const std::uint64_t begin = block * block_size_;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - begin, block_size_ + overlap));
    // Short when the file became shorter: shown when the reading thread gets here.
    const IoDone read = pread_fully(file_.descriptor(), bytes, wanted, begin);
    b.size = read.bytes;
    b.error_number = read.error;

    await([&] {
        return stopping_.load(std::memory_order_acquire) || walked_.load(std::memory_order_acquire) == block;
    });
    if (stopping_.load(std::memory_order_acquire)) return;
    walk_block(block, b, bytes, walk_);
    walked_.store(block + 1, std::memory_order_release);
    changed();

    for (Part& part : b.parts)
        part.crc = crc32(0, std::string_view(bytes + (part.begin - begin), part.length));

    b.ready.store(true, std::memory_order_release);
    changed();
}

// Lists the parts of the block that chunks' CRCs cover, following the chunk lengths on from
// where the previous block left `walk`. Bytes past the last chunk (after IEND) are walked as
// chunks too; the reading thread never asks for them.
void ParallelChunkReader::walk_block(std::uint64_t block, Block& b, const char* bytes, Walk& walk) const {
    b.parts.clear();
    b.snippets.clear();
    const auto note = [&](std::uint64_t at, std::uint32_t size) {
        if (keep_bytes_) return;
        Snippet snippet{at, size, {}};
        std::memcpy(snippet.bytes, bytes + (at - block * block_size_), size);
        b.snippets.push_back(snippet);
    };
    const std::uint64_t begin = block * block_size_;
    const std::uint64_t end = begin + std::min<std::uint64_t>(block_size_, b.size);
    while (!walk.ended) {
        if (!walk.parsed) {
            if (walk.header >= begin + block_size_) return;  // in a later block
            if (walk.header + 8 > begin + b.size) {
                walk.ended = true;
                return;
            }
            walk.length = read_u32(bytes + (walk.header - begin));
            walk.parsed = true;
            note(walk.header, 8);
        }
        const std::uint64_t covered_begin = std::max(walk.header + 4, begin);
        const std::uint64_t covered_end = std::min(walk.header + 8 + walk.length, end);
        if (covered_begin < covered_end)
            b.parts.push_back({walk.header, covered_begin, static_cast<std::uint32_t>(covered_end - covered_begin), 0});
        if (walk.header + 8 + walk.length > begin + block_size_) return;  // goes on in the next block
        // The stored CRC lies within the bytes read, the next block's start included.
        if (walk.header + 12 + walk.length <= begin + b.size) note(walk.header + 8 + walk.length, 4);
        walk = Walk{walk.header + 12 + walk.length, 0, false, false};
    }
}

Result<void> ParallelChunkReader::absorb_next() {
    const std::uint64_t block = absorbed_;
    Block& b = slot(block);
    if (threads_.empty()) {
        if (!keep_bytes_ && !own_bytes_) own_bytes_ = make_page_buffer(block_size_ + overlap);
        while (!b.ready.load(std::memory_order_relaxed))
            produce(next_to_claim_.fetch_add(1, std::memory_order_relaxed), own_bytes_.get());
    } else {
        await([&] { return b.ready.load(std::memory_order_acquire); });
    }
    const std::uint64_t begin = absorbed_++ * block_size_;
    if (b.size < std::min<std::uint64_t>(size_ - begin, block_size_ + overlap)) ended_short_ = true;
    if (b.error_number != 0)
        return Error{ErrorCode::ReadFailed, file_.path() + ": " + std::strerror(b.error_number)};
    parts_.insert(parts_.end(), b.parts.begin(), b.parts.end());
    if (!keep_bytes_) {
        if (noted_ == block) {
            snippets_.insert(snippets_.end(), b.snippets.begin(), b.snippets.end());
            noted_ = block + 1;
        }
        b.parts.clear();
        b.snippets.clear();
        b.ready.store(false, std::memory_order_relaxed);
        first_held_.store(absorbed_, std::memory_order_release);
        changed();
    }
    return {};
}

Result<ParallelChunkReader::Block*> ParallelChunkReader::acquire(std::uint64_t block) {
    while (absorbed_ <= block) {
        if (auto absorbed = absorb_next(); !absorbed) return absorbed.error();
    }
    return &slot(block);
}

// Moves on the notes of the blocks up to `block` that the threads have walked, and the
// parts of those they have checked, waiting for none.
Result<void> ParallelChunkReader::take_walked(std::uint64_t block) {
    const std::uint64_t walked = walked_.load(std::memory_order_acquire);
    for (; noted_ <= block && noted_ < walked; ++noted_) {
        const Block& b = slot(noted_);  // its notes stay as they are until it is absorbed
        snippets_.insert(snippets_.end(), b.snippets.begin(), b.snippets.end());
    }
    while (absorbed_ < noted_ && slot(absorbed_).ready.load(std::memory_order_acquire)) {
        if (auto absorbed = absorb_next(); !absorbed) return absorbed.error();
    }
    return {};
}

void ParallelChunkReader::release_before(std::uint64_t offset) {
    // Blocks not kept go when absorbed, their parts as chunk_crc passes them: the reading
    // thread is then ahead of chunks whose CRC is still to come.
    if (!keep_bytes_) return;
    // Parts that end well before the offset belong to chunks read whole (text, IHDR).
    while (!parts_.empty() && parts_.front().begin + parts_.front().length + 8 <= offset) parts_.pop_front();
    // Only this thread moves first_held_.
    std::uint64_t held = first_held_.load(std::memory_order_relaxed);
    const std::uint64_t first = held;
    while (held < absorbed_ && (held + 1) * block_size_ <= offset) {
        Block& b = slot(held++);
        b.ready.store(false, std::memory_order_relaxed);
        b.parts.clear();
    }
    if (held == first) return;
    first_held_.store(held, std::memory_order_release);
    changed();
}

Result<std::size_t> ParallelChunkReader::read_into(char* out, std::size_t count) {
    release_before(offset_);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining()));
    if (!keep_bytes_) return read_from_file(out, wanted);
    std::size_t copied = 0;
    while (copied < wanted) {
        const std::uint64_t block = offset_ / block_size_;
        auto held = acquire(block);
        if (!held) return held.error();
        const Block& b = *held.value();
        const std::uint64_t begin = block * block_size_;
        const std::uint64_t end = begin + std::min<std::uint64_t>(block_size_, b.size);
        if (offset_ >= end) return file_.unreadable_at(offset_);
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(wanted - copied, end - offset_));
        std::memcpy(out + copied, b.bytes.get() + (offset_ - begin), take);
        copied += take;
        offset_ += take;
        release_before(offset_);
    }
    return copied;
}

// A read when blocks are not kept: a header or a stored CRC from the notes of the block it
// lies in, anything longer (text, IHDR) straight from the file. Where the threads are
// walking the blocks just ahead, the reading thread waits for their notes rather than read
// each header itself: a read a chunk took a list of a 55 MB image of 8 KiB IDAT chunks to
// 13.4-14.3 ms on 2 CPUs, the notes to 9-10 ms. Before their first block (1.5 ms, the time
// of the fresh pages of their buffers) and past a long chunk far ahead of them, it reads
// the header itself, so that the text after a large IDAT is decoded while they check it.
// A failure they meet shows where the CRC of a chunk it touches is asked for.
Result<std::size_t> ParallelChunkReader::read_from_file(char* out, std::size_t count) {
    if (count == 0) return std::size_t{0};
    const std::uint64_t last = std::min(block_count_ - 1, (offset_ + count) / block_size_);
    const std::uint64_t walking = walked_.load(std::memory_order_acquire);
    const bool wait = count <= 8 && !threads_.empty() && walking > 0 && last < walking + threads_.size();
    for (;;) {
        // Loaded before the notes are taken, so that a walk that ends meanwhile still wakes it.
        const std::uint64_t walked = walked_.load(std::memory_order_acquire);
        if (auto taken = take_walked(last); !taken) return taken.error();
        if (!wait || noted_ > last) break;
        // A block checked meanwhile is absorbed too: the threads may be waiting for its slot.
        await([&] {
            return walked_.load(std::memory_order_acquire) != walked ||
                   (absorbed_ < noted_ && slot(absorbed_).ready.load(std::memory_order_acquire));
        });
    }
    while (!snippets_.empty() && snippets_.front().offset < offset_) snippets_.pop_front();
    if (!snippets_.empty() && snippets_.front().offset == offset_ && snippets_.front().size >= count) {
        std::memcpy(out, snippets_.front().bytes, count);
        snippets_.pop_front();
        offset_ += count;
        return count;
    }
    // A stored CRC read from the file brings the next chunk's header with it: one read a
    // chunk, not two, where the reading thread is ahead of the threads (a list of an image of
    // 841 IDAT chunks with its text at the end: 12.3-13.9 ms against 15.1-15.2).
    char crc_and_header[12];
    const bool with_header = count == 4 && size_ - offset_ >= sizeof crc_and_header;
    char* into = with_header ? crc_and_header : out;
    const IoDone read = pread_fully(file_.descriptor(), into, with_header ? sizeof crc_and_header : count, offset_);
    if (read.error != 0) return Error{ErrorCode::ReadFailed, file_.path() + ": " + std::strerror(read.error)};
    const std::size_t got = std::min(read.bytes, count);
    if (with_header) {
        std::memcpy(out, crc_and_header, got);
        // Ahead of every note left: those before it went above.
        if (read.bytes == sizeof crc_and_header) {
            Snippet header{offset_ + 4, 8, {}};
            std::memcpy(header.bytes, crc_and_header + 4, 8);
            snippets_.push_front(header);
        }
    }
    offset_ += got;
    if (got < count) return file_.unreadable_at(offset_);  // shorter than the size seen at open
    return count;
}

// The CRC of the chunk whose header is at `chunk`, joined from the parts the threads
// computed, absorbing blocks as it needs them; each part's bytes go to `write` when one is
// given.
Result<std::uint32_t> ParallelChunkReader::combine_parts(std::uint64_t chunk, std::uint32_t length, const Write* write) {
    const std::uint64_t data_end = chunk + 8 + std::uint64_t{length};
    std::uint64_t covered = chunk + 4;
    std::uint32_t crc = 0;
    while (covered < data_end) {
        while (!parts_.empty() && parts_.front().chunk < chunk) parts_.pop_front();
        if (parts_.empty()) {
            // The walk found no more of this chunk: the file ended short of it.
            if (absorbed_ >= block_count_ || ended_short_) return file_.unreadable_at(std::max(covered, chunk + 8));
            if (auto absorbed = absorb_next(); !absorbed) return absorbed.error();
            continue;
        }
        const Part part = parts_.front();
        if (part.chunk != chunk || part.begin != covered) return file_.unreadable_at(std::max(covered, chunk + 8));
        parts_.pop_front();
        if (write && part.begin + part.length > offset_) {
            // The type bytes went with the header; the part's block is still held.
            const std::uint64_t from = std::max(part.begin, offset_);
            const std::uint64_t block = from / block_size_;
            const char* bytes = slot(block).bytes.get() + (from - block * block_size_);
            auto written = (*write)({bytes, static_cast<std::size_t>(part.begin + part.length - from)});
            if (!written) return written.error();
        }
        crc = covered == chunk + 4 ? part.crc : crc32_combine(crc, part.crc, part.length);
        covered += part.length;
        offset_ = std::max(offset_, covered);
        release_before(offset_);
    }
    return crc;
}

// The CRC a chunk ends with, read where the walk stands: just past the chunk's data.
Result<std::uint32_t> ParallelChunkReader::read_stored_crc() {
    char stored[4];
    auto got = read_into(stored, sizeof stored);
    if (!got) return got.error();
    if (got.value() != sizeof stored) return file_.unreadable_at(offset_);
    return read_u32(stored);
}

// Blocks kept: the chunk's data goes to `write` from them; gives its CRC, the stored one checked.
Result<std::uint32_t> ParallelChunkReader::step_over_chunk(const ChunkHeader& chunk, const Write* write) {
    auto crc = combine_parts(chunk.offset, chunk.length, write);
    if (!crc) return crc.error();
    auto stored = read_stored_crc();
    if (!stored) return stored.error();
    if (stored.value() != crc.value()) return Error{ErrorCode::BadCrc, chunk_place(chunk, file_.path())};
    return crc;
}

Result<std::uint32_t> ParallelChunkReader::pass_chunk(const ChunkHeader& chunk, const Write* write) {
    if (write) {
        if (auto written = (*write)({chunk.bytes, sizeof chunk.bytes}); !written) return written.error();
    }
    if (keep_bytes_) {
        auto crc = step_over_chunk(chunk, write);
        if (!crc) return crc.error();
        if (write) {
            char stored[4];
            for (int i = 0; i < 4; ++i) stored[i] = static_cast<char>(crc.value() >> (24 - 8 * i));
            if (auto written = (*write)({stored, sizeof stored}); !written) return written.error();
        }
        return crc;
    }
    // Reading text, the CRC is compared once the threads have checked the chunk, so that
    // the text after a large IDAT is decoded meanwhile: a list of a 55 MB image of one
    // IDAT took 12.7 ms waiting for them first.
    offset_ += chunk.length;
    auto stored = read_stored_crc();
    if (!stored) return stored.error();
    pending_.push_back({chunk, stored.value()});
    if (auto compared = compare_pending(false); !compared) return compared.error();
    return stored;
}

// The CRC of a chunk stepped over with its blocks not kept, once the threads have checked
// all of it; nothing yet when `wait` is false and they have not. Asked for in file order.
Result<std::optional<std::uint32_t>> ParallelChunkReader::chunk_crc(const ChunkHeader& chunk, bool wait) {
    using Crc = std::optional<std::uint32_t>;
    if (!wait) {
        // Every block that holds part of the chunk's type and data must have been checked;
        // none beyond the slots the threads may fill ahead of the reading thread can be.
        const std::uint64_t last = std::min(block_count_, (chunk.offset + 7 + std::uint64_t{chunk.length}) / block_size_ + 1);
        if (last > absorbed_ + slot_count_) return Crc();
        for (std::uint64_t block = absorbed_; block < last; ++block)
            if (!slot(block).ready.load(std::memory_order_acquire)) return Crc();
    }
    auto crc = combine_parts(chunk.offset, chunk.length, nullptr);
    if (!crc) return crc.error();
    return Crc(crc.value());
}

// Compares the CRCs of the chunks stepped over that the threads have checked, or of all
// of them when `wait`.
Result<void> ParallelChunkReader::compare_pending(bool wait) {
    while (!pending_.empty()) {
        const Pending next = pending_.front();
        auto crc = chunk_crc(next.chunk, wait);
        if (crc && !crc.value()) return {};
        if (!crc || *crc.value() != next.stored) {
            pending_.clear();  // the walk ends at the failure: nothing is asked for again
            return crc ? Error{ErrorCode::BadCrc, chunk_place(next.chunk, file_.path())} : crc.error();
        }
        pending_.pop_front();
    }
    return {};
}

Result<void> ParallelChunkReader::copy_rest(const Write& write) {
    PageBuffer buffer = make_page_buffer(block_size_);
    for (;;) {
        auto got = read_into(buffer.get(), block_size_);
        if (!got) return got.error();
        if (got.value() == 0) break;
        if (auto written = write({buffer.get(), got.value()}); !written) return written;
    }
    // The threads read up to the size seen at open; what was appended since follows.
    for (std::uint64_t at = size_;;) {
        const IoDone read = pread_fully(file_.descriptor(), buffer.get(), block_size_, at);
        if (read.error != 0) return Error{ErrorCode::ReadFailed, file_.path() + ": " + std::strerror(read.error)};
        if (read.bytes == 0) return {};
        if (auto written = write({buffer.get(), read.bytes}); !written) return written;
        at += read.bytes;
    }
}

}  // namespace pelloran::png
