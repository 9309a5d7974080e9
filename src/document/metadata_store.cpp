/*
 * Entries sit in a vector in insertion order, and a hash index beside it maps each key to its
 * position there. Adding or changing goes through slot_for, which grows the index when needed,
 * probes for the key and appends an entry when it is absent; find and erase probe directly.
 * Positions in the index must match the vector, so erase removes the entry first and then rebuilds
 * the index.
 */
#include "document/metadata_store.h"

#include <functional>

namespace pelloran {

namespace {
std::uint32_t hash_of(std::string_view key) {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}
std::uint32_t position_of(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }
std::uint32_t hash_in(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
// Hash 0x12 at position 3 gives 0x0000001200000003. A free slot is the bare empty_slot value, so
// only its low half tells that it is free.
std::uint64_t make_slot(std::uint32_t hash, std::uint32_t position) {
    return std::uint64_t{hash} << 32 | position;
}
}  // namespace

// The loop ends because slot_for keeps at least half the slots free. Masking stands in for a
// modulo because the capacity starts at 16 and only doubles. The table must not be empty here.
std::size_t MetadataStore::probe(std::string_view key, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (position_of(slot) == empty_slot) return at;
        // The entry (a cache miss away) is read only when the hashes agree.
        if (hash_in(slot) == hash && entries_[position_of(slot)].key == key) return at;
    }
}

void MetadataStore::rebuild_index(std::size_t capacity, std::uint32_t erased) {
    // From the slots' own hashes: no key is read or hashed again.
    std::vector<std::uint64_t> old(capacity, empty_slot);
    old.swap(slots_);
    const std::size_t mask = capacity - 1;
    for (const std::uint64_t slot : old) {
        std::uint32_t position = position_of(slot);
        if (position == empty_slot || position == erased) continue;
        // After position 2 is erased, slots holding 3 and 4 become 2 and 3.
        if (erased != empty_slot && position > erased) --position;  // shifted down by the erase
        std::size_t at = hash_in(slot) & mask;
        while (position_of(slots_[at]) != empty_slot) at = (at + 1) & mask;
        slots_[at] = make_slot(hash_in(slot), position);
    }
}

// Growth comes before the probe, since a rebuild moves slots and would make the probed index
// stale. With 16 slots the eighth entry still fits; a call with eight present doubles the table,
// even for an existing key. The key is moved from only when it is appended. The reference lasts
// until entries_ next grows or loses an entry.
Entry& MetadataStore::slot_for(std::string&& key) {
    // Keep the table at most half full so probes stay short.
    if ((entries_.size() + 1) * 2 > slots_.size())
        rebuild_index(slots_.empty() ? 16 : slots_.size() * 2);
    const std::uint32_t hash = hash_of(key);
    const std::size_t at = probe(key, hash);
    if (position_of(slots_[at]) != empty_slot) return entries_[position_of(slots_[at])];
    slots_[at] = make_slot(hash, static_cast<std::uint32_t>(entries_.size()));
    entries_.push_back(Entry{std::move(key), {}, {}, {}});
    return entries_.back();
}

void MetadataStore::assign(std::string key, std::string value) {
    Entry& entry = slot_for(std::move(key));
    entry.value = std::move(value);
    entry.raw_chunks.clear();
    entry.raw_chunks.shrink_to_fit();
}

void MetadataStore::assign_from_file(std::string key, std::string value, TextForm form, std::string raw_chunk) {
    Entry& entry = slot_for(std::move(key));
    entry.value = std::move(value);
    entry.form = std::move(form);
    entry.raw_chunks.push_back(std::move(raw_chunk));
}

void MetadataStore::put(Entry entry) {
    // The key is copied because slot_for may move it away, and the assignment below still needs
    // entry.key.
    Entry& slot = slot_for(std::string(entry.key));
    slot = std::move(entry);
}

bool MetadataStore::erase(std::string_view key) {
    if (slots_.empty()) return false;
    const std::size_t at = probe(key, hash_of(key));
    const std::uint32_t position = position_of(slots_[at]);
    if (position == empty_slot) return false;
    entries_.erase(entries_.begin() + position);
    // Positions after the erased entry shift down; rebuilding is linear like the erase itself.
    rebuild_index(slots_.size(), position);
    return true;
}

const Entry* MetadataStore::find(std::string_view key) const {
    // With no slots, the mask in probe would wrap around and index past the table.
    if (slots_.empty()) return nullptr;
    const std::uint32_t position = position_of(slots_[probe(key, hash_of(key))]);
    return position == empty_slot ? nullptr : &entries_[position];
}

}  // namespace pelloran
