#include "document/json_open_keys.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "document/json_string.h"
#include "document/json_swar.h"
#include "document/parallel.h"

namespace pelloran::json {

// A flat open-addressing set of the 32-bit key hashes of one bucket of a wide object: four
// bytes a key, in a table that stays in cache. Only a hash met twice sends anyone to the text.
class HashSet {
public:
    HashSet() : slots_(64) {}

    // Whether `hash` was there already; stores it if not. 0 marks an empty slot, so it is
    // taken for 1: the two meet as one, which costs no more than a comparison of their keys.
    bool insert(std::uint32_t hash) {
        if (hash == 0) hash = 1;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            std::uint32_t& slot = slots_[at];
            if (slot == hash) return true;
            if (slot == 0) {
                slot = hash;
                if (++count_ * 4 > slots_.size() * 3) grow();
                return false;
            }
        }
    }

    // Empties the set, sized for `expected` hashes without growing.
    void clear(std::size_t expected) {
        std::size_t size = 64;
        while (size * 3 < expected * 4 + 4) size *= 2;
        if (size == slots_.size()) {
            std::fill(slots_.begin(), slots_.end(), 0);
        } else {
            std::vector<std::uint32_t>(size).swap(slots_);
        }
        count_ = 0;
    }

private:
    void grow() {
        std::vector<std::uint32_t> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint32_t hash : old) {
            if (hash == 0) continue;
            std::size_t at = hash & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = hash;
        }
    }

    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
};

// What one thread needs to part and search a wide object's keys, and what it finds there.
struct KeySearch {
    HashSet hashes;
    std::string decoded;  // a key with escapes, decoded
    // Hashes met twice in a bucket, as bucket << 32 | hash; then the keys with such a hash,
    // as the hash's place among all those found << 32 | the key's place in the object.
    std::vector<std::uint64_t> twice;
    std::vector<std::uint64_t> candidates;
};

namespace {

// Objects with more members than this find repeated keys when they close, by hash; smaller
// ones compare each new key with the members before it, which is quicker for the usual few.
constexpr std::size_t linear_key_search_limit = 16;

// A wide object's keys are parted by the top bits of their hash into buckets of about this
// many, each then searched with a table that stays in cache (64 KiB). One table over all the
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

// One 64 x 64 -> 128-bit product with its halves folded together: mixes its operands well
// in a few cycles, where mix() takes a chain of a dozen (hashing took a third of a wide
// object's time).
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 wide;  // a GCC and Clang type: -Wpedantic would flag it
    const wide product = static_cast<wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
    return mix(a ^ mix(b));
#endif
}

// The last bytes of a key are loaded as one word overlapping the one before, and a key of
// fewer than eight bytes in two overlapping halves (or its first, middle and last bytes):
// no copy of a variable length, which cost a call a key (a tenth of a wide object's time).
// The length tells apart keys the overlap would make look alike; it goes in through the
// other operand, spread over all its bits: XORed into the bytes, a length one more cancelled
// a byte one less, and in 3.85 million keys "k92324" and "k923324" were among 9,783 pairs
// that hashed alike.
inline std::uint64_t key_hash(std::uint64_t seed, std::string_view key) {
    constexpr std::uint64_t odd = 0x9E3779B97F4A7C15u;
    const char* const data = key.data();
    const std::size_t size = key.size();
    std::uint64_t h = seed;
    std::uint64_t last = 0;
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 < size; at += 8) h = fold(h ^ load64(data + at), seed ^ odd);
        last = load64(data + size - 8);
    } else if (size >= 4) {
        last = load32(data) << 32 | load32(data + size - 4);
    } else if (size > 0) {
        last = std::uint64_t{static_cast<unsigned char>(data[0])} << 16 |
               std::uint64_t{static_cast<unsigned char>(data[size / 2])} << 8 | static_cast<unsigned char>(data[size - 1]);
    }
    return fold(h ^ last, (seed << 32 | seed >> 32) ^ (size + 1) * odd);
}

// The stored key lies earlier in the text, so reading raw.size() bytes past its opening mark
// stays inside the text; its closing mark there and equal bytes mean equal raw keys.
inline bool same_raw_key(const char* text, std::uint32_t stored_offset, std::string_view raw) {
    const char* const stored = text + stored_offset + 1;
    return stored[raw.size()] == '"' && (raw.empty() || stored[0] == raw[0]) &&
           std::memcmp(stored, raw.data(), raw.size()) == 0;
}

}  // namespace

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
    if (object.wide) wide_keys_.truncate(object.wide_keys_begin);
    objects_.pop_back();
}

