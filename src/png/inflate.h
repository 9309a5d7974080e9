// Inflating the zlib stream of a compressed text chunk, never past a size limit.
#pragma once

#include <cstddef>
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
};

}  // namespace pelloran::png
