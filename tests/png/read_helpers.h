// Reading fixture bytes through the real reader, from a file in a temporary folder.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/metadata_store.h"
#include "png/input_file.h"
#include "png/png_reader.h"
#include "support/png_builder.h"

namespace pelloran::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

inline Pairs pairs_of(const MetadataStore& store) {
    Pairs out;
    for (const Entry& entry : store.entries()) out.emplace_back(entry.key, entry.value);
    return out;
}

// The reader's text chunks gathered as the file layer gathers them: decoded ones into a store,
// the others' problems into `unreadable` (when given).
inline Result<MetadataStore> read_path(const std::string& path, const png::ReadLimits& limits = {},
                                       std::vector<Error>* unreadable = nullptr) {
    auto file = png::InputFile::open(path);
    if (!file) return file.error();
    MetadataStore store;
    auto digest = png::read_text_chunks(
        file.value(),
        [&](png::TextChunk&& chunk) -> Result<void> {
            if (!chunk.decoded) {
                if (unreadable) unreadable->push_back(chunk.decoded.error());
                store.origin().unreadable_chunks.push_back(std::move(chunk.raw));
                return {};
            }
            auto& text = chunk.decoded.value();
            store.assign_from_file(std::move(text.key), std::move(text.value), std::move(text.form),
                                   std::move(chunk.raw));
            return {};
        },
        limits);
    if (!digest) return digest.error();
    store.origin().text_digest = digest.value();
    return store;
}

inline Result<MetadataStore> read_bytes(std::string_view bytes, const png::ReadLimits& limits = {},
                                        std::vector<Error>* unreadable = nullptr) {
    TempDir dir;
    write_file(dir.file("f.png"), bytes);
    return read_path(dir.file("f.png"), limits, unreadable);
}

}  // namespace pelloran::testing
