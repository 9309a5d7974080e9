#include "document/json_display.h"

namespace pelloran {

// Placeholder until the JSON reader and printer land: shows every value unchanged.
std::string format_value_for_display(std::string_view value) { return std::string(value); }

}  // namespace pelloran
