// Checks that a text is exactly one JSON text and notes what the printer needs beyond the
// text itself: where repeated keys are and how large the printed form can get.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace pelloran::json {

inline constexpr std::uint32_t no_offset = UINT32_MAX;

// What to do with an object member whose key repeats in its object.
struct MemberPatch {
    std::uint32_t resume = no_offset;  // offset just past this member's own value
    // First occurrence: offset of the last occurrence's value, printed in its place.
    // Later occurrences: no_offset, the member is left out.
    std::uint32_t value = no_offset;
};

struct Plan {
    // At least the size of the printed text, so the printer can allocate once.
    std::size_t print_size_bound = 0;
    // By the offset of the member's key (its opening quotation mark). Empty for the usual
    // text without repeated keys.
    std::unordered_map<std::uint32_t, MemberPatch> patches;
};

// The plan for printing `text`, or nothing when it is not one JSON text (RFC 8259 plus the
// bare words NaN, Infinity and -Infinity).
std::optional<Plan> read(std::string_view text);

}  // namespace pelloran::json
