#include "document/json_display.h"

#include "document/json_printer.h"
#include "document/json_reader.h"

namespace pelloran {

namespace {

// While a value is selected the window holds the value itself (in the store) and its display
// form; the viewer lays out only what is on screen, so the display form is all a line costs.
// Eight times the value covers every shape people store, down to a flat array of one-digit
// numbers (2.5 times) or records nested a few deep; the 64 MiB let small values print in full
// however deep they nest (5,000 nested arrays print 50 MB). Only indentation that grows
// past that, deep nesting over many lines, is shown as stored: 60 MB of arrays nested 16 deep
// would print 1.1 GB.
json::PrintBudget display_budget(std::size_t value_size) { return {8 * value_size + (std::size_t{64} << 20)}; }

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
