// The speed tricks, each of which can be switched off at run time so that a benchmark can
// measure what it buys, side by side in one run. For benchmarks only: the environment
// variable PELLORAN_TRICKS_OFF names the tricks to leave out, separated by commas ("all"
// for every one); it is read once, on the first question.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelloran {

enum class Trick : std::uint8_t {
    parallel_check,  // threads check a large file's CRCs ahead of the reading thread
    prefault,        // a thread faults in a large inflate's output pages
    print_pieces,    // large JSON printed in pieces on several threads
    wide_search,     // the keys of a very wide object searched for repeats on several threads
    avx2,            // AVX2 paths for UTF-8 checking and JSON escaping
    map_read,        // a large file's CRCs computed straight from a mapping of it
    crc_fold,        // the CRC folded 256 or 512 bits at a time (VPCLMULQDQ)
};

// The name PELLORAN_TRICKS_OFF knows `trick` by ("parallel-check", ...).
std::string_view trick_name(Trick trick);

// Whether `trick` may be used: not named in PELLORAN_TRICKS_OFF.
bool trick_on(Trick trick);

// The tricks named in `names` (as PELLORAN_TRICKS_OFF is written), one bit each by their
// value; unknown names are ignored.
std::uint32_t tricks_named(std::string_view names);

}  // namespace pelloran
