/*
 * Keeps the switched-off tricks as a bit mask, built from the environment on the first trick_on()
 * call and only tested after that. Changing the variable later in the run has no effect.
 */
#include "base/tricks.h"

#include <cstdlib>

namespace pelloran {

namespace {

// A trick missing from this list could not be switched off, neither by its name nor by "all".
constexpr Trick every_trick[] = {Trick::parallel_check, Trick::prefault, Trick::print_pieces, Trick::wide_search,
                                 Trick::avx2, Trick::map_read, Trick::crc_fold};

std::uint32_t bit(Trick trick) { return std::uint32_t{1} << static_cast<unsigned>(trick); }

}  // namespace

std::string_view trick_name(Trick trick) {
    switch (trick) {
    case Trick::parallel_check: return "parallel-check";
    case Trick::prefault: return "prefault";
    case Trick::print_pieces: return "print-pieces";
    case Trick::wide_search: return "wide-search";
    case Trick::avx2: return "avx2";
    case Trick::map_read: return "map";
    case Trick::crc_fold: return "crc-fold";
    }
    return "";
}

// "avx2,map" sets bits 4 and 5 and returns 48. Names must match exactly, spaces included, and an
// empty one between two commas matches nothing.
std::uint32_t tricks_named(std::string_view names) {
    std::uint32_t off = 0;
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 1);
        for (const Trick trick : every_trick)
            if (name == "all" || name == trick_name(trick)) off |= bit(trick);
    }
    return off;
}

bool trick_on(Trick trick) {
    static const std::uint32_t off = [] {
        const char* names = std::getenv("PELLORAN_TRICKS_OFF");
        return names ? tricks_named(names) : 0u;
    }();
    return (off & bit(trick)) == 0;
}

}  // namespace pelloran
