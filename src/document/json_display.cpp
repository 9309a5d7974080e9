#include "document/json_display.h"

#include "document/json_printer.h"
#include "document/json_reader.h"

namespace pelloran {

namespace {

// Indentation grows with depth, so a small, deeply nested text could print to gigabytes;
// past this size the value is shown as it is, like any text that is not JSON.
std::size_t display_size_limit(std::size_t value_size) { return 16 * value_size + (16u << 20); }

}  // namespace

std::string format_value_for_display(std::string_view value) {
    const std::size_t size_limit = display_size_limit(value.size());
    const std::optional<json::Plan> plan = json::read(value, size_limit);
    if (!plan) return std::string(value);
    std::optional<std::string> printed = json::print(value, *plan, size_limit);
    if (!printed) return std::string(value);
    return std::move(*printed);
}

}  // namespace pelloran
