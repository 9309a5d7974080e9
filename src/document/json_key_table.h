// A flat open-addressing set of an object's keys, held as (hash, member index) pairs: the
// keys themselves stay in the text, so a member costs eight bytes of table and no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelloran::json {

class KeyTable {
public:
    KeyTable() : slots_(64) {}

    // The index stored under a key equal to this one, or `index` after storing it.
    // `equal(stored_index)` compares the keys once their hashes match.
    template <class Equal>
    std::uint32_t find_or_insert(std::uint32_t hash, std::uint32_t index, Equal&& equal) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.index == empty) {
                slot = Slot{hash, index};
                if (++count_ * 4 > slots_.size() * 3) grow();
                return index;
            }
            if (slot.hash == hash && equal(slot.index)) return slot.index;
        }
    }

    // Stores a key known to differ from all stored ones.
    void insert_new(std::uint32_t hash, std::uint32_t index) {
        find_or_insert(hash, index, [](std::uint32_t) { return false; });
    }

private:
    static constexpr std::uint32_t empty = UINT32_MAX;
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t index = empty;
    };

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.index == empty) continue;
            std::size_t at = slot.hash & mask;
            while (slots_[at].index != empty) at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace pelloran::json
