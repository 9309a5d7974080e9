// Hostile and heavy PNG fixtures made in code: compressed text that inflates to gigabytes
// from a few megabytes, files of a gigabyte that take no disk space, and big plain images.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelloran::testing {

// A valid zlib stream that inflates to `mebibytes` MiB of zero bytes, about 1 KiB of
// stream per MiB: one compressed MiB, repeated (each copy starts from a full flush, so
// the copies are identical), then an empty final block and the stream's Adler-32.
std::string zlib_bomb(std::uint32_t mebibytes);

// zTXt / compressed iTXt chunks around a ready-made zlib stream.
std::string ztxt_raw(std::string_view keyword, std::string_view zlib_stream);
std::string itxt_raw(std::string_view keyword, std::string_view zlib_stream);

// Writes a PNG at `path` whose single IDAT holds `idat_bytes` zero bytes (a sparse file:
// the bytes are never written), followed by `after_idat` and IEND. CRCs are all correct.
void write_sparse_png(const std::string& path, std::uint64_t idat_bytes, std::string_view after_idat);

// A PNG of about `idat_bytes` bytes of IDAT (pseudo-random, so nothing compresses it away)
// with the given text chunks before it.
std::string big_png(std::size_t idat_bytes, std::string_view text_chunks);

}  // namespace pelloran::testing
