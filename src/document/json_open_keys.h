// The members of the objects still open while reading, for finding a key that repeats in its
// object and noting the patches json_plan.h describes. Keys compare by their decoded text,
// but are held only as offsets into the text: a key is decoded just when it has escapes and
// a comparison needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/json_plan.h"

namespace pelloran::json {

class KeyTable;

class OpenKeys {
public:
    // Notes repeated keys in `plan`.
    OpenKeys(std::string_view text, Plan& plan);
    ~OpenKeys();
    OpenKeys(const OpenKeys&) = delete;
    OpenKeys& operator=(const OpenKeys&) = delete;

    void open_object();
    // Notes the innermost object's first occurrences of repeated keys, then forgets its members.
    void close_object();

    // The innermost object's next member: its key starts at `key_offset` (the quotation mark)
    // with `raw_length` bytes inside the marks, `escaped` when they hold a backslash; its
    // value starts at `value_offset`.
    void member_start(std::uint32_t key_offset, std::size_t raw_length, bool escaped, std::uint32_t value_offset);
    // The innermost object's current member's value ended at `value_end`.
    void member_done(std::uint32_t value_end);

    // About the most memory held for the members of the open objects: per member an entry
    // of 12 bytes in a vector that may be doubling (36 bytes), and 8-byte slots in a table
    // kept at most three quarters full, which may be doubling too (32 bytes).
    std::size_t held_bytes() const { return entries_.size() * 68; }

private:
    struct Entry {
        std::uint32_t key_offset;
        std::uint32_t value_end = no_offset;
        std::uint32_t last_value = no_offset;  // a later occurrence's value, when the key repeats
    };

    struct Object {
        std::size_t entries_begin = 0;
        // The member being read: its entry, or for a repeated key its place in later_members.
        std::size_t current = SIZE_MAX;
        std::size_t later = SIZE_MAX;
        bool escaped_keys = false;
        bool has_repeats = false;
        std::unique_ptr<KeyTable> table;  // once the object has more than a few members
    };

    std::string_view raw_key_at(std::uint32_t key_offset) const;
    bool same_decoded_key(std::uint32_t stored_offset, std::string_view decoded);
    void build_table(Object& object);

    std::string_view text_;
    Plan& plan_;
    std::vector<Entry> entries_;  // of all open objects, innermost object last
    std::vector<Object> objects_;
    std::string decoded_;         // the current key, when it has escapes
    std::string stored_decoded_;  // a stored key being compared with it
};

}  // namespace pelloran::json
