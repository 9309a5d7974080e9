// JSON texts of about `target` bytes shaped as people's large values, shared by the display
// form's benchmarks and the window's select benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pelloran::bench {

// xorshift64: the same texts on every run.
class Random {
public:
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15u;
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

}  // namespace pelloran::bench
