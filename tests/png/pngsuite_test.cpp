/*
 * Runs the reader over the PngSuite images in the test data folder and checks what it accepts,
 * refuses and extracts. The first test walks the folder and lets each file's name decide the
 * expected outcome; the second opens chosen files and compares their text entries in order. Both
 * go through read_path, which gives a MetadataStore or an error that describe() turns into the
 * failure message.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "base/error.h"
#include "read_helpers.h"

namespace pelloran::testing {
namespace {

namespace fs = std::filesystem;

TEST(PngSuite, DamagedFilesFailAndAllOthersOpen) {
    int damaged = 0;
    int good = 0;
    for (const auto& item : fs::directory_iterator(fs::path(PELLORAN_TEST_DATA) / "pngsuite")) {
        const std::string name = item.path().filename().string();
        if (item.path().extension() != ".png") continue;
        SCOPED_TRACE(name);
        auto read = read_path(item.path().string());
        // A leading x marks a file that must fail to open; a name with another first letter must
        // open.
        if (name[0] == 'x') {
            ++damaged;
            EXPECT_FALSE(read.ok());
        } else {
            ++good;
            EXPECT_TRUE(read.ok()) << describe(read.error());
        }
    }
    // The exact totals guard the loop: with an empty or incomplete folder its checks would pass
    // without testing the files.
    EXPECT_EQ(damaged, 14);
    EXPECT_EQ(good, 161);
}

TEST(PngSuite, TextFilesGiveTheirEntries) {
    const std::string dir = std::string(PELLORAN_TEST_DATA) + "/pngsuite/";
    auto none = read_path(dir + "ct0n0g04.png");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().empty());

    const Pairs ctz = {
        {"Title", "PngSuite"},
        {"Author", "Willem A.J. van Schaik\n(willem@schaik.com)"},
        {"Copyright", "Copyright Willem van Schaik, Singapore 1995-96"},
        {"Description", ""},  // checked by its start below
        {"Software", "Created on a NeXTstation color using \"pnmtopng\"."},
        {"Disclaimer", "Freeware."},
    };
    for (const char* name : {"ct1n0g04.png", "ctzn0g04.png"}) {
        SCOPED_TRACE(name);
        auto read = read_path(dir + name);
        ASSERT_TRUE(read.ok()) << describe(read.error());
        Pairs pairs = pairs_of(read.value());
        ASSERT_EQ(pairs.size(), ctz.size());
        // With position 0, rfind can match at index 0 alone, so this is a starts-with test. The
        // long text is then cleared to equal the empty Description in ctz, and one comparison
        // covers the rest.
        EXPECT_EQ(pairs[3].second.rfind("A compilation of a set of images created to test the\nvarious", 0), 0u);
        pairs[3].second.clear();
        EXPECT_EQ(pairs, ctz);
    }
    // iTXt in English, Finnish, Greek, Hindi and Japanese, each with the same six keys.
    const std::pair<const char*, const char*> itxt_files[] = {
        {"cten0g04.png", "Canada 2011"},
        {"ctfn0g04.png", "Kanada 2011"},
        {"ctgn0g04.png", "\u039a\u03b1\u03bd\u03b1\u03b4\u03ac\u03c2 2011"},
        {"cthn0g04.png", "2011 \u0915\u0928\u093e\u0921\u093e"},
        {"ctjn0g04.png", "\u8457\u4f5c\u6a29"},
    };
    for (const auto& [name, in_copyright] : itxt_files) {
        SCOPED_TRACE(name);
        auto read = read_path(dir + name);
        ASSERT_TRUE(read.ok()) << describe(read.error());
        std::vector<std::string> keys;
        for (const Entry& entry : read.value().entries()) keys.push_back(entry.key);
        EXPECT_EQ(keys, (std::vector<std::string>{"Title", "Author", "Copyright", "Description", "Software",
                                                  "Disclaimer"}));
        EXPECT_NE(read.value().find("Copyright")->value.find(in_copyright), std::string::npos);
    }
}

}  // namespace
}  // namespace pelloran::testing
