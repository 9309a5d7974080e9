#include "document/json_open_keys.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "document/json_string.h"

namespace pelloran::json {

// A flat open-addressing set of an object's keys, held as (hash, member index) pairs: the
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

    // Stores a key known to differ from all stored ones.
    void insert_new(std::uint32_t hash, std::uint32_t index) {
        find_or_insert(hash, index, [](std::uint32_t) { return false; });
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

namespace {

// Objects with more members than this find repeated keys through a hash table; smaller ones
// compare with each member, which is quicker for the usual few keys.
constexpr std::size_t linear_key_search_limit = 16;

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

std::uint32_t key_hash(std::string_view key) {
    std::uint64_t h = hash_seed() ^ key.size();
    std::size_t at = 0;
    for (; at + 8 <= key.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + at, 8);
        h = mix(h ^ word);
    }
    if (at < key.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, key.data() + at, key.size() - at);
        h = mix(h ^ word);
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

OpenKeys::OpenKeys(std::string_view text, Plan& plan) : text_(text), plan_(plan) {}
OpenKeys::~OpenKeys() = default;

void OpenKeys::open_object() {
    objects_.emplace_back();
    objects_.back().entries_begin = entries_.size();
}

void OpenKeys::close_object() {
    const Object& object = objects_.back();
    if (object.has_repeats) {
        // The last value wins, at the place where the key first appeared.
        for (std::size_t i = object.entries_begin; i < entries_.size(); ++i) {
            const Entry& entry = entries_[i];
            if (entry.last_value != no_offset)
                plan_.first_members.push_back(FirstMember{entry.key_offset, entry.value_end, entry.last_value});
        }
    }
    entries_.resize(object.entries_begin);
    objects_.pop_back();
}

void OpenKeys::member_start(std::uint32_t key_offset, std::size_t raw_length, bool escaped,
                            std::uint32_t value_offset) {
    Object& object = objects_.back();
    const std::string_view raw(text_.data() + key_offset + 1, raw_length);
    std::string_view decoded = raw;
    if (escaped) {
        object.escaped_keys = true;
        decoded_.clear();
        append_decoded(decoded_, raw);
        decoded = decoded_;
    }
    const auto index = static_cast<std::uint32_t>(entries_.size());
    std::size_t earlier = SIZE_MAX;
    if (object.table) {
        const std::uint32_t found = object.table->find_or_insert(key_hash(decoded), index, [&](std::uint32_t i) {
            const std::uint32_t stored = entries_[i].key_offset;
            return same_raw_key(text_.data(), stored, raw) || (object.escaped_keys && same_decoded_key(stored, decoded));
        });
        if (found != index) earlier = found;
    } else {
        for (std::size_t i = object.entries_begin; i < entries_.size(); ++i) {
            if (same_raw_key(text_.data(), entries_[i].key_offset, raw)) {
                earlier = i;
                break;
            }
        }
        if (earlier == SIZE_MAX && object.escaped_keys) {
            for (std::size_t i = object.entries_begin; i < entries_.size(); ++i) {
                if (same_decoded_key(entries_[i].key_offset, decoded)) {
                    earlier = i;
                    break;
                }
            }
        }
    }
    if (earlier == SIZE_MAX) {
        object.current = index;
        object.later = SIZE_MAX;
        entries_.push_back(Entry{key_offset});
        if (!object.table && entries_.size() - object.entries_begin > linear_key_search_limit) build_table(object);
        return;
    }
    entries_[earlier].last_value = value_offset;
    object.has_repeats = true;
    object.current = SIZE_MAX;
    // Keys are read in text order, so this list stays sorted.
    object.later = plan_.later_members.size();
    plan_.later_members.push_back(LaterMember{key_offset, no_offset});
}

void OpenKeys::member_done(std::uint32_t value_end) {
    const Object& object = objects_.back();
    if (object.current != SIZE_MAX) {
        entries_[object.current].value_end = value_end;
    } else if (object.later != SIZE_MAX) {
        plan_.later_members[object.later].resume = value_end;
    }
}

// The raw text of a stored (already validated) key.
std::string_view OpenKeys::raw_key_at(std::uint32_t key_offset) const {
    std::size_t end = key_offset + 1;
    while (text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
    return text_.substr(key_offset + 1, end - key_offset - 1);
}

bool OpenKeys::same_decoded_key(std::uint32_t stored_offset, std::string_view decoded) {
    const std::string_view stored_raw = raw_key_at(stored_offset);
    if (stored_raw.find('\\') == std::string_view::npos) return stored_raw == decoded;
    stored_decoded_.clear();
    append_decoded(stored_decoded_, stored_raw);
    return stored_decoded_ == decoded;
}

void OpenKeys::build_table(Object& object) {
    object.table = std::make_unique<KeyTable>();
    for (std::size_t i = object.entries_begin; i < entries_.size(); ++i) {
        const std::string_view raw = raw_key_at(entries_[i].key_offset);
        std::uint32_t hash;
        if (raw.find('\\') == std::string_view::npos) {
            hash = key_hash(raw);
        } else {
            stored_decoded_.clear();
            append_decoded(stored_decoded_, raw);
            hash = key_hash(stored_decoded_);
        }
        object.table->insert_new(hash, static_cast<std::uint32_t>(i));
    }
}

}  // namespace pelloran::json
