// Checks that a text is exactly one JSON text and plans its printing (json_plan.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "document/json_plan.h"

namespace pelloran::json {

// The plan for printing `text`, or nothing when it is not one JSON text (RFC 8259 plus the
// bare words NaN, Infinity and -Infinity), or when it nests so deeply that its printed form
// would be larger than `print_size_limit` bytes.
std::optional<Plan> read(std::string_view text, std::size_t print_size_limit = SIZE_MAX);

}  // namespace pelloran::json
