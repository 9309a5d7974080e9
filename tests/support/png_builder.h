// A tiny PNG builder for tests and benchmarks: fixtures are made in code, chunk by chunk,
// so each test shows exactly the bytes it is about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelloran::testing {

// The eight-byte PNG signature.
std::string signature();

// One chunk: length, type, data and a correct CRC (or `crc_override` when given).
std::string chunk(std::string_view type, std::string_view data);
std::string chunk_with_crc(std::string_view type, std::string_view data, std::uint32_t crc);

std::uint32_t crc_of(std::string_view type, std::string_view data);

// IHDR for width x height at the given bit depth and colour type (non-interlaced).
std::string ihdr(std::uint32_t width = 1, std::uint32_t height = 1, int bit_depth = 8,
                 int colour_type = 0);

// IDAT holding a valid zlib stream of all-zero scanlines for an 8-bit grey image.
std::string idat(std::uint32_t width = 1, std::uint32_t height = 1);

std::string iend();

std::string zlib_compress(std::string_view bytes);

// Text chunks; keyword and text are given as the bytes the chunk holds (Latin-1 for
// tEXt/zTXt keywords and text, UTF-8 for iTXt text).
std::string text(std::string_view keyword, std::string_view value);
std::string ztxt(std::string_view keyword, std::string_view value);
std::string itxt(std::string_view keyword, std::string_view value, bool compressed = false,
                 std::string_view language = "", std::string_view translated_keyword = "");

// signature + IHDR (1x1 grey) + `before_idat` + IDAT + `after_idat` + IEND.
std::string png_with(const std::vector<std::string>& before_idat,
                     const std::vector<std::string>& after_idat = {});

void write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

}  // namespace pelloran::testing
