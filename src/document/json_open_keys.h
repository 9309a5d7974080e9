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

struct KeySearch;

class OpenKeys {
public:
    // Notes repeated keys in `plan`. An object of at least `parallel_from` members (not 0)
    // is searched on the threads available.
    OpenKeys(std::string_view text, Plan& plan, std::size_t parallel_from);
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

    // About the most memory held for the members of the open objects: 16 bytes an entry in
    // blocks that never move (the unused end of the last one, at most 64 KiB, is left out),
    // and 8 bytes an entry for parting a wide object's keys by hash when it closes (what
    // each thread counts for it, 32 KiB a thread, is left out too).
    std::size_t held_bytes() const { return entries_.size() * 24; }

    // A wide object's keys are parted into at most 1 << most_bucket_bits buckets.
    static constexpr unsigned most_bucket_bits = 12;

private:
    struct Entry {
        std::uint32_t key_offset;
        std::uint32_t value_end = no_offset;
        std::uint32_t hash = 0;  // of the decoded key, once a wide object closes
        // A later occurrence's value, when the key repeats; later_mark on a later occurrence.
        std::uint32_t last_value = no_offset;
    };
    static constexpr std::uint32_t later_mark = no_offset - 1;  // no value starts there

    // Entries in blocks of 4096 that never move, so growing costs no copy and no second
    // allocation of the whole (a doubling vector would hold up to three times as much).
    class Entries {
    public:
        Entry& operator[](std::size_t i) { return blocks_[i >> block_bits][i & (block_size - 1)]; }
        const Entry& operator[](std::size_t i) const { return blocks_[i >> block_bits][i & (block_size - 1)]; }
        std::size_t size() const { return size_; }
        void push_back(const Entry& entry) {
            if (size_ == blocks_.size() * block_size) add_block();
            (*this)[size_++] = entry;
        }
        void truncate(std::size_t size);

    private:
        void add_block();
        static constexpr std::size_t block_bits = 12;
        static constexpr std::size_t block_size = std::size_t{1} << block_bits;
        std::vector<std::unique_ptr<Entry[]>> blocks_;
        std::size_t size_ = 0;
    };

    struct Object {
        std::size_t entries_begin = 0;
        // For a repeated key found as it was read: its place in later_members.
        std::size_t later = SIZE_MAX;
        bool escaped_keys = false;
        bool has_repeats = false;
        // More than a few members: the repeats are found on closing, by hash.
        bool wide = false;
    };

    std::string_view raw_key_at(std::uint32_t key_offset) const;
    std::uint32_t value_offset_of(std::uint32_t key_offset) const;
    // `scratch` holds a decoded key for a while: each thread has its own.
    std::uint32_t decoded_hash(std::uint32_t key_offset, std::string& scratch) const;
    bool same_decoded_key(std::uint32_t stored_offset, std::string_view decoded, std::string& scratch) const;
    void find_wide_repeats(Object& object);
    void part_by_hash(std::size_t begin, std::size_t end, unsigned bits, unsigned threads);
    void search_bucket(const Object& object, std::size_t first_pair, std::size_t end_pair, KeySearch& search);

    std::string_view text_;
    Plan& plan_;
    std::uint64_t seed_;  // of the key hash
    Entries entries_;  // of all open objects, innermost object last
    std::vector<Object> objects_;
    std::size_t parallel_from_;
    std::vector<KeySearch> searches_;  // one for each thread searching a wide object's buckets
    // A wide object's (hash, entry) pairs by bucket, room for pairs_room_ of them, and where
    // each bucket starts (one more, for the end).
    std::unique_ptr<std::uint64_t[]> pairs_;
    std::size_t pairs_room_ = 0;
    std::vector<std::size_t> bucket_starts_;
    std::string decoded_;         // the current key, when it has escapes
    std::string stored_decoded_;  // a stored key being compared with it
};

}  // namespace pelloran::json
