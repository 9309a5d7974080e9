// Small UTF-8 helpers shared by the core. Input that is not valid UTF-8 is stepped over
// one byte at a time (and decodes as U+FFFD), so no caller can be driven out of bounds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelloran::utf8 {

// Length of the well-formed sequence starting at text[at], or 0 when it is not one.
std::size_t sequence_length(std::string_view text, std::size_t at);

// Index just past the code point at `at` (at < text.size()).
std::size_t next_boundary(std::string_view text, std::size_t at);

// Index of the code point that ends at `end` (0 < end <= text.size()).
std::size_t previous_boundary(std::string_view text, std::size_t end);

// The code point at `at`, or U+FFFD for a byte that starts no well-formed sequence.
char32_t decode_at(std::string_view text, std::size_t at);

// No byte above 0x7F: the same text in ASCII, Latin-1 and UTF-8.
bool is_ascii(std::string_view bytes);

bool is_valid(std::string_view text);

// Writes the UTF-8 form of `code_point` at `out` (room for 4 bytes) and returns the end.
char* append(char* out, char32_t code_point);
void append(std::string& out, char32_t code_point);

// Latin-1 bytes as UTF-8.
std::string from_latin1(std::string_view bytes);

// UTF-8 with every ill-formed byte replaced by U+FFFD.
std::string sanitize(std::string_view bytes);

}  // namespace pelloran::utf8
