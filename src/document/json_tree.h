// A parsed JSON text as a flat array of nodes that point back into the source text, so the
// printer copies spans instead of rebuilding strings and numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelloran::json {

enum class Kind : std::uint8_t {
    object,
    array,
    string,   // span: the raw text between the quotation marks
    integer,  // span: the digits as written, minus sign included
    number,   // span: a number with a fraction or an exponent, as written
    nan,
    infinity,
    minus_infinity,
    true_literal,
    false_literal,
    null_literal,
    // An object member whose key came again later: its value is the node in `first`.
    replaced,
};

inline constexpr std::uint32_t no_node = UINT32_MAX;

struct Node {
    Kind kind;
    bool escaped = false;      // the string span holds backslash escapes
    bool key_escaped = false;  // the key span holds backslash escapes
    std::uint32_t next = no_node;   // next element or member of the same container
    std::uint32_t first = no_node;  // containers: first child; replaced: the current value
    std::uint32_t begin = 0;        // span in the source text (scalars)
    std::uint32_t size = 0;
    std::uint32_t key_begin = 0;    // object members: raw key span in the source text
    std::uint32_t key_size = 0;
};

struct Tree {
    std::string_view source;
    std::vector<Node> nodes;  // nodes[0] is the root
};

// Parses `text` as exactly one JSON text (plus the bare words NaN, Infinity, -Infinity),
// or returns nothing when it is not one.
std::optional<Tree> parse(std::string_view text);

}  // namespace pelloran::json
