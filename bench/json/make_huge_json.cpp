// Writes a text of about the given size (default 10 MB) and shape to standard output:
//   records   one-line JSON records mixing objects, arrays, floats, big integers, escapes and
//             non-ASCII text (the default)
//   nested    one-line JSON of arrays nested five deep around small integers
//   indented  the same nesting already printed with two-space indentation, one item a line
//   text      an array of objects holding prose in several scripts, compressing about 4x
//   plain     one line of prose that is not JSON
//   floats    an array of [longitude, latitude] pairs in full precision (17 significant digits)
//   wide      one object of short keys and small integers, about 12 bytes a member
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "json_shapes.h"

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15u;

std::uint64_t next_random() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

const char* const words[] = {"alpha", "café", "naïve", "日本語", "grüße", "plain", "Ωmega", "x"};
const char* const floats[] = {"0.1", "1e-7", "1e22", "3.14159", "-2.5e-3", "1.5e300", "0.00001", "12345.678"};

void append_record(std::string& out, std::uint64_t id) {
    const std::uint64_t r = next_random();
    out += "{\"id\":" + std::to_string(id);
    out += ",\"name\":\"";
    out += words[r % 8];
    out += ' ';
    out += words[(r >> 3) % 8];
    out += "\",\"note\":\"line\\nbreak \\\"quoted\\\" tab\\t \\u00e9\\u65e5 slash\\/ end\"";
    out += ",\"score\":";
    out += floats[(r >> 6) % 8];
    out += ",\"ratio\":";
    out += floats[(r >> 9) % 8];
    out += ",\"big\":" + std::to_string(r) + std::to_string(r >> 20);
    out += ",\"tags\":[\"";
    out += words[(r >> 12) % 8];
    out += "\",\"";
    out += words[(r >> 15) % 8];
    out += "\",";
    out += std::to_string(static_cast<std::int64_t>(r % 2001) - 1000);
    out += "],\"flags\":{\"on\":true,\"off\":false,\"none\":null,\"list\":[1,2,3,[4,5,{}]]}}";
}

std::string records(std::size_t target) {
    std::string out = "{\"generator\":\"bench\",\"records\":[";
    out.reserve(target + 1024);
    for (std::uint64_t id = 0; out.size() < target; ++id) {
        if (id != 0) out += ',';
        append_record(out, id);
    }
    out += "]}";
    return out;
}

// Four levels of arrays of four around runs of eight small integers, repeated at the top level.
void append_nested(std::string& out, int level, bool indented, std::uint64_t& counter) {
    const auto line_break = [&](int depth) {
        if (!indented) return;
        out += '\n';
        out.append(2 * static_cast<std::size_t>(depth), ' ');
    };
    out += '[';
    for (int i = 0; i < (level == 5 ? 8 : 4); ++i) {
        if (i != 0) out += ',';
        line_break(level);
        if (level == 5) {
            out += std::to_string(counter++ % 100);
        } else {
            append_nested(out, level + 1, indented, counter);
        }
    }
    line_break(level - 1);
    out += ']';
}

std::string nested(std::size_t target, bool indented) {
    std::string out = "[";
    out.reserve(target + 1024 * 1024);
    std::uint64_t counter = 0;
    while (out.size() < target) {
        if (out.size() > 1) out += ',';
        if (indented) out += "\n  ";
        append_nested(out, 2, indented, counter);
    }
    if (indented) out += '\n';
    out += ']';
    return out;
}

// Words of several scripts in random order, with figures: random enough that deflate gains
// about 4x, as on people's captions.
const char* const prose[] = {
    "über",  "straße", "Müller", "façade", "niño",  "señal",   "Ελλάδα", "λόγος",  "мир",
    "книга", "город",  "東京",   "漢字",   "日本語", "한국어",  "서울",   "שלום",   "مرحبا",
    "data",  "value",  "entry",  "image",  "café",  "naïve",   "Ωmega",  "résumé", "ß",
    "ångström", "øre", "zürich", "kraków", "İstanbul", "emoji 😀", "テスト", "中文", "ไทย"};

std::string text(std::size_t target) {
    std::string out = "[";
    out.reserve(target + 1024);
    for (std::uint64_t id = 0; out.size() < target; ++id) {
        if (id != 0) out += ',';
        out += "{\"id\":" + std::to_string(id) + ",\"caption\":\"";
        const std::uint64_t count = 8 + next_random() % 24;
        for (std::uint64_t w = 0; w < count; ++w) {
            if (w != 0) out += ' ';
            const std::uint64_t r = next_random();
            out += prose[r % (sizeof prose / sizeof prose[0])];
            if ((r >> 8) % 4 == 0) out += std::to_string((r >> 16) % 100000);  // a figure now and then
        }
        out += "\",\"lang\":\"";
        out += prose[next_random() % 8];
        out += "\"}";
    }
    out += ']';
    return out;
}

std::string plain(std::size_t target) {
    std::string out;
    out.reserve(target + 64);
    while (out.size() < target) {
        out += prose[next_random() % (sizeof prose / sizeof prose[0])];
        out += ' ';
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t target = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    const char* const shape = argc > 2 ? argv[2] : "records";
    std::string out;
    if (std::strcmp(shape, "records") == 0) {
        out = records(target);
    } else if (std::strcmp(shape, "nested") == 0) {
        out = nested(target, false);
    } else if (std::strcmp(shape, "indented") == 0) {
        out = nested(target, true);
    } else if (std::strcmp(shape, "text") == 0) {
        out = text(target);
    } else if (std::strcmp(shape, "plain") == 0) {
        out = plain(target);
    } else if (std::strcmp(shape, "floats") == 0) {
        out = pelloran::bench::floats_json(target);
    } else if (std::strcmp(shape, "wide") == 0) {
        out = pelloran::bench::wide_json(target);
    } else {
        std::fprintf(stderr, "unknown shape %s (records, nested, indented, text, plain, floats, wide)\n", shape);
        return 2;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
