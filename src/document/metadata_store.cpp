#include "document/metadata_store.h"

namespace pelloran {

Entry& MetadataStore::slot_for(std::string&& key) {
    auto found = index_.find(key);
    if (found != index_.end()) return entries_[found->second];
    index_.emplace(key, entries_.size());
    entries_.push_back(Entry{std::move(key), {}, nullptr});
    return entries_.back();
}

void MetadataStore::assign(std::string key, std::string value) {
    Entry& entry = slot_for(std::move(key));
    entry.value = std::move(value);
    entry.raw_chunk.reset();
}

void MetadataStore::assign_from_file(std::string key, std::string value, std::string raw_chunk) {
    Entry& entry = slot_for(std::move(key));
    entry.value = std::move(value);
    entry.raw_chunk = std::make_shared<const std::string>(std::move(raw_chunk));
}

bool MetadataStore::erase(std::string_view key) {
    auto found = index_.find(std::string(key));
    if (found == index_.end()) return false;
    const std::size_t at = found->second;
    index_.erase(found);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto& [name, position] : index_)
        if (position > at) --position;
    return true;
}

const Entry* MetadataStore::find(std::string_view key) const {
    auto found = index_.find(std::string(key));
    return found == index_.end() ? nullptr : &entries_[found->second];
}

}  // namespace pelloran
