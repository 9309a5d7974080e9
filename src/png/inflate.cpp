#include "png/inflate.h"

#include <libdeflate.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <system_error>

#include "base/side_thread.h"
#include "base/tricks.h"
#include "base/usable_cpus.h"
#include "base/written_string.h"

namespace pelloran::png {

namespace {

// Below this an inflated text is copied to its own size, so that many small texts do not
// each keep a guess sixteen times their stream; above it the space comes straight from the
// system, where pages never written cost no memory.
constexpr std::size_t small_text = 128 * 1024;

// How far ahead of a large stream's inflating its output's pages are faulted in.
constexpr std::size_t prefault_from = 128 * 1024;  // compressed bytes
constexpr std::size_t prefault_ratio = 4;          // JSON, the usual large text, shrinks 4 to 11 fold
constexpr std::size_t most_prefaulted = 8 << 20;

// Faults in the first pages of an inflate's output on another thread while the stream
// inflates into them: a first write to a page costs about 3.7 us on the machine we measure
// on, 1.9 ms of the 4.5 a 2 MB JSON took to inflate (2.5-3.0 ms this way). The kernel only
// fills pages not yet there (MADV_POPULATE_WRITE), so the inflater's own writes are safe.
// It goes as far as the text likely reaches, and gives back at once what it did not; a
// kernel without MADV_POPULATE_WRITE (before 5.14) refuses it and nothing is lost.
class Prefault {
public:
    Prefault(char* space, std::size_t room, std::size_t compressed)
        : begin_(page_up(space)),
          end_(page_down(space + std::min({room, compressed * prefault_ratio, most_prefaulted}))) {
        // On one CPU the thread would only take turns with the inflate.
        if (compressed < prefault_from || end_ <= begin_ || usable_cpus() < 2 || !trick_on(Trick::prefault)) return;
        try {
            helper_.emplace([this] { ::madvise(begin_, static_cast<std::size_t>(end_ - begin_), MADV_POPULATE_WRITE); });
        } catch (const std::system_error&) {
            // No thread to be had: the inflater faults its pages in itself.
        }
    }
    Prefault(const Prefault&) = delete;
    Prefault& operator=(const Prefault&) = delete;
    // Once the stream is inflated to `end`: the pages past it go back.
    void finish(char* end) {
        if (!helper_) return;
        helper_.reset();  // joins it
        char* const unused = std::max(page_up(end), begin_);
        if (unused < end_) ::madvise(unused, static_cast<std::size_t>(end_ - unused), MADV_DONTNEED);
    }

private:
    static constexpr std::uintptr_t page = 4096;
    static char* page_up(char* at) {
        return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(at) + page - 1) & ~(page - 1));
    }
    static char* page_down(char* at) { return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) & ~(page - 1)); }

    char* const begin_;
    char* const end_;
    std::optional<SideThread> helper_;
};

}  // namespace

Inflater::Inflater() : decompressor_(libdeflate_alloc_decompressor()) {
    if (!decompressor_) throw std::bad_alloc();
}

Inflater::~Inflater() { libdeflate_free_decompressor(decompressor_); }

Inflater::Status Inflater::inflate(std::string_view compressed, std::size_t limit, std::string& out) {
    // libdeflate needs the whole output space up front: start from a generous guess (JSON,
    // the usual large text, shrinks 4 to 11 fold) and grow it. The stream is inflated
    // straight into `out`, whose space is not initialised, so a guess costs only the pages
    // the text fills. Inflating into a kept buffer and copying the text out at its size took
    // 5.1 ms of a fresh process for a 2 MB JSON, against 3.6 ms this way: a first write to
    // a page costs about 3.7 us here, so the copy's pages cost more than the copy itself.
    std::size_t capacity = std::min(limit, std::max<std::size_t>(compressed.size() * 16, 4096));
    for (;;) {
        libdeflate_result result = LIBDEFLATE_BAD_DATA;
        out = written_string(capacity, [&](char* space) {
            std::size_t produced = 0;
            std::size_t consumed = 0;
            Prefault prefault(space, capacity, compressed.size());
            result = libdeflate_zlib_decompress_ex(decompressor_, compressed.data(), compressed.size(), space, capacity,
                                                   &consumed, &produced);
            prefault.finish(space + (result == LIBDEFLATE_SUCCESS ? produced : 0));
            return result == LIBDEFLATE_SUCCESS ? produced : 0;
        });
        if (result == LIBDEFLATE_SUCCESS) {
            // A short text gives back what its guess held; a long one's untouched pages cost nothing.
            if (out.size() < small_text && out.capacity() > out.size() + out.size() / 8) out.shrink_to_fit();
            return Status::ok;
        }
        // Released before the next try: assigning an empty string would keep the space.
        std::string().swap(out);
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE) return Status::damaged;
        if (capacity == limit) return Status::too_large;
        // Each try inflates from the start: four times the space each time kept a 60 MB JSON
        // that shrank 170 fold to two wasted tries instead of four (83 MB inflated for nothing).
        capacity = capacity > limit / 4 ? limit : capacity * 4;
    }
}

}  // namespace pelloran::png
