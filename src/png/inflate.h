// Inflating the zlib stream of a compressed text chunk, never past a size limit.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct libdeflate_decompressor;

namespace pelloran::png {

class Inflater {
public:
    enum class Status { ok, too_large, damaged };

    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates `compressed` into `out`; too_large when the text would pass `limit` bytes.
    Status inflate(std::string_view compressed, std::size_t limit, std::string& out);

private:
    libdeflate_decompressor* decompressor_;
    // Output space, never zero-filled: pages past what a stream fills are never touched.
    std::unique_ptr<char[]> scratch_;
    std::size_t scratch_size_ = 0;
};

}  // namespace pelloran::png
