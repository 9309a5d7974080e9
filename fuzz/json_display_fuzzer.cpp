// The JSON display form on arbitrary text. It never fails; its output is a fixed point
// (showing the display form again changes nothing); whatever it re-prints was JSON and
// still means the same; and a valid JSON container within sane limits is re-printed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "document/json_display.h"
#include "document/json_printer.h"
#include "document/json_reader.h"
#include "base/utf8.h"
#include "json_oracle.h"

namespace {

using namespace pelloran;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "display form: %s\n", what);
    __builtin_trap();
}

bool same_tokens(const std::vector<fuzz::Token>& a, const std::vector<fuzz::Token>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& x = a[i];
        const auto& y = b[i];
        if (x.kind != y.kind) return false;
        if (x.kind == fuzz::Token::Number ? !fuzz::same_number(x.text, y.text) : x.text != y.text)
            return false;
    }
    return true;
}

// Nesting and integer length well inside any sensible parser limit.
constexpr std::size_t modest_depth = 64;
constexpr std::size_t modest_integer = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string shown = format_value_for_display(input);
    if (format_value_for_display(shown) != shown) finding("not a fixed point");

    // Split after nearly every comma and every wide object searched on threads, the text
    // prints as it does on one thread.
    const json::Reading whole = json::read(input, {}, json::Parallel{});
    if (whole.verdict == json::Verdict::printable) {
        const json::Reading pieces = json::read(input, {}, json::Parallel{3, 1});
        if (json::print(input, pieces.plan, 2) != json::print(input, whole.plan, 1))
            finding("printed in pieces differently");
    }

    const bool valid_utf8 = utf8::is_valid(input);
    if (valid_utf8 && !utf8::is_valid(shown)) finding("valid UTF-8 in, invalid out");

    const auto parsed = fuzz::parse_json(input);
    if (shown != input) {
        if (!parsed) finding("re-printed a text that is not JSON");
        const auto reparsed = fuzz::parse_json(shown);
        if (!reparsed) finding("printed text that is not JSON");
        if (shown.find(" \n") != std::string::npos || shown.back() == '\n' || shown.back() == ' ')
            finding("a line ends in a space or the text in a line break");
        // What a lone surrogate escape shows is the printer's own choice; everything else,
        // repeated keys included, must mean what the independent reading says.
        if (valid_utf8 && !parsed->lone_surrogate) {
            if (reparsed->duplicate_keys) finding("printed a key twice in one object");
            if (!same_tokens(fuzz::meaning_of(parsed->tokens), reparsed->tokens))
                finding("printed text means something else");
        }
        return 0;
    }
    if (parsed && valid_utf8 && !parsed->lone_surrogate && parsed->depth > 0 &&
        parsed->depth <= modest_depth && parsed->longest_integer <= modest_integer &&
        parsed->tokens.size() > 2) {
        // A non-empty container re-prints over several lines, so its one-line form must change.
        const std::string compact = fuzz::compact_json(input);
        if (format_value_for_display(compact) == compact) finding("valid JSON shown unchanged");
    }
    return 0;
}
