#include "png/parallel_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "base/io.h"
#include "png/crc.h"
#include "png/format.h"

namespace pelloran::png {

namespace {

// Each block is read with the start of the next one, so that a chunk length lying across
// the boundary is read from one buffer.
constexpr std::size_t overlap = 8;

// A chunk whose data runs on this many blocks past the one where the walk finds it has the
// rest of its data checked straight from one mapping of the file, each byte touched once: a
// list of a 55 MB image of one IDAT took 7.2 ms against 7.9 on 2 CPUs (11.1 against 12.4 ms
// of CPU time), 6.3 against 6.6-7.4 on 4. Shorter chunks are read into the threads' buffers:
// for a file of 8 KiB chunks, mapping the whole file took 21.7 ms against 14.4 on 2 CPUs, and
// mapping and unmapping each block was slower still (19.3-23.1 ms), the unmaps stopping the
// other threads' CPUs to flush their TLBs.
constexpr std::uint64_t long_run_blocks = 16;
// The mapped pages are let go of in steps of this much (a multiple of the kernel's 2 MiB
// large folios, so none is split) once the threads are a lag past a step: a list of that
// image peaked at 19 MB instead of 60 (7 MB reading through buffers), and took no longer.
constexpr std::uint64_t release_step = std::uint64_t{8} << 20;
constexpr std::uint64_t release_lag = std::uint64_t{2} << 20;

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

}  // namespace

ParallelChunkReader::ParallelChunkReader(const InputFile& file, Shape shape)
    : file_(file),
      block_size_(std::max<std::size_t>(shape.block_size, 64)),
      size_(static_cast<std::uint64_t>(std::max<off_t>(file.status().st_size, 0))),
      block_count_((size_ + block_size_ - 1) / block_size_),
      keep_bytes_(shape.keep_bytes),
      spin_(shape.spin),
      sigbus_handler_(shape.mapped && !shape.keep_bytes ? SigbusHandlerScope::install() : nullptr) {
    // A file of one block gains nothing from another thread.
    const unsigned threads = block_count_ > 1 ? shape.threads : 0;
    // Kept blocks hold their bytes: a few beyond one per thread. Blocks let go of hold only
    // their chunks' notes.
    slot_count_ = keep_bytes_ ? std::max(threads, 1u) + 2
                              : std::max<std::size_t>(std::max(threads, 1u) + 2, shape.read_ahead / block_size_);
    slots_ = std::make_unique<Block[]>(slot_count_);
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: those made do the work, or this one alone.
    }
}

ParallelChunkReader::~ParallelChunkReader() {
    stopping_.store(true, std::memory_order_release);
    changed();
    for (std::thread& thread : threads_) thread.join();
    if (run_base_) ::munmap(run_base_, run_length_);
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
    for (;;) {
        const std::uint64_t block = next_to_claim_.fetch_add(1, std::memory_order_relaxed);
        if (block >= block_count_) return;
        // The slot is free once the reading thread has let go of the block that held it before.
        await([&] {
            return stopping_.load(std::memory_order_acquire) ||
                   block < first_held_.load(std::memory_order_acquire) + slot_count_;
        });
        if (stopping_.load(std::memory_order_acquire)) return;
        produce(block, bytes);
    }
}

// Reads, walks and checks a claimed block whose slot is free, into the slot's buffer or,
// when blocks are not kept, straight from a mapping or into `own`.
void ParallelChunkReader::produce(std::uint64_t block, PageBuffer& own) {
    Block& b = slot(block);
    const std::uint64_t begin = block * block_size_;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - begin, block_size_ + overlap));
    // Published once, before any block inside it is claimed.
    const char* run = run_bytes_.load(std::memory_order_acquire);
    const bool mapped = run && begin >= run_from_ && begin + wanted <= run_to_;
    const char* bytes = mapped ? run + (begin - run_from_) : nullptr;
    if (mapped) {
        // Pages past the end of a file cut short meanwhile raise SIGBUS: the block then
        // ends where the guard caught it.
        b.size = wanted;
        b.error_number = 0;
    } else {
        PageBuffer& buffer = keep_bytes_ ? b.bytes : own;
        if (!buffer) buffer = make_page_buffer(block_size_ + overlap);
        // Short when the file became shorter: shown when the reading thread gets here.
        const IoDone read = pread_fully(file_.descriptor(), buffer.get(), wanted, begin);
        b.size = read.bytes;
        b.error_number = read.error;
        bytes = buffer.get();
    }

    await([&] {
        return stopping_.load(std::memory_order_acquire) || walked_.load(std::memory_order_acquire) == block;
    });
    if (stopping_.load(std::memory_order_acquire)) return;
    walk_block(block, b, bytes, mapped, walk_);
    if (walk_.parsed && !walk_.ended && !run_base_) map_long_run(begin + block_size_, walk_.header + 8 + walk_.length);
    walked_.store(block + 1, std::memory_order_release);
    changed();

    for (std::size_t i = 0; i < b.parts.size(); ++i) {
        Part& part = b.parts[i];
        const char* from = bytes + (part.begin - begin);
        if (!mapped) {
            part.crc = crc32(0, std::string_view(from, part.length));
        } else if (part.crc = 0; !guarded_crc(&part.crc, from, part.length)) {
            // The file ends within this part: the chunk's CRC cannot be had.
            b.size = std::min<std::size_t>(b.size, static_cast<std::size_t>(part.begin - begin));
            b.parts.resize(i);
            break;
        }
    }
    if (mapped) release_run(begin + block_size_);

    b.ready.store(true, std::memory_order_release);
    changed();
}

