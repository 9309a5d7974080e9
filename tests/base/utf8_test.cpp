#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace pelloran {
namespace {

// The plain walk, sequence by sequence, that is_valid must agree with.
bool valid_by_walking(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8::sequence_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void expect_agreement(const std::string& text) {
    ASSERT_EQ(utf8::is_valid(text), valid_by_walking(text)) << testing::PrintToString(text);
}

TEST(Utf8Valid, AgreesWithTheWalkOnEveryShortSequence) {
    // Every pair of bytes, then three- and four-byte leads with the second byte running
    // through and the rest on either side of the continuation range.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) expect_agreement({char(a), char(b)});
    const char edges[] = {'\x7f', '\x80', '\xbf', '\xc0'};
    for (int lead = 0xE0; lead <= 0xFF; ++lead)
        for (int second = 0x70; second <= 0xC8; ++second)
            for (const char third : edges) {
                expect_agreement({char(lead), char(second), third});
                for (const char fourth : edges) expect_agreement({char(lead), char(second), third, fourth});
            }
}

TEST(Utf8Valid, SequencesAcrossTheFastPathsSteps) {
    // ASCII is skipped eight bytes at a time and the rest read in steps of 64 bytes: put
    // whole, cut and broken sequences across both.
    for (std::size_t lead = 0; lead < 80; ++lead)
        for (const std::string tail :
             {"\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xe6\x97", "\xc3", "\xed\xa0\x80"}) {
            const std::string text = std::string(lead, 'a') + tail;
            expect_agreement(text);
            expect_agreement(text + "z");
            expect_agreement(text + std::string(70, '\xc3'));
        }
}

TEST(Utf8Ascii, OneHighByteAnywhereMakesATextNotAscii) {
    // Tested 64 bytes at a time and the rest byte by byte: sizes that end on a step, within
    // one and past one, with 0x80 or 0xFF (but never 0x7F) at every offset.
    for (const std::size_t size : {0, 1, 7, 63, 64, 65, 128, 200}) {
        const std::string text(size, '\x7f');
        EXPECT_TRUE(utf8::is_ascii(text)) << size;
        for (std::size_t at = 0; at < size; ++at)
            for (const char high : {'\x80', '\xff'}) {
                std::string changed = text;
                changed[at] = high;
                EXPECT_FALSE(utf8::is_ascii(changed)) << int(static_cast<unsigned char>(high)) << " at " << at
                                                      << " of " << size;
            }
    }
}

}  // namespace
}  // namespace pelloran
