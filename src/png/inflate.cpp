#include "png/inflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

namespace pelloran::png {

Inflater::Inflater() : decompressor_(libdeflate_alloc_decompressor()) {
    if (!decompressor_) throw std::bad_alloc();
}

Inflater::~Inflater() { libdeflate_free_decompressor(decompressor_); }

Inflater::Status Inflater::inflate(std::string_view compressed, std::size_t limit, std::string& out) {
    // libdeflate needs the whole output space up front: start from a generous guess (JSON,
    // the usual large text, shrinks 4 to 11 fold) and double it. The space is not initialised
    // and is kept for the next chunk, so a guess costs only the pages the text fills; the text
    // is then copied out once at its size. Zero-filling a string of 16x the input and
    // shrinking it cost 22 ms of a 2 MB JSON's 25 (bench/png, shape 8k).
    std::size_t capacity = std::min(limit, std::max<std::size_t>(compressed.size() * 16, 4096));
    for (;;) {
        if (capacity > scratch_size_) {
            scratch_.reset();
            scratch_.reset(new char[capacity]);
            scratch_size_ = capacity;
        }
        std::size_t produced = 0;
        std::size_t consumed = 0;
        const auto result = libdeflate_zlib_decompress_ex(decompressor_, compressed.data(), compressed.size(),
                                                          scratch_.get(), capacity, &consumed, &produced);
        if (result == LIBDEFLATE_SUCCESS) {
            out.assign(scratch_.get(), produced);
            return Status::ok;
        }
        out.clear();
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE) return Status::damaged;
        if (capacity == limit) return Status::too_large;
        capacity = capacity > limit / 2 ? limit : capacity * 2;
    }
}

}  // namespace pelloran::png
