// Writes N small PNGs shaped like an image generator's output: a 256x192 RGB image whose
// zlib stream is cut into 8 KiB IDAT chunks, a Software entry, a prompt and a ~6 KB JSON
// workflow in tEXt, each file's text a little different.
//   bench_make_small_pngs FOLDER N
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/png_builder.h"

namespace {

using namespace pelloran::testing;

std::string workflow(int seed) {
    std::string out = "{\"nodes\": [";
    for (int i = 0; out.size() < 6000; ++i) {
        out += "{\"id\": " + std::to_string(i) + ", \"type\": \"KSampler\", \"inputs\": {\"seed\": " +
               std::to_string(seed * 7919 + i) + ", \"steps\": 30, \"cfg\": 7.5, \"sampler\": \"euler\"}},";
    }
    out.back() = ']';
    return out + "}";
}

// A smooth gradient with some noise: compresses about as well as a rendered picture does.
std::string image_data(std::uint32_t width, std::uint32_t height, std::uint64_t state) {
    const std::size_t row = std::size_t{width} * 3 + 1;
    std::string raw(row * height, '\0');
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 1; x < row; ++x) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            raw[y * row + x] = static_cast<char>((x + y) / 3 + (state & 0x1F));
        }
    }
    return zlib_compress(raw);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_make_small_pngs FOLDER N\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int count = std::atoi(argv[2]);
    for (int n = 0; n < count; ++n) {
        std::string file = signature() + ihdr(256, 192, 8, 2);
        file += text("Software", "Example Renderer 2.1");
        file += text("prompt", "a lighthouse on a cliff at dusk, volumetric light, seed " + std::to_string(n));
        file += text("workflow", workflow(n));
        const std::string data = image_data(256, 192, 0x9E3779B97F4A7C15u + static_cast<std::uint64_t>(n));
        for (std::size_t at = 0; at < data.size(); at += 8192)
            file += chunk("IDAT", std::string_view(data).substr(at, 8192));
        file += iend();
        char name[32];
        std::snprintf(name, sizeof name, "/image-%04d.png", n);
        std::ofstream out(folder + name, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