void OpenKeys::small_member_start(Object& object, std::uint32_t key_offset, std::size_t raw_length, bool escaped,
                                  std::uint32_t value_offset) {
    object.later = SIZE_MAX;
    if (escaped) object.escaped_keys = true;
    const std::string_view raw(text_.data() + key_offset + 1, raw_length);
    std::string_view decoded = raw;
    if (escaped) {
        decoded_.clear();
        append_decoded(decoded_, raw);
        decoded = decoded_;
    }
    // Only first occurrences are compared: a later one may share this key's spelling where
    // the first does not ("a", "\u0061", "\u0061"), and its entry takes no value.
    std::size_t earlier = SIZE_MAX;
    for (std::size_t i = object.entries_begin; i < entries_.size(); ++i) {
        if (entries_[i].last_value == later_mark) continue;
        if (same_raw_key(text_.data(), entries_[i].key_offset, raw)) {
            earlier = i;
            break;
        }
    }
    if (earlier == SIZE_MAX && object.escaped_keys) {
        for (std::size_t i = object.entries_begin; i < entries_.size(); ++i) {
            if (entries_[i].last_value == later_mark) continue;
            if (same_decoded_key(entries_[i].key_offset, decoded, stored_decoded_)) {
                earlier = i;
                break;
            }
        }
    }
    if (earlier == SIZE_MAX) {
        if (entries_.size() - object.entries_begin < linear_key_search_limit) {
            entries_.push_back(Entry{key_offset});
            return;
        }
        object.wide = true;
        object.wide_keys_begin = wide_keys_.size();
        wide_keys_.push_back(key_offset);
        return;
    }
    entries_[earlier].last_value = value_offset;
    entries_.push_back(Entry{key_offset, no_offset, later_mark});
    object.has_repeats = true;
    object.later = plan_.later_members.size();
    plan_.later_members.push_back(LaterMember{key_offset, no_offset});
}

void OpenKeys::small_member_done(Object& object, std::uint32_t value_end) {
    entries_[entries_.size() - 1].value_end = value_end;
    if (object.later != SIZE_MAX) plan_.later_members[object.later].resume = value_end;
}

