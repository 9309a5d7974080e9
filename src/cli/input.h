// Standard input, read in full: the value for set and display, the lines for import.
#pragma once

#include <string>

#include "base/error.h"

namespace pelloran::cli {

// Every byte on standard input, as given. A regular file is sized from fstat and read
// into one allocation; more than max_input_size bytes are refused before they are stored.
Result<std::string> read_standard_input();

inline constexpr std::size_t max_input_size = std::size_t{1} << 30;

}  // namespace pelloran::cli
