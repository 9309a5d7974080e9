// Display text of JSON numbers that are not plain integers.
#pragma once

#include <string>
#include <string_view>

namespace pelloran::json {

// Appends the display form of a number with a fraction or an exponent (already validated):
// the nearest double in its shortest round-trip digits, positional when the decimal
// exponent is in [-4, 16), else d.ddde+XX; beyond the double range Infinity or -Infinity,
// below it 0.0 or -0.0.
void append_number(std::string& out, std::string_view raw);

// Appends an integer exactly as written, except that minus zero is written 0.
void append_integer(std::string& out, std::string_view raw);

}  // namespace pelloran::json
