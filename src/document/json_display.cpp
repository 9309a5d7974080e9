#include "document/json_display.h"

#include "document/json_printer.h"
#include "document/json_reader.h"

namespace pelloran {

namespace {

// While a value is selected the window holds the value itself (in the store) and its display
// form; each printed line is also charged 4 bytes, a margin from when the viewer kept an
// index of line starts (it now lays out only what is on screen). Letting the display form
// and that margin cost at most twice the value keeps the two within three times the value
// (a 60 MB value: 180 MB), whatever its shape. The 8 MiB let small values print in full however deep they nest
// (1,000 nested arrays print 2 MB) and cover a 10 MB one-line JSON of records, whose display
// form of 19 MB in 1 million lines costs 23.6 MB. Past it the value is shown as it is.
json::PrintBudget display_budget(std::size_t value_size) {
    constexpr std::size_t per_line_margin = 4;
    return {2 * value_size + (8u << 20), per_line_margin};
}

}  // namespace

DisplayForm make_display_form(std::string_view value) {
    const json::Reading reading = json::read(value, display_budget(value.size()));
    switch (reading.verdict) {
    case json::Verdict::printable: return {json::print(value, reading.plan)};
    case json::Verdict::too_large: return {std::string(value), true};
    case json::Verdict::not_json: break;
    }
    return {std::string(value)};
}

std::string format_value_for_display(std::string_view value) { return make_display_form(value).text; }

}  // namespace pelloran
