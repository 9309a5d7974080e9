/*
 * Pins down the string rules for window titles, file names, shortened values and trimmed text,
 * each by literal input and expected output. The functions are called directly and keep nothing
 * between the checks. Lengths count code points and spaces are matched as whole UTF-8 sequences,
 * which is why many inputs are spelled out as bytes.
 */
#include "document/text_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace pelloran {
namespace {

TEST(WindowTitle, FollowsFileAndUnsavedState) {
    EXPECT_EQ(window_title(std::nullopt, false), "Pelloran");
    // Without a path the unsaved state does not show: no star is added.
    EXPECT_EQ(window_title(std::nullopt, true), "Pelloran");
    EXPECT_EQ(window_title("/home/me/pictures/photo.png", false), "Pelloran - photo.png");
    EXPECT_EQ(window_title("/home/me/pictures/photo.png", true), "Pelloran - photo.png *");
    EXPECT_EQ(window_title("photo.png", true), "Pelloran - photo.png *");
}

TEST(FileName, IsTheFinalComponent) {
    EXPECT_EQ(file_name_of("/a/b/c.png"), "c.png");
    EXPECT_EQ(file_name_of("c.png"), "c.png");
    EXPECT_EQ(file_name_of("/a b/é.png"), "é.png");
}

TEST(Preview, CutsAfterEightyCodePoints) {
    const std::string eighty(80, 'x');
    EXPECT_EQ(truncate_value(eighty), eighty);
    EXPECT_EQ(truncate_value(eighty + "y"), eighty + "...");
    EXPECT_EQ(truncate_value(""), "");

    // The 40 pairs are 80 code points in 200 bytes, and the "z" is the 81st, so it alone gives way
    // to the dots. A count in bytes would stop at 80, after 16 pairs.
    std::string wide;  // 81 two-byte and three-byte characters: never cut inside one
    for (int i = 0; i < 40; ++i) wide += "é€";
    wide += "z";
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "é€";
    EXPECT_EQ(truncate_value(wide), expected + "...");
    EXPECT_EQ(truncate_value(expected), expected);

    EXPECT_EQ(truncate_value("line\nbreak\t kept"), "line\nbreak\t kept");
}

TEST(Trim, RemovesExactlyTheListedSpacesFromBothEnds) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"  key  ", "key"},
        {"\t\n\v\f\r key \r\n", "key"},
        {"\x1c\x1d\x1e\x1fkey\x1f", "key"},                      // file/group/record/unit separators
        {"\xc2\x85\xc2\xa0key\xe3\x80\x80", "key"},              // U+0085, U+00A0, U+3000
        {"\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8akey\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f",
         "key"},                                                 // U+1680, U+2000..200A, 2028, 2029, 202F, 205F
        {"\xe2\x80\x8bkey\xe2\x80\x8b", "\xe2\x80\x8bkey\xe2\x80\x8b"},  // U+200B is not a space
        {"\xef\xbb\xbfkey", "\xef\xbb\xbfkey"},                  // nor is U+FEFF
        {"a  b\n c", "a  b\n c"},                                // inside untouched
        {" \n\t ", ""},
        {"", ""},
        {"value\n", "value"},                                    // a text area's final line break
    };
    for (const Case& c : cases) EXPECT_EQ(trim_text(c.in), c.out) << c.in;
}

TEST(Trim, LeavesInvalidUtf8Alone) {
    // Neither 0xff nor 0x80 can begin a UTF-8 sequence; trimming takes the spaces outside them and
    // stops there, without dropping or replacing them.
    EXPECT_EQ(trim_text(" \xff key \x80 "), "\xff key \x80");
}

}  // namespace
}  // namespace pelloran
