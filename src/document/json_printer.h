// Writes a JSON text, already checked by json::read, in its display layout: two spaces of
// indentation per level, one member or element per line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "document/json_reader.h"

namespace pelloran::json {

// The printed text, or nothing once it would grow past `size_limit` bytes (indentation can
// make deeply nested input print far larger than it is read).
std::optional<std::string> print(std::string_view text, const Plan& plan, std::size_t size_limit);

}  // namespace pelloran::json
