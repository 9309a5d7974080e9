// File names and other outside text as messages show them.
#include <gtest/gtest.h>

#include "base/printable.h"
#include "base/utf8.h"

namespace pelloran {
namespace {

TEST(PrintableTest, EscapesControlsLineSeparatorsAndBadBytesOnly) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"photo.png", "photo.png"},
        {"", ""},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {std::string("\0\x1b\x1f\x7f", 4), "\\x00\\x1b\\x1f\\x7f"},
        {"\xC2\x80\xC2\x85\xC2\x9F\xC2\xA0", "\\u0080\\u0085\\u009f\xC2\xA0"},  // C1 escaped, NBSP kept
        {"x\xE2\x80\xA8y\xE2\x80\xA9", "x\\u2028y\\u2029"},
        {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xEF\xBB\xBF", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xEF\xBB\xBF"},
        {"\xFF" "a\xC3" "b\xE2\x82", "\\xffa\\xc3b\\xe2\\x82"},   // stray, cut short, truncated at the end
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},                        // an encoded surrogate
        {"back\\slash <b>x</b>", "back\\slash <b>x</b>"},
    };
    for (const Case& c : cases) {
        const std::string shown = printable(c.in);
        EXPECT_EQ(shown, c.out) << c.in;
        EXPECT_TRUE(utf8::is_valid(shown)) << c.in;
    }
}

}  // namespace
}  // namespace pelloran