// Maps the data of the chunk the walk is in, from `from` to its end `to`, where it is long:
// the first such chunk only. Called by the thread that owns the walk.
void ParallelChunkReader::map_long_run(std::uint64_t from, std::uint64_t to) {
    if (!sigbus_handler_ || to < from + long_run_blocks * block_size_ || to > size_) return;
    static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = from - from % page;
    const std::size_t length = static_cast<std::size_t>(to - start);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file_.descriptor(), static_cast<off_t>(start));
    if (map == MAP_FAILED) {
        sigbus_handler_.reset();  // the threads read as before
        return;
    }
    run_base_ = static_cast<char*>(map);
    run_start_ = start;
    run_length_ = length;
    run_from_ = from;
    run_to_ = to;
    run_bytes_.store(run_base_ + (from - start), std::memory_order_release);
}

// Lets go of the mapped pages of the long chunk's last whole step once a block ends a lag
// past it, `offset`: a thread still reading there would only fault them in again.
void ParallelChunkReader::release_run(std::uint64_t offset) const {
    if (offset < release_lag) return;
    const std::uint64_t behind = offset - release_lag;
    const std::uint64_t boundary = behind - behind % release_step;
    if (behind - boundary >= block_size_ || boundary < release_step) return;
    const std::uint64_t from = std::max(boundary - release_step, run_start_);
    if (boundary > from) ::madvise(run_base_ + (from - run_start_), static_cast<std::size_t>(boundary - from), MADV_DONTNEED);
}

// Lists the parts of the block that chunks' CRCs cover, following the chunk lengths on from
// where the previous block left `walk`. Bytes past the last chunk (after IEND) are walked as
// chunks too; the reading thread never asks for them.
void ParallelChunkReader::walk_block(std::uint64_t block, Block& b, const char* bytes, bool mapped, Walk& walk) const {
    b.parts.clear();
    b.snippets.clear();
    const std::uint64_t begin = block * block_size_;
    // False where a mapped page past the end of a file cut short was caught: the block ends there.
    const auto peek = [&](char* out, std::uint64_t at, std::size_t size) {
        if (!mapped) {
            std::memcpy(out, bytes + (at - begin), size);
            return true;
        }
        if (guarded_copy(out, bytes + (at - begin), size)) return true;
        b.size = static_cast<std::size_t>(at - begin);
        walk.ended = true;
        return false;
    };
    const auto note = [&](std::uint64_t at, std::uint32_t size) {
        if (keep_bytes_) return true;
        Snippet snippet{at, size, {}};
        if (!peek(snippet.bytes, at, size)) return false;
        b.snippets.push_back(snippet);
        return true;
    };
    const std::uint64_t end = begin + std::min<std::uint64_t>(block_size_, b.size);
    while (!walk.ended) {
        if (!walk.parsed) {
            if (walk.header >= begin + block_size_) return;  // in a later block
            if (walk.header + 8 > begin + b.size) {
                walk.ended = true;
                return;
            }
            char header[8];
            if (!peek(header, walk.header, sizeof header)) return;
            walk.length = read_u32(header);
            walk.parsed = true;
            if (!note(walk.header, 8)) return;
        }
        const std::uint64_t covered_begin = std::max(walk.header + 4, begin);
        const std::uint64_t covered_end = std::min(walk.header + 8 + walk.length, end);
        if (covered_begin < covered_end)
            b.parts.push_back({walk.header, covered_begin, static_cast<std::uint32_t>(covered_end - covered_begin), 0});
        if (walk.header + 8 + walk.length > begin + block_size_) return;  // goes on in the next block
        // The stored CRC lies within the bytes read, the next block's start included.
        if (walk.header + 12 + walk.length <= begin + b.size && !note(walk.header + 8 + walk.length, 4)) return;
        walk = Walk{walk.header + 12 + walk.length, 0, false, false};
    }
}

Result<void> ParallelChunkReader::absorb_next() {
    const std::uint64_t block = absorbed_;
    Block& b = slot(block);
    if (threads_.empty()) {
        while (!b.ready.load(std::memory_order_relaxed))
            produce(next_to_claim_.fetch_add(1, std::memory_order_relaxed), own_bytes_);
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
// lies in once the threads have walked it, anything longer (text, IHDR) and anything they
// have not reached straight from the file. Nothing waits for them: at the start their first
// blocks took 1.5 ms, the time of the fresh pages of their buffers, and a failure they meet
// shows where the CRC of a chunk it touches is asked for.
Result<std::size_t> ParallelChunkReader::read_from_file(char* out, std::size_t count) {
    if (count == 0) return std::size_t{0};
    if (auto taken = take_walked(offset_ / block_size_); !taken) return taken.error();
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
