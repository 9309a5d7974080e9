#include "files/temporary_names.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace pelloran {

namespace {

constexpr std::size_t random_digits = 12;
constexpr std::size_t check_digits = 4;
// Names up to this length are kept whole; longer ones are cut and carry a digest of the
// whole name, so that the temporary name stays under the usual 255-byte limit.
constexpr std::size_t whole_name_limit = 200;
constexpr std::size_t cut_name_length = 180;

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325u) {
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return hash;
}

std::string hex(std::uint64_t value, std::size_t digits) {
    static constexpr char alphabet[] = "0123456789abcdef";
    std::string out(digits, '0');
    for (std::size_t i = digits; i-- > 0; value >>= 4) out[i] = alphabet[value & 15];
    return out;
}

// Everything before the random part: ".NAME.pelloran-".
std::string stem_for(std::string_view name) {
    if (name.size() <= whole_name_limit) return "." + std::string(name) + ".pelloran-";
    std::size_t cut = cut_name_length;
    // Never in the middle of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return "." + std::string(name.substr(0, cut)) + "~" + hex(fnv1a(name), 16) + ".pelloran-";
}

std::string check_for(std::string_view name, std::string_view random_part) {
    return hex(fnv1a(random_part, fnv1a(name)) >> 48, check_digits);
}

std::uint64_t random_bits() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) return bits;
    // No random source: the clock still varies between attempts, and a clash only costs a retry.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(::getpid());
}

bool lower_hex(std::string_view text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::string temporary_name_for(std::string_view name) {
    const std::string random_part = hex(random_bits(), random_digits);
    return stem_for(name) + random_part + "-" + check_for(name, random_part);
}

bool is_temporary_name_for(std::string_view entry, std::string_view name) {
    const std::string stem = stem_for(name);
    if (entry.size() != stem.size() + random_digits + 1 + check_digits || !entry.starts_with(stem)) return false;
    const std::string_view random_part = entry.substr(stem.size(), random_digits);
    const std::string_view check = entry.substr(stem.size() + random_digits + 1);
    return lower_hex(random_part) && entry[stem.size() + random_digits] == '-' && check == check_for(name, random_part);
}

}  // namespace pelloran
