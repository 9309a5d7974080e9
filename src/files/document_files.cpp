#include "files/document_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "files/atomic_replacement.h"
#include "png/input_file.h"
#include "png/png_reader.h"
#include "png/text_chunks.h"

namespace pelloran {

namespace {

// The file a path finally names, so that saving through a symbolic link replaces its
// target and leaves the link in place.
Result<std::string> real_file(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return Error{ErrorCode::OpenFailed, path + ": " + std::strerror(errno)};
    return std::string(resolved.get());
}

// The chunk bytes of every entry, in store order: an unedited entry's chunk as it was read,
// others built now, so that a refused entry fails the save before anything is written.
Result<std::vector<std::string>> encode_entries(const MetadataStore& store) {
    std::vector<std::string> built(store.size());
    for (std::size_t i = 0; i < store.size(); ++i) {
        const Entry& entry = store.entries()[i];
        if (entry.raw_chunk) continue;
        auto chunk = png::encode_text_entry(entry.key, entry.value);
        if (!chunk) return chunk.error();
        built[i] = std::move(chunk.value());
    }
    return built;
}

}  // namespace

Result<MetadataStore> open_document(const std::string& path, const OtherImageProbe& probe) {
    auto file = png::InputFile::open(path);
    if (!file) return file.error();
    auto read = png::read_png(file.value());
    if (!read && read.error().code == ErrorCode::NotAnImage && probe && probe(path)) return MetadataStore{};
    return read;
}

Result<MetadataStore> open_document_to_edit(const std::string& path) {
    auto file = png::InputFile::open(path);
    if (!file) return file.error();
    return png::read_png(file.value(), {}, nullptr, png::Scrutiny::text_only);
}

Result<void> save_document(const std::string& path, const MetadataStore& store) {
    auto chunks = encode_entries(store);
    if (!chunks) return chunks.error();
    auto target = real_file(path);
    if (!target) return target.error();
    auto file = png::InputFile::open(target.value());
    if (!file) return file.error();
    auto replacement = AtomicReplacement::begin(target.value(), file.value().status());
    if (!replacement) return replacement.error();
    AtomicReplacement& out = replacement.value();

    // The file is read again as it is on disk now, through the same reader as Open, and
    // written out in the same pass: every chunk but the text ones byte for byte, the
    // store's entries as one group right after IHDR.
    const png::PngCopy copy{
        [&out](std::string_view bytes) { return out.write(bytes); },
        [&]() -> Result<void> {
            const auto& entries = store.entries();
            for (std::size_t i = 0; i < entries.size(); ++i) {
                auto written = out.write(entries[i].raw_chunk ? *entries[i].raw_chunk : chunks.value()[i]);
                if (!written) return written;
            }
            return {};
        }};
    auto read = png::read_png(file.value(), {}, &copy);
    if (!read) {
        if (read.error().code == ErrorCode::NotAnImage) return Error{ErrorCode::WritesPngOnly, path};
        return read.error();
    }
    return out.commit();
}

}  // namespace pelloran