// The raw text of a stored (already validated) key, found eight bytes at a time: a wide
// object's keys are looked up twice or three times each when it closes.
inline std::string_view OpenKeys::raw_key_at(std::uint32_t key_offset) const {
    const char* const text = text_.data();
    std::size_t end = key_offset + 1;
    if constexpr (swar::available) {
        while (end + 8 <= text_.size()) {
            const std::uint64_t word = swar::load(text + end);
            const std::uint64_t stops = swar::equal(word, '"') | swar::equal(word, '\\');
            if (stops == 0) {
                end += 8;
                continue;
            }
            end += swar::first_flagged(stops);
            if (text[end] == '"') return text_.substr(key_offset + 1, end - key_offset - 1);
            end += 2;  // past the backslash and the byte it escapes
        }
    }
    while (text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    return text_.substr(key_offset + 1, end - key_offset - 1);
}

// Where the value of the (already validated) member whose key starts at `key_offset` starts.
std::uint32_t OpenKeys::value_offset_of(std::uint32_t key_offset) const {
    const std::size_t key_end = key_offset + raw_key_at(key_offset).size() + 2;
    const std::size_t colon = skip_whitespace(text_, key_end);
    return static_cast<std::uint32_t>(skip_whitespace(text_, colon + 1));
}

// The text a key compares by: `raw` itself, or decoded into `scratch` when it has escapes.
std::string_view OpenKeys::decoded_key(std::string_view raw, bool escaped_keys, std::string& scratch) const {
    if (!escaped_keys || raw.find('\\') == std::string_view::npos) return raw;
    scratch.clear();
    append_decoded(scratch, raw);
    return scratch;
}

bool OpenKeys::same_decoded_key(std::uint32_t stored_offset, std::string_view decoded, std::string& scratch) const {
    const std::string_view stored_raw = raw_key_at(stored_offset);
    if (stored_raw.find('\\') == std::string_view::npos) return stored_raw == decoded;
    scratch.clear();
    append_decoded(scratch, stored_raw);
    return scratch == decoded;
}

// Notes the repeats among a wide object's keys. Their hashes are parted into buckets by
// the hash's top bits, and each bucket is searched for a hash met twice with a small set:
// the buckets are independent, and a wide object of millions of members has hundreds of them,
// spread over threads. Only the keys with such a hash, usually none, are then compared.
void OpenKeys::find_wide_repeats(Object& object) {
    // The entries found repeating while the object was small are left out: their first
    // occurrence is there, and takes any later value.
    first_keys_.clear();
    first_entries_.clear();
    for (std::size_t i = object.entries_begin; i < entries_.size(); ++i) {
        if (entries_[i].last_value == later_mark) continue;
        first_keys_.push_back(entries_[i].key_offset);
        first_entries_.push_back(i);
    }
    const std::size_t count = first_keys_.size() + wide_keys_.size() - object.wide_keys_begin;
    unsigned bits = 0;
    while (bits < most_bucket_bits && (keys_per_bucket << bits) < count) ++bits;
    const unsigned threads = parallel_from_ != 0 && count >= parallel_from_ ? available_threads() : 1;
    if (searches_.size() < threads) searches_.resize(threads);
    part_by_hash(object, bits, threads);
    for_each_item(bucket_starts_.size() - 1, threads, [&](std::size_t bucket, unsigned worker) {
        search_bucket(bucket, searches_[worker]);
    });
    if (keys_room_ > keys_per_bucket) {
        bucketed_.reset();
        keys_room_ = 0;
    }
    twice_.clear();
    for (KeySearch& search : searches_) {
        twice_.insert(twice_.end(), search.twice.begin(), search.twice.end());
        std::vector<std::uint64_t>().swap(search.twice);
        search.hashes.clear(0);
    }
    if (twice_.empty()) return;
    std::sort(twice_.begin(), twice_.end());
    twice_.erase(std::unique(twice_.begin(), twice_.end()), twice_.end());
    find_candidates(object, bits, threads);
    note_repeats(object);
    std::vector<std::uint64_t>().swap(twice_);
}

// Calls visit(place, key) for the keys of the closing object's `run`-th of `runs` runs, in
// text order: first_keys_, then its wide keys; a key's place counts from the object's first
// key. The bounds are copied where no store can be taken to change them: read again, with
// a division, for every key, they took a third of the time.
template <class Visit>
void OpenKeys::each_key(const Object& object, std::size_t run, std::size_t runs, Visit&& visit) const {
    const std::size_t firsts = first_keys_.size();
    const std::size_t count = firsts + wide_keys_.size() - object.wide_keys_begin;
    const std::size_t from = count * run / runs;
    const std::size_t to = count * (run + 1) / runs;
    const std::size_t first_end = std::min(to, firsts);
    const std::size_t shift = object.wide_keys_begin - firsts;
    for (std::size_t i = from; i < first_end; ++i) visit(i, first_keys_[i]);
    for (std::size_t i = std::max(from, firsts); i < to; ++i) visit(i, wide_keys_[i + shift]);
}

std::uint64_t OpenKeys::hash_at(const Object& object, std::uint32_t key_offset, std::string& scratch) const {
    return key_hash(seed_, decoded_key(raw_key_at(key_offset), object.escaped_keys, scratch));
}

// Parts the low 32 bits of the closing object's key hashes into 1 << bits buckets by their
// top bits, keeping text order within each bucket. Each thread takes a run of the keys and
// counts them in each bucket; those counts give every run its place in each bucket, where
// it then stores its hashes, computed again: holding them in between would take as much
// memory again.
void OpenKeys::part_by_hash(const Object& object, unsigned bits, unsigned threads) {
    const std::size_t count = first_keys_.size() + wide_keys_.size() - object.wide_keys_begin;
    const std::size_t buckets = std::size_t{1} << bits;
    const std::size_t runs = threads;
    const auto bucket_of = [bits](std::uint64_t hash) -> std::size_t { return bits == 0 ? 0 : hash >> (64 - bits); };
    // For each run and bucket: how many keys, then where the run's next key goes.
    std::vector<std::size_t> places(runs * buckets, 0);
    for_each_item(runs, threads, [&](std::size_t run, unsigned worker) {
        std::size_t* const counts = &places[run * buckets];
        std::string& scratch = searches_[worker].decoded;
        each_key(object, run, runs, [&](std::size_t, std::uint32_t key) {
            ++counts[bucket_of(hash_at(object, key, scratch))];
        });
    });
    bucket_starts_.assign(buckets + 1, 0);
    std::size_t total = 0;
    for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
        bucket_starts_[bucket] = total;
        for (std::size_t run = 0; run < runs; ++run) {
            const std::size_t keys = places[run * buckets + bucket];
            places[run * buckets + bucket] = total;
            total += keys;
        }
    }
    bucket_starts_[buckets] = total;
    if (count > keys_room_) {
        bucketed_ = std::make_unique_for_overwrite<std::uint32_t[]>(count);
        keys_room_ = count;
    }
    for_each_item(runs, threads, [&](std::size_t run, unsigned worker) {
        std::size_t* const next = &places[run * buckets];
        std::string& scratch = searches_[worker].decoded;
        std::uint32_t* const bucketed = bucketed_.get();
        each_key(object, run, runs, [&](std::size_t, std::uint32_t key) {
            const std::uint64_t hash = hash_at(object, key, scratch);
            bucketed[next[bucket_of(hash)]++] = static_cast<std::uint32_t>(hash);
        });
    });
}

