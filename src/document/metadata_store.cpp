#include "document/metadata_store.h"

#include <functional>

namespace pelloran {

namespace {
std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }
}  // namespace

std::size_t MetadataStore::probe(std::string_view key, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t position = slots_[at];
        if (position == empty_slot || entries_[position].key == key) return at;
    }
}

void MetadataStore::rebuild_index(std::size_t capacity) {
    slots_.assign(capacity, empty_slot);
    for (std::size_t position = 0; position < entries_.size(); ++position)
        slots_[probe(entries_[position].key, hash_of(entries_[position].key))] =
            static_cast<std::uint32_t>(position);
}

Entry& MetadataStore::slot_for(std::string&& key) {
    // Keep the table at most half full so probes stay short.
    if ((entries_.size() + 1) * 2 > slots_.size())
        rebuild_index(slots_.empty() ? 16 : slots_.size() * 2);
    const std::size_t at = probe(key, hash_of(key));
    if (slots_[at] != empty_slot) return entries_[slots_[at]];
    slots_[at] = static_cast<std::uint32_t>(entries_.size());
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
    Entry& slot = slot_for(std::string(entry.key));
    slot = std::move(entry);
}

bool MetadataStore::erase(std::string_view key) {
    if (slots_.empty()) return false;
    const std::size_t at = probe(key, hash_of(key));
    if (slots_[at] == empty_slot) return false;
    entries_.erase(entries_.begin() + slots_[at]);
    // Positions after the erased entry shift down; rebuilding is linear like the erase itself.
    rebuild_index(slots_.size());
    return true;
}

const Entry* MetadataStore::find(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    const std::uint32_t position = slots_[probe(key, hash_of(key))];
    return position == empty_slot ? nullptr : &entries_[position];
}

}  // namespace pelloran
