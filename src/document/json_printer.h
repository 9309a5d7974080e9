// Writes a JSON text that json::read found printable in its display layout: two spaces of
// indentation per level, one member or element per line.
#pragma once

#include <string>
#include <string_view>

#include "document/json_plan.h"

namespace pelloran::json {

// A text with split points and no repeated keys is printed on the threads available.
std::string print(std::string_view text, const Plan& plan);
// On at most `threads` threads, the calling one included.
std::string print(std::string_view text, const Plan& plan, unsigned threads);

}  // namespace pelloran::json
