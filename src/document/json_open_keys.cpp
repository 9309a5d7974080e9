#include "document/json_open_keys.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "document/json_string.h"
#include "document/parallel.h"

namespace pelloran::json {

// A flat open-addressing set of keys of one bucket of a wide object, held as (hash, member index) pairs: the
// keys themselves stay in the text, so a member costs eight bytes of table and no allocation.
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

    // Empties the table, sized for `expected` keys without growing.
    void clear(std::size_t expected) {
        std::size_t size = 64;
        while (size * 3 < expected * 4 + 4) size *= 2;
        if (size == slots_.size()) {
            std::fill(slots_.begin(), slots_.end(), Slot{});
        } else {
            std::vector<Slot>(size).swap(slots_);
        }
        count_ = 0;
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

// What one thread needs to search buckets of a wide object's keys, and what it finds there.
struct KeySearch {
    KeyTable table;
    std::string decoded;         // the key being looked up, when it has escapes
    std::string stored_decoded;  // a stored key being compared with it
    std::vector<LaterMember> later_members;
    bool found_repeats = false;
};

namespace {

// Objects with more members than this find repeated keys when they close, by hash; smaller
// ones compare each new key with the members before it, which is quicker for the usual few.
constexpr std::size_t linear_key_search_limit = 16;

// A wide object's keys are parted by the top bits of their hash into buckets of about this
// many, each then searched with a table that stays in cache (128 KiB). One table over all the
// keys missed the cache on nearly every key: a 50 MB object of 3.85 million members took
// 0.59 s to be found too large for its table; parted, it prints in full in 0.49 s. Smaller
// buckets mean more of them, and parting into more than a thousand streams misses the TLB.
constexpr std::size_t keys_per_bucket = 8192;

std::uint64_t mix(std::uint64_t h);

// Differs between runs (start time and address layout), so a text cannot be prepared to pile
// its keys into one run of slots.
std::uint64_t hash_seed() {
    static const std::uint64_t seed =
        mix(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            reinterpret_cast<std::uintptr_t>(&seed));
    return seed;
}

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9u;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebu;
    return h ^ (h >> 31);
}

std::uint64_t load64(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

std::uint64_t load32(const char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

// The last bytes of a key are loaded as one word overlapping the one before, and a key of
// fewer than eight bytes in two overlapping halves (or its first, middle and last bytes):
// no copy of a variable length, which cost a call a key (a tenth of a wide object's time).
// The length, mixed in first, tells apart keys the overlap would make look alike.
std::uint32_t key_hash(std::uint64_t seed, std::string_view key) {
    const char* const data = key.data();
    const std::size_t size = key.size();
    std::uint64_t h = seed ^ size;
    if (size >= 8) {
        std::size_t at = 0;
        for (; at + 8 < size; at += 8) h = mix(h ^ load64(data + at));
        h ^= load64(data + size - 8);
    } else if (size >= 4) {
        h ^= load32(data) << 32 | load32(data + size - 4);
    } else if (size > 0) {
        h ^= std::uint64_t{static_cast<unsigned char>(data[0])} << 16 |
             std::uint64_t{static_cast<unsigned char>(data[size / 2])} << 8 | static_cast<unsigned char>(data[size - 1]);
    }
    return static_cast<std::uint32_t>(mix(h));
}

// The stored key lies earlier in the text, so reading raw.size() bytes past its opening mark
// stays inside the text; its closing mark there and equal bytes mean equal raw keys.
inline bool same_raw_key(const char* text, std::uint32_t stored_offset, std::string_view raw) {
    const char* const stored = text + stored_offset + 1;
    return stored[raw.size()] == '"' && (raw.empty() || stored[0] == raw[0]) &&
           std::memcmp(stored, raw.data(), raw.size()) == 0;
}

}  // namespace

void OpenKeys::Entries::add_block() { blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(block_size)); }

void OpenKeys::Entries::truncate(std::size_t size) {
    size_ = size;
    // One spare block, so that a run of small objects does not allocate each time.
    const std::size_t kept = (size + block_size - 1) / block_size + 1;
    if (blocks_.size() > kept) blocks_.resize(kept);
}

OpenKeys::OpenKeys(std::string_view text, Plan& plan, std::size_t parallel_from)
    : text_(text), plan_(plan), seed_(hash_seed()), parallel_from_(parallel_from) {}
OpenKeys::~OpenKeys() = default;

void OpenKeys::open_object() {
    objects_.emplace_back();
    objects_.back().entries_begin = entries_.size();
}

void OpenKeys::close_object() {
    Object& object = objects_.back();
    if (object.wide) find_wide_repeats(object);
    if (object.has_repeats) {
        // The last value wins, at the place where the key first appeared.
        for (std::size_t i = object.entries_begin; i < entries_.size(); ++i) {
            const Entry& entry = entries_[i];
            if (entry.last_value != no_offset && entry.last_value != later_mark)
                plan_.first_members.push_back(FirstMember{entry.key_offset, entry.value_end, entry.last_value});
        }
    }
    entries_.truncate(object.entries_begin);
    objects_.pop_back();
}

void OpenKeys::member_start(std::uint32_t key_offset, std::size_t raw_length, bool escaped,
                            std::uint32_t value_offset) {
    Object& object = objects_.back();
    object.later = SIZE_MAX;
    if (escaped) object.escaped_keys = true;
    if (object.wide) {
        entries_.push_back(Entry{key_offset});
        return;
    }
    const std::string_view raw(text_.data() + key_offset + 1, raw_length);
    std::string_view decoded = raw;
    if (escaped) {
        decoded_.clear();
        append_decoded(decoded_, raw);
        decoded = decoded_;
    }
    // Later occurrences are kept too, but the first equal entry is always the first one.
    std::size_t earlier = SIZE_MAX;
    for (std::size_t i = object.entries_begin; i < entries_.size(); ++i) {
        if (same_raw_key(text_.data(), entries_[i].key_offset, raw)) {
            earlier = i;
            break;
        }
    }
    if (earlier == SIZE_MAX && object.escaped_keys) {
        for (std::size_t i = object.entries_begin; i < entries_.size(); ++i) {
            if (same_decoded_key(entries_[i].key_offset, decoded, stored_decoded_)) {
                earlier = i;
                break;
            }
        }
    }
    if (earlier == SIZE_MAX) {
        entries_.push_back(Entry{key_offset});
        if (entries_.size() - object.entries_begin > linear_key_search_limit) object.wide = true;
        return;
    }
    entries_[earlier].last_value = value_offset;
    entries_.push_back(Entry{key_offset, no_offset, 0, later_mark});
    object.has_repeats = true;
    object.later = plan_.later_members.size();
    plan_.later_members.push_back(LaterMember{key_offset, no_offset});
}

void OpenKeys::member_done(std::uint32_t value_end) {
    const Object& object = objects_.back();
    entries_[entries_.size() - 1].value_end = value_end;
    if (object.later != SIZE_MAX) plan_.later_members[object.later].resume = value_end;
}

// The raw text of a stored (already validated) key.
std::string_view OpenKeys::raw_key_at(std::uint32_t key_offset) const {
    std::size_t end = key_offset + 1;
    while (text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
    return text_.substr(key_offset + 1, end - key_offset - 1);
}

// Where the value of the (already validated) member whose key starts at `key_offset` starts.
std::uint32_t OpenKeys::value_offset_of(std::uint32_t key_offset) const {
    const std::size_t key_end = key_offset + raw_key_at(key_offset).size() + 2;
    const std::size_t colon = skip_whitespace(text_, key_end);
    return static_cast<std::uint32_t>(skip_whitespace(text_, colon + 1));
}

std::uint32_t OpenKeys::decoded_hash(std::uint32_t key_offset, std::string& scratch) const {
    const std::string_view raw = raw_key_at(key_offset);
    if (raw.find('\\') == std::string_view::npos) return key_hash(seed_, raw);
    scratch.clear();
    append_decoded(scratch, raw);
    return key_hash(seed_, scratch);
}

bool OpenKeys::same_decoded_key(std::uint32_t stored_offset, std::string_view decoded, std::string& scratch) const {
    const std::string_view stored_raw = raw_key_at(stored_offset);
    if (stored_raw.find('\\') == std::string_view::npos) return stored_raw == decoded;
    scratch.clear();
    append_decoded(scratch, stored_raw);
    return scratch == decoded;
}

// Notes the repeats among a wide object's keys: their (hash, entry) pairs are parted into
// buckets by hash, so that equal keys meet in one bucket in the order they were written, and
// each bucket is then searched with a small table. The buckets are independent: a wide object
// of millions of members has hundreds of them, spread over threads.
void OpenKeys::find_wide_repeats(Object& object) {
    const std::size_t begin = object.entries_begin;
    const std::size_t end = entries_.size();
    unsigned bits = 0;
    while (bits < most_bucket_bits && (keys_per_bucket << bits) < end - begin) ++bits;
    const unsigned threads = parallel_from_ != 0 && end - begin >= parallel_from_ ? available_threads() : 1;
    if (searches_.size() < threads) searches_.resize(threads);
    part_by_hash(begin, end, bits, threads);
    for_each_item(bucket_starts_.size() - 1, threads, [&](std::size_t bucket, unsigned worker) {
        search_bucket(object, bucket_starts_[bucket], bucket_starts_[bucket + 1], searches_[worker]);
    });
    for (KeySearch& search : searches_) {
        object.has_repeats = object.has_repeats || search.found_repeats;
        plan_.later_members.insert(plan_.later_members.end(), search.later_members.begin(),
                                   search.later_members.end());
        search.later_members.clear();
        search.found_repeats = false;
        search.table.clear(0);
    }
    if (pairs_room_ > keys_per_bucket) {
        pairs_.reset();
        pairs_room_ = 0;
    }
}

// Hashes the decoded keys of entries [begin, end) and parts their (hash, entry) pairs into
// 1 << bits buckets by the top bits of the hash, keeping text order within each bucket. The
// entries found repeating while the object was small are left out: their first occurrence is
// still there, and takes any later value. Each thread takes a run of the entries and counts
// its keys in each bucket; those counts give every run its place in each bucket, where it
// then stores its pairs.
void OpenKeys::part_by_hash(std::size_t begin, std::size_t end, unsigned bits, unsigned threads) {
    const std::size_t buckets = std::size_t{1} << bits;
    const auto bucket_of = [bits](std::uint32_t hash) -> std::size_t { return bits == 0 ? 0 : hash >> (32 - bits); };
    const std::size_t runs = threads;
    const auto run_begin = [&](std::size_t run) { return begin + (end - begin) * run / runs; };
    // For each run and bucket: how many pairs, then where the run's next pair goes.
    std::vector<std::size_t> places(runs * buckets, 0);
    for_each_item(runs, threads, [&](std::size_t run, unsigned worker) {
        std::size_t* const counts = &places[run * buckets];
        std::string& scratch = searches_[worker].decoded;
        for (std::size_t i = run_begin(run); i < run_begin(run + 1); ++i) {
            Entry& entry = entries_[i];
            if (entry.last_value == later_mark) continue;
            entry.hash = decoded_hash(entry.key_offset, scratch);
            ++counts[bucket_of(entry.hash)];
        }
    });
    bucket_starts_.assign(buckets + 1, 0);
    std::size_t total = 0;
    for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
        bucket_starts_[bucket] = total;
        for (std::size_t run = 0; run < runs; ++run) {
            const std::size_t count = places[run * buckets + bucket];
            places[run * buckets + bucket] = total;
            total += count;
        }
    }
    bucket_starts_[buckets] = total;
    if (total > pairs_room_) {
        pairs_ = std::make_unique_for_overwrite<std::uint64_t[]>(total);
        pairs_room_ = total;
    }
    for_each_item(runs, threads, [&](std::size_t run, unsigned) {
        std::size_t* const next = &places[run * buckets];
        for (std::size_t i = run_begin(run); i < run_begin(run + 1); ++i) {
            const Entry& entry = entries_[i];
            if (entry.last_value != later_mark)
                pairs_[next[bucket_of(entry.hash)]++] = std::uint64_t{entry.hash} << 32 | static_cast<std::uint32_t>(i);
        }
    });
}

// Finds the repeats among the pairs of one bucket, noting them in `search`; the first
// occurrence's entry takes the last value (each entry is in one bucket, so no two threads
// write one).
void OpenKeys::search_bucket(const Object& object, std::size_t first_pair, std::size_t end_pair, KeySearch& search) {
    search.table.clear(end_pair - first_pair);
    for (std::size_t p = first_pair; p < end_pair; ++p) {
        const auto hash = static_cast<std::uint32_t>(pairs_[p] >> 32);
        const auto index = static_cast<std::uint32_t>(pairs_[p]);
        // Read only on a hash match: the entries of a bucket lie all over memory.
        std::string_view raw;
        bool decoded_ready = false;
        const std::uint32_t found = search.table.find_or_insert(hash, index, [&](std::uint32_t stored_index) {
            const std::uint32_t stored = entries_[stored_index].key_offset;
            if (raw.data() == nullptr) raw = raw_key_at(entries_[index].key_offset);
            if (same_raw_key(text_.data(), stored, raw)) return true;
            if (!object.escaped_keys) return false;
            if (!decoded_ready) {
                search.decoded.clear();
                append_decoded(search.decoded, raw);
                decoded_ready = true;
            }
            return same_decoded_key(stored, search.decoded, search.stored_decoded);
        });
        if (found == index) continue;
        const Entry& later = entries_[index];
        entries_[found].last_value = value_offset_of(later.key_offset);
        search.found_repeats = true;
        search.later_members.push_back(LaterMember{later.key_offset, later.value_end});
    }
}

}  // namespace pelloran::json
