/*
 * Builds PNG data whose declared or inflated size is far larger than the work spent making it.
 * Repetitive parts are compressed or checksummed once, and their checksums are then combined
 * arithmetically, so gigabytes of zeros are never generated. The chunk helpers wrap a finished
 * zlib stream as text, and the file writer leaves its image data as a hole. The pseudo-random
 * image is the exception: its bytes are all held in memory.
 */
#include "hardening/hostile_files.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <stdexcept>

#include "support/png_builder.h"

namespace pelloran::testing {

namespace {

constexpr std::size_t mebibyte = 1 << 20;

// Most significant byte first, as PNG and the zlib trailer need: 0x01020304 becomes the bytes 01
// 02 03 04.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// The compressor's state stays in `stream`, so a later call continues the same stream. A
// completely filled buffer may mean more output is pending, so the loop runs until one comes back
// partly empty.
std::string deflate_piece(z_stream& stream, const std::string& input, int flush) {
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    char buffer[1 << 16];
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        if (deflate(&stream, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
    return out;
}

// CRC-32 of `count` zero bytes, by doubling: crc(2n) = combine(crc(n), crc(n), n).
uLong crc_of_zeros(std::uint64_t count) {
    uLong result = crc32(0L, Z_NULL, 0);
    uLong power = crc32(0L, reinterpret_cast<const Bytef*>("\0"), 1);
    std::uint64_t power_length = 1;
    bool have_result = false;
    // Walks the bits of `count` from the lowest, with `power` as the CRC of `power_length` zeros.
    // For 5, binary 101, it takes the CRC of 1 zero, skips 2, then combines with that of 4. A
    // gigabyte thus needs about thirty steps.
    for (std::uint64_t left = count; left > 0; left >>= 1) {
        if (left & 1) {
            result = have_result ? crc32_combine64(result, power, static_cast<z_off64_t>(power_length)) : power;
            have_result = true;
        }
        power = crc32_combine64(power, power, static_cast<z_off64_t>(power_length));
        power_length *= 2;
    }
    return result;
}

// Writes at an explicit offset, so a caller can leave a gap that is never written.
void pwrite_all(int fd, std::string_view bytes, off_t at) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::pwrite(fd, bytes.data(), bytes.size(), at);
        if (wrote <= 0) throw std::runtime_error("pwrite failed");
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
        at += wrote;
    }
}

}  // namespace

std::string zlib_bomb(std::uint32_t mebibytes) {
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
    const std::string zeros(mebibyte, '\0');
    std::string out = deflate_piece(stream, zeros, Z_FULL_FLUSH);  // zlib header + first MiB
    // The first piece carries the zlib header and cannot be repeated. This one has no header and,
    // following a full flush, refers to no earlier data, so copies can be appended freely.
    const std::string repeat = deflate_piece(stream, zeros, Z_FULL_FLUSH);
    deflateEnd(&stream);
    out.reserve(out.size() + repeat.size() * mebibytes + 8);
    // Counting starts at 2 because `out` already holds the first MiB; `mebibytes` must therefore
    // be at least 1.
    for (std::uint32_t i = 2; i <= mebibytes; ++i) out += repeat;
    out += std::string("\x03\x00", 2);  // final fixed-Huffman block holding only its end code

    uLong one = adler32(0L, Z_NULL, 0);
    one = adler32(one, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    uLong adler = one;
    // Extends the checksum by one MiB per step from the two checksums and the length alone.
    for (std::uint32_t i = 2; i <= mebibytes; ++i) adler = adler32_combine(adler, one, mebibyte);
    put_u32(out, static_cast<std::uint32_t>(adler));
    return out;
}

std::string ztxt_raw(std::string_view keyword, std::string_view zlib_stream) {
    std::string data(keyword);
    // The keyword's separator, then compression method 0. The explicit length is needed because a
    // C string would end at the first zero.
    data.append("\0\0", 2);
    data += zlib_stream;
    return chunk("zTXt", data);
}

std::string itxt_raw(std::string_view keyword, std::string_view zlib_stream) {
    std::string data(keyword);
    data.append("\0\x01\0\0\0", 5);  // separator, compressed, method 0, no language, no translation
    data += zlib_stream;
    return chunk("iTXt", data);
}

void write_sparse_png(const std::string& path, std::uint64_t idat_bytes, std::string_view after_idat) {
    std::string head = signature() + ihdr(1, 1);
    put_u32(head, static_cast<std::uint32_t>(idat_bytes));
    head += "IDAT";
    // A chunk's CRC covers its type and data but not its length field. `idat_bytes` has to fit
    // that 32-bit field.
    const uLong crc = crc32_combine64(crc32(0L, reinterpret_cast<const Bytef*>("IDAT"), 4),
                                      crc_of_zeros(idat_bytes), static_cast<z_off64_t>(idat_bytes));
    std::string tail;
    put_u32(tail, static_cast<std::uint32_t>(crc));
    tail += after_idat;
    tail += iend();

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    pwrite_all(fd, head, 0);
    // The skipped range reads back as zeros, which is what the CRC was computed for.
    pwrite_all(fd, tail, static_cast<off_t>(head.size() + idat_bytes));
    ::close(fd);
}

std::string big_png(std::size_t idat_bytes, std::string_view text_chunks) {
    std::string data(idat_bytes, '\0');
    // The fixed start gives the same bytes on every call. The top byte is used because the low
    // bits of such a generator repeat quickly.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (char& byte : data) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        byte = static_cast<char>(state >> 56);
    }
    return signature() + ihdr(1, 1) + std::string(text_chunks) + chunk("IDAT", data) + iend();
}

}  // namespace pelloran::testing
