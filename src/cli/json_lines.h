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
    std::string file;  // the "file" member of a dump of several files, as the path's bytes
};

// The entry on one line (without its line feed), or the reason it is not one. `with_file`:
// the line must also have a "file" string member (as list of several files prints it),
// where \udc80 to \udcff stand for the bytes 0x80 to 0xff of a name that is not UTF-8;
// otherwise a "file" member is refused.
std::variant<LineEntry, std::string> parse_entry_line(std::string_view line, bool with_file = false);

}  // namespace pelloran::cli
