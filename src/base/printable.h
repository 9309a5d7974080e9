// Text that may come from anywhere (a file name above all) made safe to show in one line of
// a message: control characters and bytes that are not UTF-8 are written as escapes.
#pragma once

#include <string>
#include <string_view>

namespace pelloran {

// `utf8` with C0 controls, DEL, C1 controls, U+2028 and U+2029 written as \n, \t, \r,
// \x1b, \x7f, \u0085, \u2028, and every byte that starts no well-formed UTF-8 sequence as
// \xNN; everything else is kept as it is. The result is always valid UTF-8.
std::string printable(std::string_view utf8);

}  // namespace pelloran
