#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/json_display.h"
#include "document/json_number.h"
#include "document/json_printer.h"
#include "document/json_reader.h"

namespace pelloran {
namespace {

struct Case {
    const char* input;
    const char* display;  // nullptr: shown unchanged
};

void expect_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        const std::string expected = c.display != nullptr ? c.display : c.input;
        EXPECT_EQ(format_value_for_display(c.input), expected) << "input: " << c.input;
    }
}

TEST(JsonDisplay, Numbers) {
    expect_cases({
        {"1.50", "1.5"},
        {"1E2", "100.0"},
        {"0.1", "0.1"},
        {"-2.5e-3", "-0.0025"},
        {"0.0001", "0.0001"},  // exponent -4: still positional
        {"0.00001", "1e-05"},
        {"1e15", "1000000000000000.0"},
        {"1e16", "1e+16"},
        {"1.2345e16", "1.2345e+16"},
        {"1e22", "1e+22"},
        {"1.5e300", "1.5e+300"},
        {"5e-324", "5e-324"},
        {"0.0", "0.0"},
        {"-0.0", "-0.0"},
        {"0e99999999999999999999", "0.0"},
        {"1e400", "Infinity"},
        {"-1e400", "-Infinity"},
        {"1e-400", "0.0"},
        {"-1e-400", "-0.0"},
        {"123456789012345678", nullptr},
        {"-123456789012345678901234567890", nullptr},
        {"-0", "0"},
        {"NaN", nullptr},
        {"Infinity", nullptr},
        {"-Infinity", nullptr},
        {" \t\r\n42\n ", "42"},
    });
}

