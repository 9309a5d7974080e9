// The display form of a value: a JSON text re-printed with two-space indentation, anything
// else returned unchanged. UTF-8 in and out; never fails.
#pragma once

#include <string>
#include <string_view>

namespace pelloran {

struct DisplayForm {
    std::string text;
    // The value is JSON, but its printed form would take too much memory: shown as it is.
    bool shown_unformatted_for_size = false;
};

DisplayForm make_display_form(std::string_view value);

// make_display_form(value).text
std::string format_value_for_display(std::string_view value);

}  // namespace pelloran
