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
    // value starts at `value_offset`. Of a wide object's member only the key offset is kept,
    // inline: the reader calls this millions of times for one such object.
    void member_start(std::uint32_t key_offset, std::size_t raw_length, bool escaped, std::uint32_t value_offset) {
        Object& object = objects_.back();
        if (!object.wide) return small_member_start(object, key_offset, raw_length, escaped, value_offset);
        object.escaped_keys = object.escaped_keys || escaped;
        wide_keys_.push_back(key_offset);
    }
    // The innermost object's current member's value ended at `value_end`.
    void member_done(std::uint32_t value_end) {
        Object& object = objects_.back();
        if (!object.wide) return small_member_done(object, value_end);
        object.last_value_end = value_end;
    }

    // About the most memory held for the members of the open objects, 24 bytes a member. A
    // small object's entry takes 12 bytes in blocks that never move (the unused end of the
    // last one, at most 48 KiB, is left out). A wide object's key takes 4 bytes while it is
    // read and 4 more (its hash) in the buckets once it closes; the rest is for when every
    // key repeats: 8 bytes each for the hash met twice, for the key to compare, and for the
    // later occurrence's patch in the plan.
    std::size_t held_bytes() const { return (entries_.size() + wide_keys_.size()) * 24; }

    // A wide object's keys are parted into at most 1 << most_bucket_bits buckets.
    static constexpr unsigned most_bucket_bits = 12;

private:
    struct Entry {
        std::uint32_t key_offset;
        std::uint32_t value_end = no_offset;
        // A later occurrence's value, when the key repeats; later_mark on a later occurrence.
        std::uint32_t last_value = no_offset;
    };
    static constexpr std::uint32_t later_mark = no_offset - 1;  // no value starts there

    // Items in blocks of 4096 that never move, so growing costs no copy and no second
    // allocation of the whole (a doubling vector would hold up to three times as much).
    template <class Item>
    class Blocks {
    public:
        Item& operator[](std::size_t i) { return blocks_[i >> block_bits][i & (block_size - 1)]; }
        const Item& operator[](std::size_t i) const { return blocks_[i >> block_bits][i & (block_size - 1)]; }
        std::size_t size() const { return size_; }
        void push_back(const Item& item) {
            if (size_ == blocks_.size() * block_size) add_block();
            (*this)[size_++] = item;
        }
        void truncate(std::size_t size) {
            size_ = size;
            // One spare block, so that a run of small objects does not allocate each time.
            const std::size_t kept = (size + block_size - 1) / block_size + 1;
            if (blocks_.size() > kept) blocks_.resize(kept);
        }

    private:
        void add_block() { blocks_.push_back(std::make_unique_for_overwrite<Item[]>(block_size)); }
        static constexpr std::size_t block_bits = 12;
        static constexpr std::size_t block_size = std::size_t{1} << block_bits;
        std::vector<std::unique_ptr<Item[]>> blocks_;
        std::size_t size_ = 0;
    };

    struct Object {
        std::size_t entries_begin = 0;
        // For a repeated key found as it was read: its place in later_members.
        std::size_t later = SIZE_MAX;
        bool escaped_keys = false;
        bool has_repeats = false;
        // More than a few members: the keys from then on are only kept in wide_keys_, and
        // the repeats are found on closing, by hash.
        bool wide = false;
        std::size_t wide_keys_begin = 0;
        std::uint32_t last_value_end = no_offset;  // of a wide object's last member so far
    };

    void small_member_start(Object& object, std::uint32_t key_offset, std::size_t raw_length, bool escaped,
                            std::uint32_t value_offset);
    void small_member_done(Object& object, std::uint32_t value_end);
    std::string_view raw_key_at(std::uint32_t key_offset) const;
    std::uint32_t value_offset_of(std::uint32_t key_offset) const;
    // `scratch` holds a decoded key for a while: each thread has its own.
    std::string_view decoded_key(std::string_view raw, bool escaped_keys, std::string& scratch) const;
    bool same_decoded_key(std::uint32_t stored_offset, std::string_view decoded, std::string& scratch) const;
    std::uint64_t hash_at(const Object& object, std::uint32_t key_offset, std::string& scratch) const;
    void find_wide_repeats(Object& object);
    template <class Visit>
    void each_key(const Object& object, std::size_t run, std::size_t runs, Visit&& visit) const;
    void part_by_hash(const Object& object, unsigned bits, unsigned threads);
    void search_bucket(std::size_t bucket, KeySearch& search) const;
    void find_candidates(const Object& object, unsigned bits, unsigned threads);
    void note_repeats(Object& object);

    std::string_view text_;
    Plan& plan_;
    std::uint64_t seed_;  // of the key hash
    Blocks<Entry> entries_;  // of all open small objects (and wide ones' first members), innermost last
    Blocks<std::uint32_t> wide_keys_;  // key offsets of the open wide objects' later members
    std::vector<Object> objects_;
    std::size_t parallel_from_;
    std::vector<KeySearch> searches_;  // one for each thread searching a wide object's buckets
    // A closing wide object's first members that are no repeats (its other keys are in
    // wide_keys_): their keys, and their entries.
    std::vector<std::uint32_t> first_keys_;
    std::vector<std::size_t> first_entries_;
    // The hashes of all its keys by bucket (the low 32 bits), room for keys_room_ of them, and
    // where each bucket starts (one more, for the end); then the hashes met twice in a bucket.
    std::unique_ptr<std::uint32_t[]> bucketed_;
    std::size_t keys_room_ = 0;
    std::vector<std::size_t> bucket_starts_;
    std::vector<std::uint64_t> twice_;
    std::string decoded_;         // the current key, when it has escapes
    std::string stored_decoded_;  // a stored key being compared with it
};

}  // namespace pelloran::json
