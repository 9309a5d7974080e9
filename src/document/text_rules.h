// Pure rules the window applies to the document: title, file name, preview and trimming.
// All text is UTF-8; lengths are counted in code points.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelloran {

// Final component of a path ("/a/b/photo.png" -> "photo.png").
std::string file_name_of(std::string_view path);

// "Pelloran", "Pelloran - photo.png" or "Pelloran - photo.png *".
std::string window_title(const std::optional<std::string>& current_file, bool has_unsaved_changes);

// The list's preview: the first max_length code points followed by "..." when longer.
std::string truncate_value(std::string_view value, std::size_t max_length = 80);

// True for the characters that trimming removes from both ends of typed text.
bool is_trimmed_space(char32_t c);

// Removes is_trimmed_space characters from both ends; the inside is left untouched.
std::string trim_text(std::string_view text);

}  // namespace pelloran
