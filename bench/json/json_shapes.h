// JSON texts of about `target` bytes shaped as people's large values, shared by the display
// form's benchmarks, the window's select benchmark, the benchmark images and the UTF-8 check's
// benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pelloran::bench {

// xorshift64: the same texts on every run.
class Random {
public:
    explicit Random(std::uint64_t seed = 0x9E3779B97F4A7C15u) : state_(seed) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

private:
    std::uint64_t state_;
};

// An array of [longitude, latitude] pairs in full precision (17 significant digits).
inline std::string floats_json(std::size_t target) {
    Random random;
    std::string out = "[";
    out.reserve(target + 64);
    char number[32];
    while (out.size() < target) {
        if (out.size() > 1) out += ',';
        const double longitude = static_cast<double>(random.next() >> 11) / 9007199254740992.0 * 360.0 - 180.0;
        const double latitude = static_cast<double>(random.next() >> 11) / 9007199254740992.0 * 180.0 - 90.0;
        out += '[';
        out.append(number, static_cast<std::size_t>(std::snprintf(number, sizeof number, "%.17g", longitude)));
        out += ',';
        out.append(number, static_cast<std::size_t>(std::snprintf(number, sizeof number, "%.17g", latitude)));
        out += ']';
    }
    out += ']';
    return out;
}

// One object of short keys and small integers, about 12 bytes a member.
inline std::string wide_json(std::size_t target) {
    Random random;
    std::string out = "{";
    out.reserve(target + 64);
    for (std::uint64_t id = 0; out.size() < target; ++id) {
        if (id != 0) out += ',';
        out += "\"k" + std::to_string(id) + "\":" + std::to_string(random.next() % 10);
    }
    out += '}';
    return out;
}

// A workflow of sampler nodes, ASCII only, that deflates about 11x.
inline std::string workflow_json(std::size_t target, const char* tag) {
    std::string out = "{\"workflow\": \"" + std::string(tag) + "\", \"nodes\": [";
    for (std::size_t i = 0; out.size() < target; ++i) {
        out += "{\"id\": " + std::to_string(i) +
               ", \"type\": \"Sampler\", \"inputs\": {\"seed\": " + std::to_string(i * 2654435761u % 1000003) +
               ", \"steps\": 30, \"prompt\": \"a lighthouse on a cliff at dusk, detailed, node " +
               std::to_string(i) + "\"}},";
    }
    out.back() = ']';
    return out + "}";
}

// The same with node descriptions as people write them, in several scripts, and seeds and
// hashes that do not compress: deflate shrinks the whole about fourfold, as it does real
// workflow JSON. With `control_bytes`, a prompt in sixteen has a line break and one in a
// hundred a tab and a control byte, which a JSON string escapes.
inline std::string mixed_workflow_json(std::size_t target, const char* tag, bool control_bytes = false) {
    static const char* const words[] = {
        "lighthouse", "cliff", "dusk", "detailed", "cinematic", "phare", "falaise", "crépuscule",
        "détaillé", "Leuchtturm", "Klippe", "Dämmerung", "маяк", "утёс", "сумерки", "灯台", "崖",
        "夕暮れ", "精細", "ηλιοβασίλεμα", "φάρος", "🌅", "✨", "naïve", "façade"};
    constexpr std::size_t word_count = sizeof words / sizeof words[0];
    Random random(0x2545F4914F6CDD1Du);
    std::string out = "{\"workflow\": \"" + std::string(tag) + "\", \"nodes\": [";
    char hash[17];
    for (std::size_t i = 0; out.size() < target; ++i) {
        out += "{\"id\": " + std::to_string(i) + ", \"type\": \"Sampler\", \"inputs\": {\"seed\": " +
               std::to_string(random.next() % 10000000000u) + ", \"steps\": " + std::to_string(random.next() % 60) +
               ", \"model\": \"";
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(random.next()));
        out += hash;
        out += "\", \"prompt\": \"";
        for (int w = 0; w < 12; ++w) {
            if (w) out += ' ';
            out += words[random.next() % word_count];
        }
        if (control_bytes && i % 16 == 0) out += "\nnegative: blurry";
        if (control_bytes && i % 100 == 0) out += "\t\x01";
        out += "\"}},";
    }
    out.back() = ']';
    return out + "}";
}

}  // namespace pelloran::bench
