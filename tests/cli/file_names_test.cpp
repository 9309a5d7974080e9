// File names in list's JSON: distinct names give distinct strings, and each string gives its
// name back, for names that are not valid UTF-8 too.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/file_names.h"
#include "run_cli.h"
#include "support/png_builder.h"

namespace pelloran::testing {
namespace {

using cli::file_name_from_json;
using cli::file_name_to_json;

TEST(FileNames, EachByteThatIsNotUtf8IsALoneSurrogateAndComesBack) {
    struct Case {
        std::string name;
        std::string json;
    };
    const Case cases[] = {
        {"photo.png", R"("photo.png")"},
        {"caf\xc3\xa9 \xe2\x98\x83.png", "\"caf\xc3\xa9 \xe2\x98\x83.png\""},
        {"bad\xff.png", R"("bad\udcff.png")"},
        {"bad\xfe.png", R"("bad\udcfe.png")"},
        {"latin1 caf\xe9.png", R"("latin1 caf\udce9.png")"},
        {"\xc3", R"("\udcc3")"},                                 // a sequence cut short
        {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},             // an encoded surrogate
        {"\xc0\xaf", R"("\udcc0\udcaf")"},                       // an overlong '/'
        {"a\"b\\c\nd\te\x01", R"("a\"b\\c\nd\te\u0001")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(file_name_to_json(c.name), c.json);
        EXPECT_EQ(file_name_from_json(c.json), c.name);
    }
    // Other JSON spellings of the same name are read too.
    EXPECT_EQ(file_name_from_json(R"("\u00e9\ud83d\ude00\/")"), "\xc3\xa9\xf0\x9f\x98\x80/");
}

TEST(FileNames, WhatNamesNoFileIsRefused) {
    for (const std::string json : {R"(photo.png)", R"("open)", R"("\udc41")", R"("\ud800")", R"("\ud83d\u0041")",
                                   R"("\u0000")", R"("\x")", R"("\u12")", "\"a\x01\"", "\"\xff\"", R"("a"b")"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(file_name_from_json(json), std::nullopt);
    }
}

TEST(FileNames, ListGivesEachFileItsOwnString) {
    TempDir dir;
    const std::string png = png_with({text("Title", "x")});
    // The third name holds a genuine U+FFFD. Had bad bytes been replaced by that character, the
    // three names would have become one.
    const std::vector<std::string> names = {"bad\xff.png", "bad\xfe.png", "bad\xef\xbf\xbd.png"};
    for (const std::string& name : names) write_file(dir.file(name), png);
    const Outcome run = run_cli(dir, {"list", names[0], names[1], names[2]});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> given;
    for (std::string line; std::getline(lines, line);) {
        // Cuts out the file's JSON string with both its quotes: from the first quote after the
        // first colon to the one before the "key" member. Quotes inside a name are escaped, so
        // they cannot match that end.
        const std::size_t start = line.find('"', line.find(':'));
        const std::size_t end = line.find("\", \"key\"");
        ASSERT_NE(end, std::string::npos) << line;
        const auto name = file_name_from_json(line.substr(start, end + 1 - start));
        ASSERT_TRUE(name) << line;
        given.push_back(*name);
    }
    EXPECT_EQ(given, names);
}

}  // namespace
}  // namespace pelloran::testing
