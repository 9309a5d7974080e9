// Writes a small PNG holding one huge text entry, shaped as people's files are:
//   bench_make_value_png nested OUT.png   a zTXt "workflow" of 60 MB of nested JSON arrays
//   bench_make_value_png line OUT.png     a compressed iTXt "prompt" of 63 MiB on one line
//   bench_make_value_png floats OUT.png   a zTXt "geometry" of 60 MB of full-precision coordinates
//   bench_make_value_png wide OUT.png     a zTXt "index" of one 50 MB object of 3.85 million members
//   bench_make_value_png numbers OUT.png  a zTXt "samples" of a flat 40 MB array of one-digit numbers
//   bench_make_value_png boxed OUT.png    a zTXt "grid" of 20 MB of numbers each nested 5 deep,
//                                         indented nearly to the most the display form may take
#include <cstdio>
#include <cstring>
#include <string>

#include <zlib.h>

#include "json_shapes.h"
#include "support/png_builder.h"

namespace {

// [[[...[n]...]], ...]: every element nested 16 deep, so the display form puts each
// bracket on a line of its own, indented by its depth.
std::string nested_json(std::size_t bytes) {
    std::string out = "[";
    out.reserve(bytes + 64);
    for (int i = 0; out.size() < bytes; ++i) {
        if (i > 0) out += ',';
        out += std::string(16, '[') + std::to_string(i % 100) + std::string(16, ']');
    }
    return out + "]";
}

// [[[[[n]]]]], ...: 12 bytes an element that print 95 bytes (7.9 times) on 11 lines.
std::string boxed_json(std::size_t bytes) {
    std::string out = "[";
    out.reserve(bytes + 64);
    for (int i = 0; out.size() < bytes; ++i) {
        if (i > 0) out += ',';
        out += "[[[[[" + std::to_string(i % 10) + "]]]]]";
    }
    return out + "]";
}

// [d,d,...]: the widest ordinary JSON, 2.5 times its size indented.
std::string numbers_json(std::size_t bytes) {
    std::string out = "[";
    out.reserve(bytes + 64);
    for (int i = 0; out.size() < bytes; ++i) {
        if (i > 0) out += ',';
        out += static_cast<char>('0' + i % 10);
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

// Compressed as tightly as zlib can, as the small files people meet are.
std::string deflated(const std::string& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION);
    out.resize(size);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pelloran::testing;
    const std::string shape = argc == 3 ? argv[1] : "";
    // zTXt: keyword, NUL, method 0, stream; iTXt: keyword, NUL, flag 1, method 0, two empty texts.
    const auto ztxt = [](const char* keyword, const std::string& value) {
        return chunk("zTXt", std::string(keyword) + std::string("\0\0", 2) + deflated(value));
    };
    std::string text;
    if (shape == "nested") {
        text = ztxt("workflow", nested_json(60'000'000));
    } else if (shape == "line") {
        text = chunk("iTXt", std::string("prompt\0\1\0\0\0", 11) + deflated(one_line(63u << 20)));
    } else if (shape == "floats") {
        text = ztxt("geometry", pelloran::bench::floats_json(60'000'000));
    } else if (shape == "wide") {
        text = ztxt("index", pelloran::bench::wide_json(50'000'000));
    } else if (shape == "numbers") {
        text = ztxt("samples", numbers_json(40'000'000));
    } else if (shape == "boxed") {
        text = ztxt("grid", boxed_json(20'000'000));
    } else {
        std::fprintf(stderr, "usage: bench_make_value_png nested|line|floats|wide|numbers|boxed OUT.png\n");
        return 2;
    }
    write_file(argv[2], png_with({text}));
    return 0;
}
