// Reading fixture bytes through the real reader, from a file in a temporary folder.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

inline Result<MetadataStore> read_path(const std::string& path, const png::ReadLimits& limits = {}) {
    auto file = png::InputFile::open(path);
    if (!file) return file.error();
    return png::read_png(file.value(), limits);
}

inline Result<MetadataStore> read_bytes(std::string_view bytes, const png::ReadLimits& limits = {}) {
    TempDir dir;
    write_file(dir.file("f.png"), bytes);
    return read_path(dir.file("f.png"), limits);
}

}  // namespace pelloran::testing
