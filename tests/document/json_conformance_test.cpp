// JSONTestSuite's parsing cases: y_ must be accepted, n_ rejected (shown unchanged), and
// for the i_ cases the table records what this reader does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "document/json_display.h"
#include "document/json_reader.h"
#include "base/utf8.h"

namespace pelloran {
namespace {

namespace fs = std::filesystem;

// n_ cases that use the bare words this reader accepts on purpose.
const std::set<std::string> accepted_n_cases = {
    "n_number_NaN.json",
    "n_number_infinity.json",
    "n_number_minus_infinity.json",
};

// Implementation-defined cases (the valid UTF-8 ones): true when accepted.
const std::map<std::string, bool> i_cases = {
    {"i_number_double_huge_neg_exp.json", true},        // 0.0
    {"i_number_huge_exp.json", true},                   // Infinity
    {"i_number_neg_int_huge_exp.json", true},           // -0.0
    {"i_number_pos_double_huge_exp.json", true},        // Infinity
    {"i_number_real_neg_overflow.json", true},          // -Infinity
    {"i_number_real_pos_overflow.json", true},          // Infinity
    {"i_number_real_underflow.json", true},             // 0.0
    {"i_number_too_big_neg_int.json", true},            // kept digit for digit
    {"i_number_too_big_pos_int.json", true},
    {"i_number_very_big_negative_int.json", true},
    {"i_object_key_lone_2nd_surrogate.json", true},     // lone surrogates written as they were
    {"i_string_1st_surrogate_but_2nd_missing.json", true},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", true},
    {"i_string_incomplete_surrogate_and_escape_valid.json", true},
    {"i_string_incomplete_surrogate_pair.json", true},
    {"i_string_incomplete_surrogates_escape_valid.json", true},
    {"i_string_invalid_lonely_surrogate.json", true},
    {"i_string_invalid_surrogate.json", true},
    {"i_string_inverted_surrogates_U+1D11E.json", true},
    {"i_string_lone_second_surrogate.json", true},
    {"i_structure_500_nested_arrays.json", true},
    {"i_structure_UTF-8_BOM_empty_object.json", false},  // a byte order mark is not whitespace
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JsonConformance, TestSuiteParsingCases) {
    const fs::path folder = fs::path(PELLORAN_TEST_DATA) / "json";
    std::set<std::string> i_seen;
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".json") continue;
        const std::string text = read_file(entry.path());
        if (!utf8::is_valid(text)) continue;  // cannot be a stored value
        ++checked;
        const bool accepted = json::read(text).verdict != json::Verdict::not_json;
        const std::string shown = format_value_for_display(text);
        bool expected = false;
        switch (name[0]) {
        case 'y': expected = true; break;
        case 'n': expected = accepted_n_cases.contains(name); break;
        case 'i': {
            const auto known = i_cases.find(name);
            ASSERT_NE(known, i_cases.end()) << name << " is missing from the i_ table";
            i_seen.insert(name);
            expected = known->second;
            break;
        }
        default: continue;
        }
        EXPECT_EQ(accepted, expected) << name;
        if (accepted) {
            EXPECT_EQ(format_value_for_display(shown), shown) << name << " re-prints differently";
        } else {
            EXPECT_EQ(shown, text) << name;
        }
    }
    EXPECT_GT(checked, 280);
    EXPECT_EQ(i_seen.size(), i_cases.size());
}

}  // namespace
}  // namespace pelloran
