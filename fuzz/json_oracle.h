// A second, independent reading of JSON for the display-form fuzzer: a plain iterative
// parser of RFC 8259 plus the bare words NaN, Infinity and -Infinity. It yields the value
// as a flat token stream; meaning_of() reads that stream into a tree to settle repeated keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelloran::fuzz {

struct Token {
    enum Kind { BeginObject, EndObject, BeginArray, EndArray, Key, String, Number, True, False, Null };
    Kind kind;
    std::string text;  // decoded string or key; a number's own spelling
};

struct ParsedJson {
    std::vector<Token> tokens;
    std::size_t depth = 0;              // deepest nesting of objects and arrays
    std::size_t longest_integer = 0;    // digits of the longest number without fraction or exponent
    bool duplicate_keys = false;        // some object repeats a key
    bool lone_surrogate = false;        // some \u escape names half a surrogate pair alone
};

std::optional<ParsedJson> parse_json(std::string_view text);

// The tokens of what a parsed value means: read into a tree where, in an object whose key
// repeats, the last value wins at the place where the key first appeared, then written out
// again. Both ways go with a stack of their own, however deep the value nests.
std::vector<Token> meaning_of(const std::vector<Token>& tokens);

// Whether two number spellings name the same number: integers exactly (minus zero is zero),
// everything else as IEEE doubles (NaN equal to NaN, zeros by sign).
bool same_number(std::string_view a, std::string_view b);

// The text with every JSON whitespace outside strings removed (for text that parses).
std::string compact_json(std::string_view text);

}  // namespace pelloran::fuzz
