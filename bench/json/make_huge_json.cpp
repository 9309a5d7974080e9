// Writes a one-line JSON text of about the given size (default 10 MB) to standard output:
// records mixing objects, arrays, floats, big integers, escapes and non-ASCII text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    const std::size_t target = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
    std::string out = "{\"generator\":\"bench\",\"records\":[";
    out.reserve(target + 1024);
    for (std::uint64_t id = 0; out.size() < target; ++id) {
        if (id != 0) out += ',';
        append_record(out, id);
    }
    out += "]}";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
