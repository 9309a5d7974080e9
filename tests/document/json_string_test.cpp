#include "document/json_string.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pelloran::json {
namespace {

using Escaper = char* (*)(std::string_view, char*, ShortEscapes);

// write_escaped takes an AVX2 path where the processor has one; the baseline is the other.
struct Path {
    const char* name;
    Escaper escape;
};
constexpr Path paths[] = {{"write_escaped", write_escaped}, {"baseline", write_escaped_baseline}};

// Readable memory with an unreadable page right after it, mapped once.
std::string_view guarded_page() {
    static const std::string_view page = [] {
        const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* const mapping = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED || ::mprotect(static_cast<char*>(mapping) + size, size, PROT_NONE) != 0) return std::string_view();
        return std::string_view(static_cast<char*>(mapping), size);
    }();
    return page;
}

// `text` copied to the end of the guarded page, so that a load past its end faults, and
// escaped into exactly the room the escaper is promised.
std::string escaped(std::string_view text, ShortEscapes short_escapes, Escaper escape = write_escaped) {
    const std::string_view page = guarded_page();
    if (text.size() > page.size()) return "text longer than a page";
    char* const copy = const_cast<char*>(page.data()) + page.size() - text.size();
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    std::vector<char> out(max_escaped_character * text.size());
    return {out.data(), escape({copy, text.size()}, out.data(), short_escapes)};
}

// Byte by byte, the way a reader of the JSON rules would write it.
std::string reference(std::string_view text, ShortEscapes short_escapes) {
    const bool all = short_escapes == ShortEscapes::all;
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (all && c == '\b') {
            out += "\\b";
        } else if (all && c == '\f') {
            out += "\\f";
        } else if (byte < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", byte);
            out += hex;
        } else {
            out += c;  // UTF-8 sequences and U+007F pass as they are
        }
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
                for (const Path& path : paths) {
                    EXPECT_EQ(escaped(text, form, path.escape), reference(text, form)) << path.name << " at " << at;
                    text.insert(0, special);  // two of them, one at the start
                    EXPECT_EQ(escaped(text, form, path.escape), reference(text, form)) << path.name << " at " << at;
                    text.erase(0, special.size());
                }
            }
        }
    }
    EXPECT_EQ(escaped("a\"b\\c\n\x01", ShortEscapes::newline_return_tab), "a\\\"b\\\\c\\n\\u0001");
    EXPECT_EQ(escaped(plain + plain, ShortEscapes::all), plain + plain);
}

// Texts that put every kind of byte at every place of a block, in runs, and end at every
// length, each escaped by both paths in both forms.
TEST(JsonString, BothPathsWriteTheByteByByteFormOfEveryKindOfText) {
    std::vector<std::string> texts;
    const std::string mixed = "{\"façade\": \"精細\\n\", \"ηλιοβασίλεμα\":\t[1, \"a\\\\b\"]}\x01\b\f\r\x1f\x7f\"\"\\\\ end";
    const std::string long_mixed = mixed + mixed;
    for (std::size_t length = 0; length <= 70; ++length) texts.push_back(long_mixed.substr(0, length));
    const std::string plain(80, 'p');
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte) {
        every_byte += static_cast<char>(byte);
        for (std::size_t at = 0; at <= 40; ++at)  // alone, at each place of a block
            texts.push_back(plain.substr(0, at) + static_cast<char>(byte) + plain);
    }
    for (std::size_t shift = 0; shift < 32; ++shift)  // all in a row, from each place of a block
        texts.push_back(plain.substr(0, shift) + every_byte + plain.substr(0, 32 - shift));
    for (const std::string special : {"\"", "\\", "\n", "\x01", "\b", "\"\\\n\x01\b"}) {
        for (std::size_t run = 1; run <= 40; ++run) {
            std::string text = plain.substr(0, run % 9);
            for (std::size_t i = 0; i < run; ++i) text += special;
            texts.push_back(text + plain);
        }
    }
    for (const std::string& text : texts) {
        for (const ShortEscapes form : {ShortEscapes::all, ShortEscapes::newline_return_tab}) {
            const std::string expected = reference(text, form);
            for (const Path& path : paths)
                EXPECT_EQ(escaped(text, form, path.escape), expected) << path.name << " on " << testing::PrintToString(text);
        }
    }
}

}  // namespace
}  // namespace pelloran::json
