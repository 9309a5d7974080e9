#include "base/utf8_validate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace pelloran::utf8 {
namespace {

// The bytes where the rules of UTF-8 change: ASCII, continuation ranges, every lead class and
// the leads that are never allowed.
constexpr unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                   0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};

// Every sequence of one to four edge bytes (overlongs, surrogates, code points past U+10FFFF,
// sequences cut short), each placed so that it straddles a 16-byte block and ends the text or
// not: the vector check must agree with the scalar one everywhere.
TEST(Utf8Validate, VectorCheckAgreesWithTheScalarOneOnEveryEdgeSequence) {
    if (!has_vector_validation()) GTEST_SKIP() << "no SSSE3";
    constexpr std::size_t n = sizeof edges;
    std::size_t disagreements = 0;
    for (std::size_t length = 1; length <= 4; ++length) {
        std::size_t count = 1;
        for (std::size_t i = 0; i < length; ++i) count *= n;
        for (std::size_t code = 0; code < count; ++code) {
            std::string sequence;
            for (std::size_t c = code, i = 0; i < length; ++i, c /= n) sequence += static_cast<char>(edges[c % n]);
            for (std::size_t at : {0, 13, 15}) {
                for (std::size_t after : {0, 20}) {
                    const std::string text = std::string(at, 'a') + sequence + std::string(after, 'b');
                    if (is_valid_vector(text) != is_valid_scalar(text) && ++disagreements < 10)
                        ADD_FAILURE() << "at " << at << ", " << after << " after: " << testing::PrintToString(text);
                }
            }
        }
    }
    EXPECT_EQ(disagreements, 0u);
}

// Long mixed texts, valid and with one byte changed at every position.
TEST(Utf8Validate, VectorCheckAgreesOnLongTextsDamagedAnywhere) {
    if (!has_vector_validation()) GTEST_SKIP() << "no SSSE3";
    const std::string valid = "{\"prompt\": \"phare au cr\xc3\xa9puscule, \xe7\x81\xaf\xe5\x8f\xb0 \xf0\x9f\x8c\x85 "
                              "\xd0\xbc\xd0\xb0\xd1\x8f\xd0\xba\", \"seed\": 42}";
    const std::string text = valid + valid + valid;
    ASSERT_TRUE(is_valid_scalar(text));
    EXPECT_TRUE(is_valid_vector(text));
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (unsigned char byte : {0x80, 0xC0, 0xE0, 0xF0, 0xFF, 0x20}) {
            std::string damaged = text;
            damaged[at] = static_cast<char>(byte);
            EXPECT_EQ(is_valid_vector(damaged), is_valid_scalar(damaged)) << "byte " << int(byte) << " at " << at;
            const std::string cut = text.substr(0, at);
            EXPECT_EQ(is_valid_vector(cut), is_valid_scalar(cut)) << "cut at " << at;
        }
    }
}

}  // namespace
}  // namespace pelloran::utf8
