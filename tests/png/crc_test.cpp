// The folded CRC at every width this processor has, against a plain bitwise CRC.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/cpu_features.h"
#include "png/crc.h"
#include "png/crc_fold.h"

namespace {

// Works bit by bit with no tables or folding, so it shares no code with what it checks.
// Complementing on entry and exit lets a returned value be passed back as `crc` to continue over
// the next bytes; with `n` of 0 it returns `crc` unchanged.
std::uint32_t plain_crc(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // Lowest bit first: a register of 1 shifts to 0 and becomes 0xEDB88320, while 2 just
        // becomes 1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

TEST(Crc, EveryWidthMatchesThePlainCrc) {
    using Fold = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::size_t);
    // The lambda captures nothing, so it converts to the plain function pointer that `Fold`
    // requires.
    std::vector<std::pair<std::string, Fold>> widths{{"dispatched", [](std::uint32_t crc, const unsigned char* p,
                                                                        std::size_t n) {
        return pelloran::png::crc32(crc, {reinterpret_cast<const char*>(p), n});
    }}};
    // Running a fold the processor lacks would stop the test with an illegal instruction, so each
    // is listed only after its check.
    if (pelloran::cpu_has_vpclmul256()) widths.emplace_back("256 bits", pelloran::png::crc32_fold256);
    if (pelloran::cpu_has_vpclmul512()) widths.emplace_back("512 bits", pelloran::png::crc32_fold512);
    if (widths.size() == 1) std::puts("this processor folds no wider than 128 bits: only the dispatched CRC is checked");

    // The 64 spare bytes cover the largest offset, 33, at the longest length, 1 << 20.
    std::vector<unsigned char> bytes((1 << 20) + 64);
    std::mt19937 random(20270102);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    // Around the minimum, one vector and four vectors past it, and long runs; at odd offsets.
    for (const std::size_t length : {256, 257, 287, 288, 319, 320, 511, 512, 513, 767, 1000, 4096 + 17, 65536 + 3, 1 << 20})
        for (const std::size_t offset : {0, 1, 7, 33})
            for (const std::uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
                const std::uint32_t expected = plain_crc(start, bytes.data() + offset, length);
                for (const auto& [name, fold] : widths)
                    EXPECT_EQ(fold(start, bytes.data() + offset, length), expected)
                        << name << ", " << length << " bytes at offset " << offset << " from " << start;
            }
    // Zeros and ones, where a constant's stray bit would cancel or repeat.
    for (const unsigned char fill : {0x00, 0xFF}) {
        // 4196 bytes leave a tail at every width: 4 past 32-byte vectors, 36 past 64-byte ones.
        const std::vector<unsigned char> same(4096 + 100, fill);
        for (const auto& [name, fold] : widths)
            EXPECT_EQ(fold(0, same.data(), same.size()), plain_crc(0, same.data(), same.size())) << name << ", " << int{fill};
    }
}

}  // namespace
