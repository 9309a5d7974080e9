// Checking that bytes are well-formed UTF-8, the fast ways and the plain ways; utf8::is_valid
// picks the fastest the processor has. All are here so they can be held against each other.
#pragma once

#include <string_view>

namespace pelloran::utf8 {

// One code point at a time: the reference the others must agree with.
bool is_valid_scalar(std::string_view text);

// A state machine a byte a step, ASCII eight bytes at a time: for processors without SSSE3.
bool is_valid_stepwise(std::string_view text);

// In 16-byte blocks with SSSE3 byte shuffles, or 32-byte ones with AVX2's; false where the
// processor lacks them (has_ssse3() and has_avx2() tell).
bool has_ssse3();
bool is_valid_ssse3(std::string_view text);
bool has_avx2();
bool is_valid_avx2(std::string_view text);

}  // namespace pelloran::utf8
