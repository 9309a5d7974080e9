// Checking that bytes are well-formed UTF-8: utf8::is_valid takes the AVX2 way where the
// processor has it, the state machine elsewhere. Both are here, with the plain reading they
// are held against, so that the tests and benchmarks can compare them.
#pragma once

#include <string_view>

namespace pelloran::utf8 {

// One code point at a time: the reference the others must agree with.
bool is_valid_scalar(std::string_view text);

// A state machine a byte a step, ASCII eight bytes at a time: for processors without AVX2.
bool is_valid_stepwise(std::string_view text);

// In 32-byte blocks with AVX2's byte shuffles; false where the processor lacks AVX2
// (cpu_has_avx2() in base/cpu_features.h tells).
bool is_valid_avx2(std::string_view text);

}  // namespace pelloran::utf8
