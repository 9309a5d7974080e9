#include "png/parallel_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "png/crc.h"
#include "png/format.h"

namespace pelloran::png {

namespace {

// Each block is read with the start of the next one, so that a chunk length lying across
// the boundary is read from one buffer.
constexpr std::size_t overlap = 8;

}  // namespace

ParallelChunkReader::ParallelChunkReader(const InputFile& file, Shape shape)
    : file_(file),
      block_size_(std::max<std::size_t>(shape.block_size, 64)),
      size_(static_cast<std::uint64_t>(std::max<off_t>(file.status().st_size, 0))),
      block_count_((size_ + block_size_ - 1) / block_size_) {
    // A file of one block gains nothing from another thread.
    const unsigned threads = block_count_ > 1 ? shape.threads : 0;
    slots_.resize(std::max(threads, 1u) + 2);
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: those made do the work, or this one alone.
    }
}

ParallelChunkReader::~ParallelChunkReader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ParallelChunkReader::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] {
            return stopping_ || next_to_claim_ >= block_count_ || next_to_claim_ < first_held_ + slots_.size();
        });
        if (stopping_ || next_to_claim_ >= block_count_) return;
        produce(next_to_claim_++, lock);
    }
}

// Called with the lock held, on a claimed block whose slot is free; returns with it held.
void ParallelChunkReader::produce(std::uint64_t block, std::unique_lock<std::mutex>& lock) {
    Block& b = slot(block);
    if (!b.bytes) b.bytes = make_page_buffer(block_size_ + overlap);
    lock.unlock();

    const std::uint64_t begin = block * block_size_;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - begin, block_size_ + overlap));
    std::size_t got = 0;
    int error_number = 0;
    while (got < wanted) {
        const ssize_t n = ::pread(file_.descriptor(), b.bytes.get() + got, wanted - got,
                                  static_cast<off_t>(begin + got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;  // the file became shorter: shown when the reading thread gets here
        } else if (errno != EINTR) {
            error_number = errno;
            break;
        }
    }
    b.size = got;
    b.error_number = error_number;

    lock.lock();
    changed_.wait(lock, [&] { return stopping_ || walked_ == block; });
    if (stopping_) return;
    Walk walk = walk_;
    lock.unlock();
    walk_block(block, b, walk);
    lock.lock();
    walk_ = walk;
    ++walked_;
    lock.unlock();
    changed_.notify_all();

    for (Part& part : b.parts)
        part.crc = crc32(0, std::string_view(b.bytes.get() + (part.begin - begin), part.length));

    lock.lock();
    b.ready = true;
    changed_.notify_all();
}

// Lists the parts of the block that chunks' CRCs cover, following the chunk lengths on from
// where the previous block left `walk`. Bytes past the last chunk (after IEND) are walked as
// chunks too; the reading thread never asks for them.
void ParallelChunkReader::walk_block(std::uint64_t block, Block& b, Walk& walk) const {
    b.parts.clear();
    const std::uint64_t begin = block * block_size_;
    const std::uint64_t end = begin + std::min<std::uint64_t>(block_size_, b.size);
    while (!walk.ended) {
        if (!walk.parsed) {
            if (walk.header >= begin + block_size_) return;  // in a later block
            if (walk.header + 8 > begin + b.size) {
                walk.ended = true;
                return;
            }
            walk.length = read_u32(b.bytes.get() + (walk.header - begin));
            walk.parsed = true;
        }
        const std::uint64_t covered_begin = std::max(walk.header + 4, begin);
        const std::uint64_t covered_end = std::min(walk.header + 8 + walk.length, end);
        if (covered_begin < covered_end)
            b.parts.push_back({walk.header, covered_begin, static_cast<std::uint32_t>(covered_end - covered_begin), 0});
        if (walk.header + 8 + walk.length > begin + block_size_) return;  // goes on in the next block
        walk = Walk{walk.header + 12 + walk.length, 0, false, false};
    }
}

Result<void> ParallelChunkReader::absorb_next() {
    const std::uint64_t block = absorbed_;
    Block& b = slot(block);
    {
        std::unique_lock lock(mutex_);
        if (threads_.empty()) {
            while (!b.ready) produce(next_to_claim_++, lock);
        } else {
            changed_.wait(lock, [&] { return b.ready; });
        }
    }
    const std::uint64_t begin = absorbed_++ * block_size_;
    if (b.size < std::min<std::uint64_t>(size_ - begin, block_size_ + overlap)) ended_short_ = true;
    if (b.error_number != 0)
        return Error{ErrorCode::ReadFailed, file_.path() + ": " + std::strerror(b.error_number)};
    parts_.insert(parts_.end(), b.parts.begin(), b.parts.end());
    return {};
}

Result<ParallelChunkReader::Block*> ParallelChunkReader::acquire(std::uint64_t block) {
    while (absorbed_ <= block) {
        if (auto absorbed = absorb_next(); !absorbed) return absorbed.error();
    }
    return &slot(block);
}

void ParallelChunkReader::release_before(std::uint64_t offset) {
    // Parts that end well before the offset belong to chunks read whole (text, IHDR).
    while (!parts_.empty() && parts_.front().begin + parts_.front().length + 8 <= offset) parts_.pop_front();
    // Only this thread moves first_held_: the lock is needed only to release.
    const auto releasable = [&] { return first_held_ < absorbed_ && (first_held_ + 1) * block_size_ <= offset; };
    if (!releasable()) return;
    bool released = false;
    {
        std::lock_guard lock(mutex_);
        while (releasable()) {
            Block& b = slot(first_held_);
            b.ready = false;
            b.parts.clear();
            ++first_held_;
            released = true;
        }
    }
    if (released) changed_.notify_all();
}

Result<std::size_t> ParallelChunkReader::read_into(char* out, std::size_t count) {
    release_before(offset_);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining()));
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

Result<ParallelChunkReader::Checked> ParallelChunkReader::step_over_chunk(std::uint32_t length, const Write* write) {
    const std::uint64_t chunk = offset_ - 8;
    const std::uint64_t data_end = offset_ + length;
    std::uint64_t covered = chunk + 4;
    std::uint32_t crc = 0;
    while (covered < data_end) {
        while (!parts_.empty() && parts_.front().chunk < chunk) parts_.pop_front();
        if (parts_.empty()) {
            // The walk found no more of this chunk: the file ended short of it.
            if (absorbed_ >= block_count_ || ended_short_)
                return file_.unreadable_at(std::max(covered, offset_));
            if (auto absorbed = absorb_next(); !absorbed) return absorbed.error();
            continue;
        }
        const Part part = parts_.front();
        if (part.chunk != chunk || part.begin != covered) return file_.unreadable_at(std::max(covered, offset_));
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
    char stored[4];
    auto got = read_into(stored, sizeof stored);
    if (!got) return got.error();
    if (got.value() != sizeof stored) return file_.unreadable_at(offset_);
    return Checked{crc, read_u32(stored)};
}

}  // namespace pelloran::png
