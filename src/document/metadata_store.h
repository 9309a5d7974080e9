// The document's entries: an insertion-ordered map from key to value (UTF-8 text).
// An entry read from a file keeps the exact bytes of the chunk it came from, so an
// unedited entry can be written back unchanged; assigning a value makes it plain text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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
    Entry& slot_for(std::string&& key);

    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace pelloran
