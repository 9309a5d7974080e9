// The PNG keyword rules, checked when a text chunk is read and when one is written.
#pragma once

#include <string>
#include <string_view>

namespace pelloran::png {

// Why `latin1` is not a valid keyword (1 to 79 bytes of printable Latin-1, 32-126 and
// 161-255, with no leading, trailing or consecutive spaces), or nullptr when it is one.
const char* keyword_problem(std::string_view latin1);

// A key in double quotes for messages, written as printable() writes it.
std::string quoted(std::string_view utf8);

}  // namespace pelloran::png