// Numbers of up to 15 significant digits are written from their digits; whatever they are,
// the result must be what converting through a double gives.
TEST(JsonDisplay, NumbersWrittenFromTheirDigitsMatchTheConversion) {
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int written_from_digits = 0;
    for (int i = 0; i < 200'000; ++i) {
        const std::uint64_t r = next();
        std::string raw = r % 2 ? "-" : "";
        const std::string digits = std::to_string(next() % 10'000'000'000'000'000u).substr(0, 1 + r % 18);
        const std::size_t point = (r >> 8) % (digits.size() + 1);
        raw += point == 0 ? "0" : digits.substr(0, point);
        if (point < digits.size() || (r >> 16) % 2) raw += "." + (point < digits.size() ? digits.substr(point) : "0");
        if ((r >> 20) % 3 == 0) raw += ((r >> 24) % 2 ? "e-" : "E+") + std::to_string((r >> 28) % 330);
        if (raw.find_first_of(".eE") == std::string::npos) continue;
        char fast[json::max_number_text];
        char converted[json::max_number_text];
        const std::size_t fast_size = json::write_short_number(raw, fast);
        if (fast_size == 0) continue;
        ++written_from_digits;
        const std::size_t converted_size = json::write_converted_number(raw, converted);
        ASSERT_EQ(std::string_view(fast, fast_size), std::string_view(converted, converted_size)) << raw;
    }
    EXPECT_GT(written_from_digits, 50'000);
    for (const char* raw : {"0.0", "-0.000", "100.5e-2", "0.000123e7", "123456789012345.0", "1.0e307", "9.99e-307"}) {
        char fast[json::max_number_text];
        char converted[json::max_number_text];
        const std::size_t fast_size = json::write_short_number(raw, fast);
        ASSERT_NE(fast_size, 0u) << raw;
        EXPECT_EQ(std::string_view(fast, fast_size),
                  std::string_view(converted, json::write_converted_number(raw, converted))) << raw;
    }
}

// Out of range, the direction comes from where the first significant digit lies, not from
// the sign of the written exponent.
// Full-precision numbers of every integer width up to 15, those that round up to the next
// power of ten among them.
TEST(JsonDisplay, PositionalNumbersFitTheirBound) {
    for (std::size_t k = 1; k <= 15; ++k) {
        for (const std::string& raw : {std::string(k, '9') + ".99999999999999999", "-" + std::string(k, '1') + ".2345678901234567",
                                       "4" + std::string(k - 1, '0') + ".0000000000000000001"}) {
            char out[json::max_number_text];
            EXPECT_LE(json::write_converted_number(raw, out), json::positional_number_bound(raw[0] == '-', k)) << raw;
        }
    }
    EXPECT_EQ(json::positional_number_bound(true, 3), std::string_view("-123.45678901234567").size());
}

TEST(JsonDisplay, OutOfRangeDirectionCountsTheDigits) {
    EXPECT_EQ(format_value_for_display("0." + std::string(500, '0') + "1e100"), "0.0");
    EXPECT_EQ(format_value_for_display("-1" + std::string(500, '0') + "e-100"), "-Infinity");
}

TEST(JsonDisplay, Layout) {
    expect_cases({
        {R"({"a":1,"b":[1,2]})", "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}"},
        {R"( { "a" : { } , "b" : [ ] } )", "{\n  \"a\": {},\n  \"b\": []\n}"},
        {"[[[]]]", "[\n  [\n    []\n  ]\n]"},
        {R"([{"x":null},true,false])", "[\n  {\n    \"x\": null\n  },\n  true,\n  false\n]"},
        {"{}", nullptr},
        {"[]", nullptr},
        {"true", nullptr},
        {"null", nullptr},
        {R"("just a string")", nullptr},
    });
}

TEST(JsonDisplay, RepeatedKeys) {
    expect_cases({
        // Last value, first place; keys compare by their decoded text.
        {R"({"a":1,"b":2,"a":3})", "{\n  \"a\": 3,\n  \"b\": 2\n}"},
        {R"({"a":1,"\u0061":[2],"a":{"c":4}})", "{\n  \"a\": {\n    \"c\": 4\n  }\n}"},
        // A key that starts another one is a different key.
        {R"({"ab":1,"a":2,"a\\":3})", "{\n  \"ab\": 1,\n  \"a\": 2,\n  \"a\\\\\": 3\n}"},
        // Keys of a nested object are its own.
        {R"({"x":{"b":1},"b":2})", "{\n  \"x\": {\n    \"b\": 1\n  },\n  \"b\": 2\n}"},
        {R"({"x":{"x":1,"x":2},"x":3})", "{\n  \"x\": 3\n}"},
        // The winning value has repeats of its own; the last member is a repeat.
        {R"({"a":[1],"b":{"x":1,"x":2},"a":{"y":1,"y":{"z":0},"w":2}})",
         "{\n  \"a\": {\n    \"y\": {\n      \"z\": 0\n    },\n    \"w\": 2\n  },\n"
         "  \"b\": {\n    \"x\": 2\n  }\n}"},
    });
}

TEST(JsonDisplay, RepeatedKeysInALargeObject) {
    std::string input = "{";
    std::string expected = "{";
    for (int i = 0; i < 40; ++i) {
        const std::string key = "\"k" + std::to_string(i) + "\"";
        input += key + ":" + std::to_string(i) + ",";
        expected += "\n  " + key + ": " + (i == 7 ? "\"late\"" : std::to_string(i)) + ",";
    }
    input += R"("\u006b7":"late","k0":0})";
    expected.back() = '\n';
    expected += "}";
    EXPECT_EQ(format_value_for_display(input), expected);
}

// Past 16 members keys are found through a hash table; stored keys with escapes are hashed by
// their decoded text, and raw keys that are prefixes of each other stay distinct.
TEST(JsonDisplay, RepeatedKeysInALargeObjectCompareDecodedText) {
    std::string input = R"({"\u0061":1,"b\\":2,"ab":3,)";
    std::string expected = "{\n  \"a\": 5,\n  \"b\\\\\": 6,\n  \"ab\": 3,";
    for (int i = 0; i < 20; ++i) {
        input += "\"k" + std::to_string(i) + "\":0,";
        expected += "\n  \"k" + std::to_string(i) + "\": 0,";
    }
    input += R"("a":5,"b":7,"\u0062\\":6,"a\"":8})";
    expected += "\n  \"b\": 7,\n  \"a\\\"\": 8\n}";
    EXPECT_EQ(format_value_for_display(input), expected);
}

