// The input of import: JSON Lines as list prints them, one {"key": K, "value": V} object a
// line. The reader is strict and small: an object of exactly those two string members (in
// either order, JSON whitespace anywhere between tokens), nothing nested, no recursion.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace pelloran::cli {

struct LineEntry {
    std::string key;
    std::string value;
};

// The entry on one line (without its line feed), or the reason it is not one.
std::variant<LineEntry, std::string> parse_entry_line(std::string_view line);

}  // namespace pelloran::cli
