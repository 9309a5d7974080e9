// Writes a folder tree of PNGs the way people keep them, for list -r and strip -r:
//   bench_make_png_tree FOLDER mixed N   icons and generated images of 1 KB to 2 MB, sizes
//                                        spread evenly on a log scale, a few text entries each
//                                        (a generated image: its prompt and a JSON workflow)
//   bench_make_png_tree FOLDER small N   small files of 1-2 KB, two entries each
// N files in folders of at most 100 (FOLDER/set-07/batch-3/...), and a few that are not
// PNGs (a notes.txt per folder), which the walk passes over.
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/png_builder.h"

namespace {

using namespace pelloran::testing;

struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

std::string workflow(int seed, std::size_t size) {
    std::string out = "{\"nodes\": [";
    for (int i = 0; out.size() < size; ++i) {
        out += "{\"id\": " + std::to_string(i) + ", \"type\": \"KSampler\", \"inputs\": {\"seed\": " +
               std::to_string(seed * 7919 + i) + ", \"steps\": 30, \"cfg\": 7.5, \"sampler\": \"euler\"}},";
    }
    out.back() = ']';
    return out + "}";
}

// An RGBA image about `bytes` long once compressed: a gradient, and noise in proportion to
// the size, so that small icons compress as flat art does and large images as photos do.
std::string image_data(std::uint32_t side, Random& random, bool noisy) {
    const std::size_t row = std::size_t{side} * 4 + 1;
    std::string raw(row * side, '\0');
    for (std::size_t y = 0; y < side; ++y) {
        for (std::size_t x = 1; x < row; ++x) {
            const auto noise = noisy ? random.next() & 0xFF : random.next() & 0x03;
            raw[y * row + x] = static_cast<char>((x + y) / 5 + noise);
        }
    }
    return zlib_compress(raw);
}

std::string png_file(int n, std::size_t target, Random& random, bool small) {
    std::string file = signature();
    if (small) {
        file += ihdr(16, 16, 8, 6);
        file += text("Software", "Example Renderer 2.1");
        file += text("prompt", "a lighthouse on a cliff at dusk, seed " + std::to_string(n) + ", " +
                                   std::string(700 + random.next() % 600, 'x'));
        file += chunk("IDAT", image_data(16, random, false));
        return file + iend();
    }
    // Side of a noisy RGBA square that compresses to about `target` bytes (4 bytes a pixel).
    const bool icon = target < 64 * 1024;
    std::uint32_t side = 8;
    while (std::size_t{side} * side * 4 < target) side += 8;
    file += ihdr(side, side, 8, 6);
    file += text("Software", icon ? "Example Icon Editor 3" : "Example Renderer 2.1");
    if (!icon) {
        file += text("prompt", "a lighthouse on a cliff at dusk, volumetric light, seed " + std::to_string(n));
        file += text("workflow", workflow(n, 2000 + random.next() % 8000));
    } else {
        file += text("Title", "icon " + std::to_string(n));
    }
    const std::string data = image_data(side, random, !icon || target > 16 * 1024);
    for (std::size_t at = 0; at < data.size(); at += 65536)
        file += chunk("IDAT", std::string_view(data).substr(at, 65536));
    return file + iend();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[2]) != "mixed" && std::string(argv[2]) != "small")) {
        std::fprintf(stderr, "usage: bench_make_png_tree FOLDER mixed|small N\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const bool small = std::string(argv[2]) == "small";
    const int count = std::atoi(argv[3]);
    Random random{0x9E3779B97F4A7C15u};
    for (int n = 0; n < count; ++n) {
        char place[64];
        std::snprintf(place, sizeof place, "set-%02d/batch-%d", n / 1000, n / 100 % 10);
        const std::filesystem::path where = folder / place;
        if (n % 100 == 0) {
            std::filesystem::create_directories(where);
            std::ofstream(where / "notes.txt") << "not a PNG: passed over\n";
        }
        // 1 KB to 2 MB, evenly on a log scale.
        const auto target = static_cast<std::size_t>(1024.0 * std::exp2(11.0 * random.unit()));
        const std::string file = png_file(n, target, random, small);
        char name[32];
        std::snprintf(name, sizeof name, "image-%05d.png", n);
        std::ofstream out(where / name, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (where / name).c_str());
            return 1;
        }
    }
    return 0;
}
