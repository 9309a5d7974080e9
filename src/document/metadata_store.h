// The document's entries: an insertion-ordered map from key to value (UTF-8 text).
// An entry read from a file keeps the exact bytes of the chunk it came from, so an
// unedited entry can be written back unchanged; assigning a value makes it plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelloran {

struct Entry {
    std::string key;
    std::string value;
    // The whole chunk (length, type, data, CRC) this entry was read from; null once the
    // user has added or edited it.
    std::shared_ptr<const std::string> raw_chunk;
};

class MetadataStore {
public:
    // A user's add or edit: a new key is appended, an existing key keeps its place.
    // Either way the entry becomes plain text (its file origin is dropped).
    void assign(std::string key, std::string value);

    // An entry as the reader reports it; a repeated key replaces the value (and origin)
    // at the place where the key first appeared.
    void assign_from_file(std::string key, std::string value, std::string raw_chunk);

    // Removes the entry; false when the key is absent.
    bool erase(std::string_view key);

    const Entry* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

private:
    static constexpr std::uint32_t empty_slot = UINT32_MAX;

    Entry& slot_for(std::string&& key);
    // Index into `slots_` where `key` is or would be placed.
    std::size_t probe(std::string_view key, std::size_t hash) const;
    void rebuild_index(std::size_t capacity);

    std::vector<Entry> entries_;
    // Open addressing over positions in entries_: the keys live only in the entries, so
    // the index stays compact however many entries a file has.
    std::vector<std::uint32_t> slots_;
};

}  // namespace pelloran
