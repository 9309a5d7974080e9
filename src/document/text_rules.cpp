/*
 * Builds the window title, shortens a value to a preview and trims white space from both ends of a
 * text. Steps through text go by the utf8 boundary helpers, not by single bytes.
 */
#include "document/text_rules.h"

#include "base/utf8.h"

namespace pelloran {

std::string file_name_of(std::string_view path) {
    // A trailing slash never names a file we opened, so the last component is after the last '/'.
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string window_title(const std::optional<std::string>& current_file, bool has_unsaved_changes) {
    std::string title = "Pelloran";
    if (current_file) {
        title += " - ";
        title += file_name_of(*current_file);
        if (has_unsaved_changes) title += " *";
    }
    return title;
}

// Walks no further than max_length steps, however long the value. With a limit of 3, "abc" comes
// back whole and "abcd" becomes "abc...", so the dots come on top of the limit.
std::string truncate_value(std::string_view value, std::size_t max_length) {
    std::size_t at = 0;
    for (std::size_t count = 0; count < max_length; ++count) {
        if (at >= value.size()) return std::string(value);
        at = utf8::next_boundary(value, at);
    }
    if (at >= value.size()) return std::string(value);
    std::string preview(value.substr(0, at));
    preview += "...";
    return preview;
}

// The zero-width space U+200B is just past the range and stays.
bool is_trimmed_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim_text(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t next = utf8::next_boundary(text, begin);
        if (!is_trimmed_space(utf8::decode_at(text, begin))) break;
        begin = next;
    }
    std::size_t end = text.size();
    // Stopping at begin leaves an all-space text empty.
    while (end > begin) {
        const std::size_t previous = utf8::previous_boundary(text, end);
        if (!is_trimmed_space(utf8::decode_at(text, previous))) break;
        end = previous;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace pelloran
