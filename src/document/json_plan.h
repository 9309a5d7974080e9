// What json::read hands json::print besides the text: the size of the printed form, and the
// members to move or leave out where an object repeats a key.
//
// Repeated keys. In an object whose key repeats, the last value wins and the member stays
// where the key first appeared. The printer copies straight from the text and never builds
// a tree, so the reader, which sees the whole object, notes two kinds of patch, each naming
// a member by the offset of its key's opening quotation mark:
//   - FirstMember, for a key's first occurrence: print its key, then the value found at
//     `value` (the last occurrence's), then go on reading at `resume` (past its own value);
//   - LaterMember, for every later occurrence: skip the whole member, reading on at `resume`.
// Keys compare by their decoded text ("a" and "\u0061" are one key); the hash table and the
// comparisons behind that are json_open_keys.h's.
//
// Worked example: in {"a":1,"b":2,"a":[3]} the first key "a" starts at offset 1 and its
// value ends before 6; the second "a" starts at 13, its value [3] at 17, ending before 20.
//   first_members = {key 1, resume 6, value 17}   later_members = {key 13, resume 20}
// The printer reaches the key at 1, prints "a": and then the value at 17, [3], and goes on
// at 6 with ,"b":2; at 13 it finds a later member and jumps to 20, the closing brace:
//     {
//       "a": [
//         3
//       ],
//       "b": 2
//     }
// A winning value may hold repeated keys of its own: they are noted by their own offsets,
// which the printer meets while it reads that value, wherever the value stands.
//
// What the printer trusts, and the reader guarantees, once json::read says printable:
//   - the text is exactly one JSON text: grammar, escapes and UTF-8 checked, so the printer
//     reads it without bounds checks (a closing token always lies ahead) and no error paths;
//   - both lists are sorted by key offset, every key offset is where the printer stands
//     after the whitespace that follows "{" or ",", every `value` offset is the first byte
//     of a value, every `resume` offset the byte just past a value;
//   - print_size_bound is at least the size of the printed text, so its buffer is sized once.
//
// Split points. A large text is printed in pieces on several threads. The reader notes, about
// every few megabytes, a comma between two members or elements where printing can start
// afresh: the containers open there (each past its first item) and the print-size bound of
// all that comes before the comma. The counts add up item by item, so the bound of a piece is
// the difference between its split point and the next one's, and each piece can be printed at
// that offset of one buffer while the others are; see json_printer.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelloran::json {

inline constexpr std::uint32_t no_offset = UINT32_MAX;

struct LaterMember {
    std::uint32_t key;
    std::uint32_t resume;
};

struct FirstMember {
    std::uint32_t key;
    std::uint32_t resume;
    std::uint32_t value;
};

// Split points are noted only where this few containers are open.
inline constexpr std::size_t most_split_depth = 16;

struct SplitPoint {
    std::uint32_t comma;  // offset of the comma
    std::uint32_t depth;  // containers open there
    // What print_size_bound counts for the printed text before the comma.
    std::size_t bound_before;
    std::array<char, most_split_depth> closers;  // their closing brackets, outermost first
};

struct Plan {
    // Exact for a text without repeated keys, except that a number converted through a
    // double (more than 15 significant digits, or far from 1) counts the longest form it
    // may take.
    std::size_t print_size_bound = 0;
    std::size_t line_count = 1;  // line breaks printed, plus one
    // Both empty for the usual text without repeated keys.
    std::vector<LaterMember> later_members;
    std::vector<FirstMember> first_members;
    // In text order; none for a small text. Of no use where keys repeat: the printer would
    // have to follow the patches across pieces.
    std::vector<SplitPoint> splits;
};

// The entry for `key` in `members` (sorted by key), or nullptr. `hint` is where the previous
// search ended; the printer mostly reads forward, so the answer is usually right there.
template <class Member>
const Member* find_member(const std::vector<Member>& members, std::size_t& hint, std::uint32_t key) {
    const bool hint_fits = hint <= members.size() && (hint == members.size() || members[hint].key >= key) &&
                           (hint == 0 || members[hint - 1].key < key);
    if (!hint_fits) {
        hint = static_cast<std::size_t>(
            std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& member, std::uint32_t k) { return member.key < k; }) -
            members.begin());
    }
    if (hint < members.size() && members[hint].key == key) return &members[hint++];
    return nullptr;
}

}  // namespace pelloran::json
