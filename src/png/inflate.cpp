#include "png/inflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

#include "base/written_string.h"

namespace pelloran::png {

namespace {

// Below this an inflated text is copied to its own size, so that many small texts do not
// each keep a guess sixteen times their stream; above it the space comes straight from the
// system, where pages never written cost no memory.
constexpr std::size_t small_text = 128 * 1024;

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
            result = libdeflate_zlib_decompress_ex(decompressor_, compressed.data(), compressed.size(), space, capacity,
                                                   &consumed, &produced);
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
