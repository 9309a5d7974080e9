// The document's entries: an insertion-ordered map from key to value (UTF-8 text).
// An entry read from a file keeps the exact bytes of every chunk it came from, so an
// unedited entry is written back unchanged; an edited one keeps the kind of its chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_form.h"

namespace pelloran {

struct Entry {
    std::string key;
    std::string value;
    TextForm form;  // how the value is written once it changes
    // Every chunk (length, type, data, CRC) read for this key, in file order; empty once the
    // user has added or edited the entry.
    std::vector<std::string> raw_chunks;
};

// What else the file held when the store was read from it, for the save.
struct FileOrigin {
    bool png = true;  // false: an image of another kind, opened with no entries
    // Text chunks whose content could not be decoded: not listed, kept whole, in file order.
    std::vector<std::string> unreadable_chunks;
    // Of every text chunk as read, so a save can tell whether another program changed them.
    std::uint64_t text_digest = 0;
};

class MetadataStore {
public:
    // A user's add or edit: a new key is appended, an existing key keeps its place and the
    // kind of its chunk. Either way the chunks it was read from are dropped.
    void assign(std::string key, std::string value);

    // A text chunk as the reader reports it. A repeated key shows the last value (and its
    // form) at the place where the key first appeared, and keeps every chunk.
    void assign_from_file(std::string key, std::string value, TextForm form, std::string raw_chunk);

    // A whole entry, say one copied from another file with its chunks: an existing key is
    // replaced in place, a new one appended.
    void put(Entry entry);

    // Removes the entry; false when the key is absent.
    bool erase(std::string_view key);

    const Entry* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    FileOrigin& origin() { return origin_; }
    const FileOrigin& origin() const { return origin_; }

private:
    static constexpr std::uint32_t empty_slot = UINT32_MAX;

    Entry& slot_for(std::string&& key);
    // Index into `slots_` where `key` is or would be placed.
    std::size_t probe(std::string_view key, std::uint32_t hash) const;
    // `erased`: the position of an entry just erased, whose slot goes and whose followers
    // move down one.
    void rebuild_index(std::size_t capacity, std::uint32_t erased = empty_slot);

    std::vector<Entry> entries_;
    // Open addressing over positions in entries_: the keys live only in the entries, so
    // the index stays compact however many entries a file has.
    // Each slot holds the key's 32-bit hash above its position (empty_slot: free).
    std::vector<std::uint64_t> slots_;
    FileOrigin origin_;
};

}  // namespace pelloran
