/*
 * Builds PNG files as byte strings and handles the temporary files that tests read them from. The
 * chunk makers lay out their data and pass it to chunk(), which adds length, type and CRC;
 * png_with() joins the results into a file. Keywords, sizes and colour types are not checked, so a
 * test can build an invalid file whose CRCs still match.
 */
#include "support/png_builder.h"

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace pelloran::testing {

namespace {

// High byte first, as PNG stores its integers: 258 becomes 00 00 01 02.
void put_u32(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

}  // namespace

std::string signature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

// The CRC covers type and data but not the length. Passing the running value into the second call
// gives the same result as one call over both joined; crc32_z takes a size_t length, so large data
// needs no narrowing.
std::uint32_t crc_of(std::string_view type, std::string_view data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    return static_cast<std::uint32_t>(crc);
}

// Writes the given CRC unchecked. The 12 extra bytes are length, type and CRC, 4 each.
std::string chunk_with_crc(std::string_view type, std::string_view data, std::uint32_t crc) {
    std::string out;
    out.reserve(12 + data.size());
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out += type;
    out += data;
    put_u32(out, crc);
    return out;
}

std::string chunk(std::string_view type, std::string_view data) {
    return chunk_with_crc(type, data, crc_of(type, data));
}

std::string ihdr(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type) {
    std::string data;
    put_u32(data, width);
    put_u32(data, height);
    data += static_cast<char>(bit_depth);
    data += static_cast<char>(colour_type);
    data += std::string(3, '\0');  // compression, filter, interlace
    return chunk("IHDR", data);
}

std::string zlib_compress(std::string_view bytes) {
    // compressBound gives the worst-case size for the buffer. compress2 reads size as the capacity
    // and sets it to the bytes written, which the resize below trims to.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::string idat(std::uint32_t width, std::uint32_t height) {
    // One filter byte plus `width` grey samples per row, all zero.
    const std::string raw(static_cast<std::size_t>(height) * (width + 1), '\0');
    return chunk("IDAT", zlib_compress(raw));
}

std::string iend() { return chunk("IEND", ""); }

std::string text(std::string_view keyword, std::string_view value) {
    std::string data(keyword);
    data += '\0';
    data += value;
    return chunk("tEXt", data);
}

std::string ztxt(std::string_view keyword, std::string_view value) {
    std::string data(keyword);
    data += '\0';
    data += '\0';  // compression method 0
    data += zlib_compress(value);
    return chunk("zTXt", data);
}

// Compression applies to the text alone; language and translated keyword stay plain, and both NULs
// are written even when those are empty.
std::string itxt(std::string_view keyword, std::string_view value, bool compressed,
                 std::string_view language, std::string_view translated_keyword) {
    std::string data(keyword);
    data += '\0';
    data += static_cast<char>(compressed ? 1 : 0);
    data += '\0';  // compression method 0
    data += language;
    data += '\0';
    data += translated_keyword;
    data += '\0';
    data += compressed ? zlib_compress(value) : std::string(value);
    return chunk("iTXt", data);
}

std::string png_with(const std::vector<std::string>& before_idat,
                     const std::vector<std::string>& after_idat) {
    std::string out = signature() + ihdr();
    for (const auto& c : before_idat) out += c;
    out += idat();
    for (const auto& c : after_idat) out += c;
    out += iend();
    return out;
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open too, since writing to a stream that did not open leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // An empty file sets the failbit on content, but str() still gives an empty string.
    content << in.rdbuf();
    return content.str();
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pelloran-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and pattern then holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports failures there instead of throwing, which in a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace pelloran::testing
