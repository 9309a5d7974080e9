// Checking that bytes are well-formed UTF-8, the fast way and the plain way; utf8::is_valid
// picks the fast one where the processor has it. Both are here so they can be held against
// each other.
#pragma once

#include <string_view>

namespace pelloran::utf8 {

// One code point at a time.
bool is_valid_scalar(std::string_view text);

// 16 bytes at a time with SSSE3 byte shuffles; false where the processor lacks them
// (has_vector_validation() tells).
bool has_vector_validation();
bool is_valid_vector(std::string_view text);

}  // namespace pelloran::utf8
