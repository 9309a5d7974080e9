// The display form of a value: a JSON text re-printed with two-space indentation, anything
// else returned unchanged. UTF-8 in and out; never fails.
#pragma once

#include <string>
#include <string_view>

namespace pelloran {

std::string format_value_for_display(std::string_view value);

}  // namespace pelloran
