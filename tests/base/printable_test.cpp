// File names and other outside text as messages show them.
#include <gtest/gtest.h>

#include "base/printable.h"
#include "base/utf8.h"

namespace pelloran {
namespace {

TEST(PrintableTest, EscapesControlsLineSeparatorsDirectionControlsAndBadBytesOnly) {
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
        // The controls of text direction, each next to a neighbour that is kept.
        {"gpj.\xE2\x80\xAE" "exe", "gpj.\\u202eexe"},
        {"\xD8\x9C \xE2\x80\x8E \xE2\x80\x8F \xE2\x80\x8D \xE2\x80\x90", "\\u061c \\u200e \\u200f \xE2\x80\x8D \xE2\x80\x90"},
        {"\xE2\x80\xA9\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE\xE2\x80\xAF",
         "\\u2029\\u202a\\u202b\\u202c\\u202d\\u202e\xE2\x80\xAF"},
        {"\xE2\x81\xA5\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9\xE2\x81\xAA",
         "\xE2\x81\xA5\\u2066\\u2067\\u2068\\u2069\xE2\x81\xAA"},
        {"\xD8\x9B\xD8\x9D", "\xD8\x9B\xD8\x9D"},  // U+061B and U+061D either side of U+061C
    };
    for (const Case& c : cases) {
        const std::string shown = printable(c.in);
        EXPECT_EQ(shown, c.out) << c.in;
        EXPECT_TRUE(utf8::is_valid(shown)) << c.in;
    }
}

}  // namespace
}  // namespace pelloran
