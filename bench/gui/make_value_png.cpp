// Writes a small PNG holding one huge text entry, shaped as people's files are:
//   bench_make_value_png nested OUT.png   a zTXt "workflow" of 60 MB of nested JSON arrays
//   bench_make_value_png line OUT.png     a compressed iTXt "prompt" of 63 MiB on one line
#include <cstdio>
#include <cstring>
#include <string>

#include "support/png_builder.h"

namespace {

// [[[...[n]...]], ...]: every element nested 16 deep, so the display form puts each
// bracket on a line of its own, indented by its depth.
std::string nested_json(std::size_t bytes) {
    std::string out = "[";
    out.reserve(bytes + 64);
    for (int i = 0; out.size() < bytes; ++i) {
        if (i > 0) out += ',';
        out += std::string(16, '[') + std::to_string(i % 1000) + std::string(16, ']');
    }
    return out + "]";
}

// Prose with non-ASCII words and no line break.
std::string one_line(std::size_t bytes) {
    const char* const words[] = {"a lighthouse", "on a cliff", "at dusk,", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC",
                                 "warm light,", "long exposure", "\xF0\x9F\x8C\x8A", "calm sea,", "gr\xC3\xBC\xC3\x9F" "e"};
    std::string out;
    out.reserve(bytes + 64);
    for (std::size_t i = 0; out.size() + 16 < bytes; ++i) {
        out += words[(i * 7 + i / 10) % 10];
        out += ' ';
    }
    while (out.size() < bytes) out += '.';
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pelloran::testing;
    if (argc != 3 || (std::strcmp(argv[1], "nested") != 0 && std::strcmp(argv[1], "line") != 0)) {
        std::fprintf(stderr, "usage: bench_make_value_png nested|line OUT.png\n");
        return 2;
    }
    const bool nested = std::strcmp(argv[1], "nested") == 0;
    const std::string chunk = nested ? ztxt("workflow", nested_json(60'000'000))
                                     : itxt("prompt", one_line(63u << 20), true);
    write_file(argv[2], png_with({chunk}));
    return 0;
}