// An object of (raw key, decoded key, value) members, written compactly and as the display
// form should show it at `depth`: each key once, at its first place, with its last value.
struct ObjectModel {
    std::vector<std::array<std::string, 3>> members;

    std::string compact() const {
        std::string text = "{";
        for (const auto& [raw, key, value] : members) text += "\"" + raw + "\":" + value + ",";
        text.back() = '}';
        return text;
    }
    std::string shown(int depth, const std::vector<std::string>& shown_values) const {
        std::vector<std::string> order;
        std::map<std::string, std::size_t> last;
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (!last.count(members[i][1])) order.push_back(members[i][1]);
            last[members[i][1]] = i;
        }
        const std::string indent(2 * depth + 2, ' ');
        std::string text = "{";
        for (const std::string& key : order) text += "\n" + indent + "\"" + key + "\": " + shown_values[last[key]] + ",";
        text.back() = '\n';
        return text + std::string(2 * depth, ' ') + "}";
    }
};

// Thousands of members: keys parted by hash into many buckets. Repeats found while the object
// was small and once it is wide meet; a key with escapes repeats a plain one; the winning
// value is a wide object with repeats of its own.
TEST(JsonDisplay, RepeatedKeysInAVeryWideObject) {
    ObjectModel inner;
    std::vector<std::string> inner_shown;
    for (int i = 0; i < 40; ++i) {
        const std::string key = "i" + std::to_string(i % 30);
        inner.members.push_back({key, key, std::to_string(i)});
        inner_shown.push_back(std::to_string(i));
    }
    ObjectModel outer;
    std::vector<std::string> outer_shown;
    const auto add = [&](std::string raw, std::string key, std::string value, std::string shown) {
        outer.members.push_back({std::move(raw), std::move(key), std::move(value)});
        outer_shown.push_back(std::move(shown));
    };
    for (int i = 0; i < 20'000; ++i) {
        const std::string key = "k" + std::to_string(i);
        add(key, key, std::to_string(i), std::to_string(i));
        if (i == 3) add("k1", "k1", "-1", "-1");            // while small
        if (i == 9'000) add("k1", "k1", "-2", "-2");        // and once wide
        if (i == 12'000) add("k\\u0035000", "k5000", "\"e\"", "\"e\"");
        if (i == 15'000) add("k2", "k2", inner.compact(), inner.shown(1, inner_shown));
    }
    add("k19999", "k19999", "true", "true");
    EXPECT_EQ(format_value_for_display(outer.compact()), outer.shown(0, outer_shown));
    // The same with every wide object's buckets searched on several threads.
    const std::string text = outer.compact();
    EXPECT_EQ(json::print(text, json::read(text, {}, json::Parallel{0, 1}).plan), outer.shown(0, outer_shown));
}

// Past its first members a wide object keeps only where each key starts, and compares its
// keys when it closes; a repeat's value end is found again from the next member's key, back
// over the comma and whitespace. Each case: members before and after 20 others, written
// compactly and with whitespace, read on one thread and on several.
TEST(JsonDisplay, RepeatsFoundWhenAWideObjectCloses) {
    struct Member {
        std::string raw, key, value, shown;
    };
    struct WideCase {
        const char* what;
        std::vector<Member> first, last;
    };
    const std::vector<WideCase> cases = {
        {"escaped keys repeat plain ones, and the reverse",
         {{"a", "a", "1", "1"}},
         {{"\\u0061", "a", "2", "2"}, {"b\\u00e9", "b\u00e9", "3", "3"}, {"b\u00e9", "b\u00e9", "4", "4"}}},
        {"a lone surrogate escape equals only itself",
         {},
         {{"\\ud800", "\\ud800", "1", "1"}, {"\\udc00", "\\udc00", "2", "2"}, {"\\ud800", "\\ud800", "3", "3"}}},
        {"a first member repeated once wide, by the last member",
         {{"a", "a", "1", "1"}},
         {{"b", "b", "0", "0"}, {"a", "a", "[2]", "[\n    2\n  ]"}}},
        {"a key written three times once wide",
         {},
         {{"t", "t", "1", "1"}, {"u", "u", "{}", "{}"}, {"t", "t", "\"2\"", "\"2\""}, {"t", "t", "[]", "[]"}}},
        {"the values hold repeats of their own",
         {},
         {{"n", "n", R"({"b":1,"b":2})", "{\n    \"b\": 2\n  }"},
          {"m", "m", "0", "0"},
          {"n", "n", R"({"c":[1],"d":0,"c":[3]})", "{\n    \"c\": [\n      3\n    ],\n    \"d\": 0\n  }"}}},
    };
    for (const WideCase& c : cases) {
        std::vector<Member> members = c.first;
        for (int i = 0; i < 20; ++i) {
            const std::string key = "f" + std::to_string(i);
            members.push_back({key, key, std::to_string(i), std::to_string(i)});
        }
        members.insert(members.end(), c.last.begin(), c.last.end());
        ObjectModel model;
        std::vector<std::string> shown;
        std::string spaced = "{ ";
        for (const Member& m : members) {
            model.members.push_back({m.raw, m.key, m.value});
            shown.push_back(m.shown);
            spaced += "\"" + m.raw + "\" :\t" + m.value + " \r\n, ";
        }
        spaced.resize(spaced.size() - 2);
        spaced += "}";
        const std::string expected = model.shown(0, shown);
        for (const std::string& text : {model.compact(), spaced}) {
            for (const json::Parallel parallel : {json::Parallel{}, json::Parallel{0, 1}}) {
                const json::Reading reading = json::read(text, {}, parallel);
                ASSERT_EQ(reading.verdict, json::Verdict::printable) << c.what << "\n" << text;
                EXPECT_EQ(json::print(text, reading.plan), expected) << c.what << "\n" << text;
            }
        }
    }
}

// One key in two spellings that decode alike, two to four times, with the escaped one first,
// last or between: the last value wins at the first place. Each case stands alone, nested in
// an array, and in a wide object (found while it is small, once it is wide, or both), read on
// one thread, split into pieces, and with the wide object's keys searched on threads.
TEST(JsonDisplay, RepeatedKeysInMixedSpellings) {
    const std::vector<std::vector<std::string>> cases = {
        {"a", "\\u0061"},
        {"\\u0061", "a"},
        {"a", "\\u0061", "\\u0061"},
        {"a", "a", "\\u0061"},
        {"\\u0061", "a", "a"},
        {"\\u0061", "\\u0061", "a"},
        {"a", "\\u0061", "a", "\\u0061"},
        {"\\u0061", "a", "\\u0061", "a"},
        {"a", "\\u0061", "\\u0061", "\\u0061"},
        {"a", "\\u0061", "b", "\\u0061"},
    };
    for (const std::vector<std::string>& spellings : cases) {
        for (const bool wide : {false, true}) {
            // The 20 other members stand before all occurrences, or after the first or second.
            for (const std::size_t fillers_after : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
                if (!wide && fillers_after > 0) continue;
                ObjectModel model;
                std::vector<std::string> shown;
                const auto add = [&](const std::string& raw, const std::string& key, const std::string& value) {
                    model.members.push_back({raw, key, value});
                    shown.push_back(value);
                };
                const auto fillers = [&] {
                    for (int i = 0; wide && i < 20; ++i) add("f" + std::to_string(i), "f" + std::to_string(i), "0");
                };
                if (fillers_after == 0) fillers();
                for (std::size_t i = 0; i < spellings.size(); ++i) {
                    const std::string& raw = spellings[i];
                    add(raw, raw == "b" ? "b" : "a", std::to_string(i + 1));
                    if (i + 1 == fillers_after) fillers();
                }
                const std::string object = model.compact();
                const std::string where = object.substr(0, 80);
                const std::string nested = "[" + object + "]";
                const std::string nested_shown = "[\n  " + model.shown(1, shown) + "\n]";
                EXPECT_EQ(format_value_for_display(object), model.shown(0, shown)) << where;
                EXPECT_EQ(format_value_for_display(nested), nested_shown) << where;
                for (const json::Parallel parallel : {json::Parallel{1, 0}, json::Parallel{0, 1}}) {
                    for (const auto& [text, expected] : {std::pair{object, model.shown(0, shown)},
                                                         std::pair{nested, nested_shown}}) {
                        const json::Reading reading = json::read(text, {}, parallel);
                        ASSERT_EQ(reading.verdict, json::Verdict::printable) << where;
                        EXPECT_EQ(json::print(text, reading.plan, 4), expected) << where;
                    }
                }
            }
        }
    }
    // The case as it was met: three times, the last two escaped.
    EXPECT_EQ(format_value_for_display(R"({"a":1,"\u0061":2,"\u0061":3})"), "{\n  \"a\": 3\n}");
}

TEST(JsonDisplay, Strings) {
    expect_cases({
        {R"("caf\u00e9 \u00E9t\u00e9")", "\"café été\""},
        {"\"café ü 日本\"", nullptr},
        {R"("\ud834\udd1e")", "\"\xf0\x9d\x84\x9e\""},
        {R"("\/ / \u007f \u002F")", "\"/ / \x7f /\""},
        {R"("\" \\ \b \f \n \r \t")", nullptr},
        {R"("\u0022\u005c\u0008\u000a\u0009")", R"("\"\\\b\n\t")"},
        {R"("\u0000 \u001F \u0001")", R"("\u0000 \u001f \u0001")"},
        // Half a surrogate pair is written back as it was, whatever follows it.
        {R"(["\uD800", "\udc00x", "\uDd1e\uD834", "\ud800\u0041"])",
         "[\n  \"\\uD800\",\n  \"\\udc00x\",\n  \"\\uDd1e\\uD834\",\n  \"\\ud800A\"\n]"},
    });
}

TEST(JsonDisplay, NotJsonIsShownUnchanged) {
    expect_cases({
        {"", nullptr},
        {"   ", nullptr},
        {"hello", nullptr},
        {"A plain sentence.", nullptr},
        {"{} x", nullptr},
        {"[1] [2]", nullptr},
        {"\"line\nbreak\"", nullptr},
        {"\"tab\there\"", nullptr},
        {"\xef\xbb\xbf{}", nullptr},
        {"{} // note", nullptr},
        {"/* c */ {}", nullptr},
        {"{'a': 1}", nullptr},
        {"[1,]", nullptr},
        {R"({"a":1,})", nullptr},
        {R"({"a" 1})", nullptr},
        {"{1:2}", nullptr},
        {"[01]", nullptr},
        {"[1.]", nullptr},
        {"[.5]", nullptr},
        {"[1e]", nullptr},
        {"+1", nullptr},
        {"[-NaN]", nullptr},
        {"[Inf]", nullptr},
        {"nan", nullptr},
        {"True", nullptr},
        {"[\"\\x41\"]", nullptr},
        {"[\"\\u12\"]", nullptr},
        {"\"unterminated", nullptr},
        {"[\"\xff\"]", nullptr},
        {"[\"\xc3\"]", nullptr},
        {"[\"\xed\xa0\x80\"]", nullptr},
        {"\f{}", nullptr},
    });
    const std::string with_nul("[\"a\0b\"]", 7);
    EXPECT_EQ(format_value_for_display(with_nul), with_nul);
    const std::string nul_after("{}\0", 3);
    EXPECT_EQ(format_value_for_display(nul_after), nul_after);
}

TEST(JsonDisplay, DeepNesting) {
    // Unclosed: read without recursion until its indentation alone passes the budget.
    const std::string open(1'000'000, '[');
    EXPECT_EQ(format_value_for_display(open), open);
    // Not JSON at the end, within the budget.
    const std::string unclosed(1'000, '[');
    EXPECT_EQ(format_value_for_display(unclosed), unclosed);
    EXPECT_FALSE(make_display_form(unclosed).shown_unformatted_for_size);
    // Closed and valid, but its indentation would print terabytes: shown unchanged, and said so.
    const std::string objects = [] {
        std::string text;
        for (int i = 0; i < 50'000; ++i) text += R"({"a":)";
        text += "1";
        text.append(50'000, '}');
        return text;
    }();
    for (const std::string& closed : {std::string(100'000, '[') + std::string(100'000, ']'), objects}) {
        const DisplayForm shown = make_display_form(closed);
        EXPECT_EQ(shown.text, closed);
        EXPECT_TRUE(shown.shown_unformatted_for_size);
    }
    // Moderate depth prints in full.
    const std::string deep_ok = std::string(500, '[') + std::string(500, ']');
    const std::string shown = format_value_for_display(deep_ok);
    EXPECT_NE(shown, deep_ok);
    EXPECT_EQ(shown.substr(0, 6), "[\n  [\n");
    EXPECT_EQ(shown.substr(shown.size() - 6), "\n  ]\n]");
}

// D nested arrays print 2*D*D bytes, the least that any text nested D deep prints, so the
// reader refuses exactly those texts whose nesting alone passes the budget.
TEST(JsonDisplay, NestingIsRefusedExactlyWhereItsPrintedFormPassesTheBudget) {
    for (const std::size_t depth : {1u, 2u, 3u, 10u}) {
        const std::string text = std::string(depth, '[') + std::string(depth, ']');
        const std::size_t printed = 2 * depth * depth;
        const json::Reading reading = json::read(text, {printed});
        ASSERT_EQ(reading.verdict, json::Verdict::printable) << depth;
        EXPECT_EQ(json::print(text, reading.plan).size(), printed) << depth;
        EXPECT_EQ(json::read(text, {printed - 1}).verdict, json::Verdict::too_large) << depth;
        EXPECT_EQ(json::read("{\"a\":" + text + "}", {printed - 1}).verdict, json::Verdict::too_large) << depth;
    }
    // The display form may take eight times the value plus 64 MiB: 6,000 levels print
    // 72,000,000 bytes, within it once 599,392 spaces pad the input to 611,392 bytes.
    const std::string nested = std::string(6000, '[') + std::string(6000, ']');
    const std::string fits = nested + std::string(599'392, ' ');
    const DisplayForm shown = make_display_form(fits);
    EXPECT_EQ(shown.text.size(), 72'000'000u);
    EXPECT_FALSE(shown.shown_unformatted_for_size);
    const std::string too_deep = nested + std::string(599'391, ' ');
    EXPECT_EQ(make_display_form(too_deep).text, too_deep);
    EXPECT_TRUE(make_display_form(too_deep).shown_unformatted_for_size);
}

// The keys of a wide object are held while it is read: they count against the budget too.
TEST(JsonDisplay, TheKeysKeptCountAgainstTheBudget) {
    std::string text = "{";
    for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":0,";
    text.back() = '}';
    const std::size_t printed = json::print(text, json::read(text).plan).size();
    ASSERT_LT(printed, 2'000u);
    EXPECT_EQ(json::read(text, {2'000}).verdict, json::Verdict::too_large);
    EXPECT_EQ(json::read(text, {8'000}).verdict, json::Verdict::printable);
}

// The cap relies on the reader's count: exact, line breaks too, unless repeated keys leave
// members out or a number needs converting through a double.
TEST(JsonDisplay, ThePrintedSizeIsCountedExactly) {
    for (const char* text : {"7", "-0", "[1.50,-2.5e-3,1E2,0.00001,1e16,-0.0]",
                             R"("a\u00e9\/\u0001\ud834\udd1e\ud800")", "[]", "{}",
                             R"({"a":[1,{"b":null,"c":[]}],"\u0064":"x","e":{"f":[true,false]}})",
                             " [ [ [ 1 ] , 2 ] , \"\\\"\" ] "}) {
        const json::Reading reading = json::read(text);
        ASSERT_EQ(reading.verdict, json::Verdict::printable) << text;
        const std::string printed = json::print(text, reading.plan);
        EXPECT_EQ(reading.plan.print_size_bound, printed.size()) << text;
        EXPECT_EQ(reading.plan.line_count, 1 + std::count(printed.begin(), printed.end(), '\n')) << text;
    }
}

// Ordinary JSON is indented whatever its width: a flat array of two million one-digit numbers
// (4 MB) prints 2.5 times its size, records a few deep about five times.
TEST(JsonDisplay, WideJsonIsIndented) {
    std::string flat = "[";
    for (int i = 0; i < 2'000'000; ++i) flat += std::to_string(i % 10) + ",";
    flat.back() = ']';
    std::string records = "[";
    for (int i = 0; i < 200'000; ++i) records += R"({"id":)" + std::to_string(i) + R"(,"tags":["a","b"]},)";
    records.back() = ']';
    for (const std::string& text : {flat, records}) {
        const DisplayForm shown = make_display_form(text);
        EXPECT_FALSE(shown.shown_unformatted_for_size);
        EXPECT_EQ(shown.text.substr(0, 4), "[\n  ");
        EXPECT_GT(shown.text.size(), 2 * text.size());
    }
}

// Short items nested 32 deep print 33 times their size: past the budget of a 3 MB value,
// though each stands on a line of its own; so does nesting 16 deep over many lines. Reading stops there, so what follows is not
// looked at; a text found not to be JSON before is not said to be too large.
TEST(JsonDisplay, DeepJsonPastTheBudgetIsShownUnformattedAndSaidSo) {
    std::string deep(32, '[');
    for (int i = 0; i < 1'500'000; ++i) deep += "1,";
    deep += "1" + std::string(32, ']');
    // 60 MB of numbers each nested 16 deep would print 1.1 GB: past eight times the value.
    std::string amplifier = "[";
    for (int i = 0; amplifier.size() < 60'000'000; ++i)
        amplifier += (i > 0 ? "," : "") + std::string(16, '[') + std::to_string(i % 100) + std::string(16, ']');
    amplifier += "]";
    for (const std::string& text : {deep, deep + " x", deep.substr(0, deep.size() - 40), amplifier}) {
        const DisplayForm shown = make_display_form(text);
        EXPECT_EQ(shown.text, text);
        EXPECT_TRUE(shown.shown_unformatted_for_size);
    }
    for (const std::string& text : {"[1 " + deep, std::string("hello")}) {
        const DisplayForm shown = make_display_form(text);
        EXPECT_EQ(shown.text, text);
        EXPECT_FALSE(shown.shown_unformatted_for_size);
    }
}

TEST(JsonDisplay, ReprintingIsStable) {
    for (const char* input : {R"({"a":[1.50,{"b":"\u00e9\ud800"}],"c":-0,"d":1e400})",
                              R"([NaN,"\u0001",1e-7,1e22,{}])"}) {
        const std::string once = format_value_for_display(input);
        EXPECT_EQ(format_value_for_display(once), once) << input;
    }
}

}  // namespace
}  // namespace pelloran
