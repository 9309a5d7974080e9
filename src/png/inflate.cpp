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
    // libdeflate needs the whole output space up front: start from a guess (JSON, the usual
    // large text, shrinks about tenfold) and double it, which costs at most twice the work of
    // one exact attempt and never passes `limit`.
    std::size_t capacity = std::min(limit, std::max<std::size_t>(compressed.size() * 16, 4096));
    for (;;) {
        out.resize(capacity);
        std::size_t produced = 0;
        std::size_t consumed = 0;
        const auto result = libdeflate_zlib_decompress_ex(decompressor_, compressed.data(),
                                                          compressed.size(), out.data(), capacity,
                                                          &consumed, &produced);
        if (result == LIBDEFLATE_SUCCESS) {
            out.resize(produced);
            if (out.capacity() > 2 * produced + 4096) out.shrink_to_fit();  // a poor guess held no memory
            return Status::ok;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE) {
            out.clear();
            return Status::damaged;
        }
        if (capacity == limit) {
            out.clear();
            out.shrink_to_fit();
            return Status::too_large;
        }
        capacity = capacity > limit / 2 ? limit : capacity * 2;
    }
}

}  // namespace pelloran::png
