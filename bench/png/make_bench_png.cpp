// Writes the benchmark files: a noise image of about 55 MB (or twice that) with a 2 MB
// compressed iTXt JSON, a 200 KB tEXt JSON, a few small tEXt and one tEXt after IDAT; or
// a tiny image with N tEXt entries.
//   bench_make_png image FILE MEGAPIXEL_ROWS_FACTOR [SHAPE]   (1 = ~55 MB, 2 = ~110 MB)
//   bench_make_png entries FILE N
// SHAPE is how the image data and the big JSON look:
//   ascii   IDAT in 8 KiB chunks, ASCII JSON that deflates about 11x (the default)
//   8k      as libpng-based encoders write it: 8 KiB IDAT chunks, JSON with non-ASCII
//           text that deflates about 4x
//   64k     the same JSON, 64 KiB IDAT chunks
//   single  the same JSON, the image data in one IDAT chunk
//   text    the same text with one row of image data: what the text alone costs a reader
// and any of them with "-late" (8k-late): the text after the image data, where encoders
// that write it at the end put it.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "json_shapes.h"
#include "support/png_builder.h"

namespace {

using namespace pelloran::testing;
using pelloran::bench::mixed_workflow_json;
using pelloran::bench::workflow_json;

// Stored (level 0) deflate of noise rows, cut into IDAT chunks of `idat_size` bytes
// (0: one chunk).
std::vector<std::string> noise_idat(std::uint32_t width, std::uint32_t height, std::size_t idat_size) {
    const std::size_t row = std::size_t{width} * 3 + 1;
    std::string raw(row * height, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 1; x < row; ++x) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            raw[y * row + x] = static_cast<char>(state);
        }
    }
    uLongf size = compressBound(raw.size());
    std::string compressed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  raw.size(), 0) != Z_OK) {
        std::fprintf(stderr, "compress2 failed\n");
        std::exit(1);
    }
    compressed.resize(size);
    std::vector<std::string> chunks;
    if (idat_size == 0) idat_size = compressed.size();
    for (std::size_t at = 0; at < compressed.size(); at += idat_size)
        chunks.push_back(chunk("IDAT", std::string_view(compressed).substr(at, idat_size)));
    return chunks;
}

void write_image(const std::string& path, std::uint32_t factor, std::string shape) {
    const std::string late_suffix = "-late";
    const bool late = shape.size() > late_suffix.size() && shape.ends_with(late_suffix);
    if (late) shape.resize(shape.size() - late_suffix.size());
    std::size_t idat_size = 8192;
    if (shape == "64k") idat_size = 65536;
    else if (shape == "single" || shape == "text") idat_size = 0;
    else if (shape != "ascii" && shape != "8k") {
        std::fprintf(stderr, "unknown shape %s (ascii, 8k, 64k, single, each with -late or not; text)\n", shape.c_str());
        std::exit(2);
    }
    const std::string big_json =
        shape == "ascii" ? workflow_json(2 << 20, "big") : mixed_workflow_json(2 << 20, "big");
    const std::uint32_t width = 4096;
    const std::uint32_t height = shape == "text" ? 1 : 4480 * factor;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto put = [&](const std::string& bytes) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); };
    put(signature() + ihdr(width, height, 8, 2));
    put(text("Software", "bench generator"));
    put(text("Author", "Pelloran benchmarks"));
    put(text("Comment", "noise image"));
    const auto put_big_text = [&] {
        put(itxt("workflow", big_json, true));
        put(text("prompt", workflow_json(200 << 10, "small")));
    };
    if (!late) put_big_text();
    for (const auto& c : noise_idat(width, height, idat_size)) put(c);
    if (late) put_big_text();
    put(text("Trailer", "after the image data"));
    put(iend());
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

void write_entries(const std::string& path, int count) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto put = [&](const std::string& bytes) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); };
    put(signature() + ihdr());
    for (int i = 0; i < count; ++i)
        put(text("key " + std::to_string(i), "value number " + std::to_string(i) + " with some words after it"));
    put(idat() + iend());
    if (!out) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "image") {
        write_image(argv[2], static_cast<std::uint32_t>(std::atoi(argv[3])), argc == 5 ? argv[4] : "ascii");
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "entries") {
        write_entries(argv[2], std::atoi(argv[3]));
        return 0;
    }
    std::fprintf(stderr, "usage: bench_make_png image FILE FACTOR [ascii|8k|64k|single|text] | entries FILE N\n");
    return 2;
}
