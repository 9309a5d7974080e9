#include "document/json_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelloran::json {
namespace {

std::string escaped(std::string_view text, ShortEscapes short_escapes) {
    std::vector<char> out(max_escaped_character * text.size() + 1);
    return {out.data(), write_escaped(text, out.data(), short_escapes)};
}

// Byte by byte, the way a reader of the JSON rules would write it.
std::string reference(std::string_view text, ShortEscapes short_escapes) {
    std::string out;
    char buffer[max_escaped_character];
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            out += c;  // UTF-8 sequences pass as they are
            continue;
        }
        out.append(buffer, write_escaped_character(byte, buffer, short_escapes));
    }
    return out;
}

TEST(JsonString, EscapesEveryByteThatNeedsItAtEveryPlaceOfALongRun) {
    const std::string specials[] = {"\"", "\\", std::string(1, '\0'), "\x1f", "\n", "\r", "\t", "\b", "\f"};
    const std::string plain = "plain text \xc3\xa9\xe2\x82\xac with no escapes at all, long enough for 3 blocks";
    for (const std::string& special : specials) {
        for (std::size_t at = 0; at <= 40; ++at) {
            std::string text = plain.substr(0, at) + special + plain.substr(at);
            for (const ShortEscapes form : {ShortEscapes::all, ShortEscapes::newline_return_tab}) {
                EXPECT_EQ(escaped(text, form), reference(text, form)) << "at " << at;
                text.insert(0, special);  // two of them, one at the start
                EXPECT_EQ(escaped(text, form), reference(text, form)) << "at " << at;
                text.erase(0, special.size());
            }
        }
    }
    EXPECT_EQ(escaped("a\"b\\c\n\x01", ShortEscapes::newline_return_tab), "a\\\"b\\\\c\\n\\u0001");
    EXPECT_EQ(escaped(plain + plain, ShortEscapes::all), plain + plain);
}

}  // namespace
}  // namespace pelloran::json
