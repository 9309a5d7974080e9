// Checks that a text is exactly one JSON text and plans its printing (json_plan.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "document/json_plan.h"

namespace pelloran::json {

enum class Verdict : std::uint8_t {
    not_json,   // not one JSON text (RFC 8259 plus the bare words NaN, Infinity, -Infinity)
    // JSON as far as it was read when its printed form passed the budget; the rest is not
    // read, as the text is shown as it is either way.
    too_large,
    printable,
};

// The most bytes the printed form may take.
struct PrintBudget {
    std::size_t limit = SIZE_MAX;
};

struct Reading {
    Verdict verdict = Verdict::not_json;
    Plan plan;  // for a printable text
};

// Where reading and printing a text take several threads.
struct Parallel {
    // Split points (json_plan.h) about this many bytes of text apart; 0 for none.
    std::size_t split_every = 0;
    // Objects of at least this many members look for repeated keys on several threads; 0
    // for never.
    std::size_t wide_object_from = 0;
};

// For a text of `text_size` bytes: a few pieces for each thread the printer may use, none
// below parallel_text_from. A smaller text prints in under about 20 ms on one thread
// (nested arrays print at 600 MB/s).
inline constexpr std::size_t parallel_text_from = std::size_t{12} << 20;
Parallel parallel_for(std::size_t text_size);

Reading read(std::string_view text, PrintBudget budget = {});
Reading read(std::string_view text, PrintBudget budget, Parallel parallel);

}  // namespace pelloran::json
