/*
 * Checks a Latin-1 keyword rule by rule, returning a fixed message for the first one broken, and
 * quotes UTF-8 text for messages.
 */
#include "png/keyword.h"

#include "base/printable.h"

namespace pelloran::png {

const char* keyword_problem(std::string_view latin1) {
    // Must come first: front() and back() below are undefined on an empty view.
    if (latin1.empty()) return "it is empty";
    if (latin1.size() > 79) return "it is longer than 79 bytes";
    if (latin1.front() == ' ') return "it starts with a space";
    if (latin1.back() == ' ') return "it ends with a space";
    char previous = 0;
    for (char ch : latin1) {
        // Where char is signed, 0xE9 would compare as -23 and be refused as below 32.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 32 || (byte > 126 && byte < 161)) return "it holds a character that is not printable";
        if (ch == ' ' && previous == ' ') return "it holds two spaces in a row";
        previous = ch;
    }
    return nullptr;
}

std::string quoted(std::string_view utf8) { return '"' + printable(utf8) + '"'; }

}  // namespace pelloran::png