// Notes in `search` the hashes met twice in one bucket.
void OpenKeys::search_bucket(std::size_t bucket, KeySearch& search) const {
    const std::size_t first = bucket_starts_[bucket];
    const std::size_t end = bucket_starts_[bucket + 1];
    search.hashes.clear(end - first);
    const std::uint32_t* const bucketed = bucketed_.get();
    for (std::size_t p = first; p < end; ++p) {
        const std::uint32_t hash = bucketed[p];
        if (search.hashes.insert(hash)) search.twice.push_back(std::uint64_t{bucket} << 32 | (hash == 0 ? 1 : hash));
    }
}

// Gathers the keys whose hash was met twice (twice_, sorted), each run of keys on a thread.
void OpenKeys::find_candidates(const Object& object, unsigned bits, unsigned threads) {
    const std::size_t runs = threads;
    for_each_item(runs, threads, [&](std::size_t run, unsigned worker) {
        KeySearch& search = searches_[worker];
        each_key(object, run, runs, [&](std::size_t place, std::uint32_t key) {
            const std::uint64_t hash = hash_at(object, key, search.decoded);
            const auto low = static_cast<std::uint32_t>(hash);
            const std::uint64_t bucket = bits == 0 ? 0 : hash >> (64 - bits);
            const std::uint64_t sought = bucket << 32 | (low == 0 ? 1 : low);
            const auto found = std::lower_bound(twice_.begin(), twice_.end(), sought);
            if (found != twice_.end() && *found == sought)
                search.candidates.push_back(static_cast<std::uint64_t>(found - twice_.begin()) << 32 | place);
        });
    });
}

// Compares the keys of each hash met twice, in text order, and notes the patches: each
// first occurrence takes its last later occurrence's value, and each later one reads on
// past its own value. A first occurrence from while the object was small takes its last
// value in its entry, which close_object() notes.
void OpenKeys::note_repeats(Object& object) {
    std::vector<std::uint64_t> candidates;
    for (KeySearch& search : searches_) {
        candidates.insert(candidates.end(), search.candidates.begin(), search.candidates.end());
        std::vector<std::uint64_t>().swap(search.candidates);
    }
    std::sort(candidates.begin(), candidates.end());
    const std::size_t firsts = first_keys_.size();
    const std::size_t count = firsts + wide_keys_.size() - object.wide_keys_begin;
    const auto key_at = [&](std::size_t place) {
        return place < firsts ? first_keys_[place] : wide_keys_[object.wide_keys_begin + place - firsts];
    };
    // Where a wide member's value ends, found again from where the next member's key starts,
    // back over the comma between them (a value never ends in whitespace): holding every
    // member's value end as well would have tripled what a wide object keeps while read.
    const auto value_end = [&](std::size_t place) -> std::uint32_t {
        if (place + 1 == count) return object.last_value_end;
        const auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
        std::size_t at = key_at(place + 1);
        while (is_space(text_[at - 1])) --at;
        --at;  // the comma
        while (is_space(text_[at - 1])) --at;
        return static_cast<std::uint32_t>(at);
    };
    // The distinct keys among those of one hash (almost always one): place of the first
    // occurrence, and of the last one so far.
    std::vector<std::pair<std::size_t, std::size_t>> keys;
    for (std::size_t group = 0; group < candidates.size();) {
        const std::uint64_t hash_place = candidates[group] >> 32;
        std::size_t end = group;
        keys.clear();
        for (; end < candidates.size() && candidates[end] >> 32 == hash_place; ++end) {
            const std::size_t place = static_cast<std::uint32_t>(candidates[end]);
            const std::uint32_t key = key_at(place);
            const std::string_view raw = raw_key_at(key);
            const std::string_view decoded = decoded_key(raw, object.escaped_keys, decoded_);
            auto same = keys.begin();
            for (; same != keys.end(); ++same) {
                const std::uint32_t stored = key_at(same->first);
                if (same_raw_key(text_.data(), stored, raw)) break;
                if (object.escaped_keys && same_decoded_key(stored, decoded, stored_decoded_)) break;
            }
            if (same == keys.end()) {
                keys.emplace_back(place, place);
                continue;
            }
            same->second = place;
            plan_.later_members.push_back(LaterMember{key, value_end(place)});
            object.has_repeats = true;
        }
        for (const auto& [first, last] : keys) {
            if (first == last) continue;
            const std::uint32_t value = value_offset_of(key_at(last));
            if (first < firsts) {
                entries_[first_entries_[first]].last_value = value;
            } else {
                plan_.first_members.push_back(FirstMember{key_at(first), value_end(first), value});
            }
        }
        group = end;
    }
}

}  // namespace pelloran::json
