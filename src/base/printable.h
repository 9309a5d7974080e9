// Text that may come from anywhere (a file name or a key) made safe to show in one line of
// a message: control characters, the controls of text direction and bytes that are not
// UTF-8 are written as escapes, so the text can neither hide nor reorder what stands around it.
#pragma once

#include <string>
#include <string_view>

namespace pelloran {

// `utf8` with C0 controls, DEL, C1 controls, U+2028 and U+2029 written as \n, \t, \r,
// \x1b, \x7f, \u0085, \u2028; the marks, embeddings, overrides and isolates of text
// direction (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as \u202e and the
// like; and every byte that starts no well-formed UTF-8 sequence as \xNN. Everything else is
// kept as it is. The result is always valid UTF-8.
std::string printable(std::string_view utf8);

}  // namespace pelloran
