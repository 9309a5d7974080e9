// Printing in pieces on several threads writes exactly what printing on one thread does.
// The split points come as close together as the test asks, so that small texts have many.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "document/json_printer.h"
#include "document/json_reader.h"
#include "document/parallel.h"

namespace pelloran {
namespace {

std::string print_on_one_thread(const std::string& text) {
    const json::Reading reading = json::read(text, {}, json::Parallel{});
    EXPECT_EQ(reading.verdict, json::Verdict::printable) << text;
    EXPECT_TRUE(reading.plan.splits.empty());
    return json::print(text, reading.plan, 1);
}

// Twenty arrays deep, an item before each inner one: the deepest commas are too deep for a
// split point.
std::string deep_arrays() {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "[" + std::to_string(i) + ",";
    text += "0";
    for (int i = 0; i < 20; ++i) text += "]";
    return text;
}

// Enough records that eight threads take several pieces each.
std::string records() {
    std::string text = "[";
    for (int i = 0; i < 300; ++i) {
        if (i != 0) text += ',';
        text += R"({"id":)" + std::to_string(i) + R"(,"x":0.1234567890123456)" + std::to_string(i % 10) +
                R"(,"tags":["a\"b","\u00e9"],"n":{"on":true,"list":[1,[2,{}],[]]}})";
    }
    return text + "]";
}

TEST(JsonPieces, PrintLikeOneThreadWhereverTheSplitPointsFall) {
    const std::vector<std::string> texts = {
        "[1,2,3]",
        R"({"a":[1,[2,3],{"b":[4,{"c":5}]}],"d":{"e":[],"f":{}},"g":[[[[6]]]]})",
        R"(["a\"b","\u00e9\n\ud834\udd1e",{"k\\":"\/","\u006b":"\ud800"},"end"])",
        "[0.12345678901234567,-123.45678901234567,1e400,1.50,-0,-0.0,12345678901234567890,5e-324,1E2]",
        "[true,false,null,NaN,Infinity,-Infinity,\"\"]",
        " [ 1 ,\n [ 2 , 3 ] ,\t{ \"a\" : 4 , \"b\" : [ ] } ] ",
        deep_arrays(),
        records(),
    };
    for (const std::string& text : texts) {
        const std::string expected = print_on_one_thread(text);
        // Split points after every comma, after some, and after none (a piece past the last comma).
        for (const std::size_t every : {std::size_t{1}, std::size_t{5}, std::size_t{997}, text.size()}) {
            const json::Reading reading = json::read(text, {}, json::Parallel{every, 0});
            ASSERT_EQ(reading.verdict, json::Verdict::printable) << text;
            if (every == 1) {
                EXPECT_FALSE(reading.plan.splits.empty()) << text;
            }
            if (every == text.size()) {
                EXPECT_TRUE(reading.plan.splits.empty()) << text;
            }
            for (const unsigned threads : {2u, 8u})
                EXPECT_EQ(json::print(text, reading.plan, threads), expected) << text << " every " << every;
        }
    }
}

// Where a key repeats, a member is printed where its text is not: those texts print on one thread.
TEST(JsonPieces, RepeatedKeysPrintOnOneThread) {
    const std::string text = R"({"a":1,"b":[1,2,3],"a":{"x":[4,5]},"c":{"d":1,"e":2,"d":[6,7]}})";
    const json::Reading reading = json::read(text, {}, json::Parallel{1, 0});
    ASSERT_FALSE(reading.plan.splits.empty());
    ASSERT_FALSE(reading.plan.later_members.empty());
    EXPECT_EQ(json::print(text, reading.plan, 8),
              "{\n  \"a\": {\n    \"x\": [\n      4,\n      5\n    ]\n  },\n  \"b\": [\n    1,\n    2,\n    3\n  ],\n"
              "  \"c\": {\n    \"d\": [\n      6,\n      7\n    ],\n    \"e\": 2\n  }\n}");
}

TEST(JsonPieces, OnlyLargeTextsHaveSplitPoints) {
    EXPECT_EQ(json::parallel_for(json::parallel_text_from - 1).split_every, 0u);
    // With one CPU to be had there are none at all.
    EXPECT_EQ(json::parallel_for(json::parallel_text_from).split_every > 0, json::available_threads() > 1);
}

}  // namespace
}  // namespace pelloran
