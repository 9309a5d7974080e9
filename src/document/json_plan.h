// What json::read notes for the printer beyond the text itself: where repeated keys are and
// how large the printed form can get.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelloran::json {

inline constexpr std::uint32_t no_offset = UINT32_MAX;

// Members are named by the offset of their key (its opening quotation mark).

// A later occurrence of a repeated key: the member is left out.
struct LaterMember {
    std::uint32_t key;
    std::uint32_t resume;  // just past its value
};

// The first occurrence of a repeated key: the last occurrence's value is printed in its place.
struct FirstMember {
    std::uint32_t key;
    std::uint32_t resume;  // just past its own value
    std::uint32_t value;   // where the last occurrence's value starts
};

struct Plan {
    // At least the size of the printed text, so the printer can allocate once.
    std::size_t print_size_bound = 0;
    // Each sorted by key; both empty for the usual text without repeated keys.
    std::vector<LaterMember> later_members;
    std::vector<FirstMember> first_members;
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
