// Read, write, read again: whatever the reader accepts, the writer must save, and the saved
// file must read back to the same entries in the same order, with every chunk that is not
// text kept byte for byte and in place, and no temporary file left in the folder. The quick
// read for editing must agree with the full one, and a save must refuse what only it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "files/document_files.h"
#include "png_chunks.h"
#include "scratch_file.h"

namespace {

using namespace pelloran;

[[noreturn]] void finding(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "round trip: %s %s\n", what, detail.c_str());
    __builtin_trap();
}

std::vector<std::string_view> non_text_chunks(std::string_view file) {
    auto chunks = fuzz::split_chunks(file);
    if (!chunks) finding("file cannot be split into chunks");
    std::vector<std::string_view> kept;
    for (const auto& chunk : *chunks)
        if (!fuzz::is_text_chunk(chunk.type)) kept.push_back(chunk.bytes);
    return kept;
}

std::string read_back(const std::string& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[1 << 14];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

// Same keys, values and chunks (each entry's and the unreadable ones), byte for byte.
bool same_entries(const MetadataStore& a, const MetadataStore& b) {
    if (a.size() != b.size() || a.origin().unreadable_chunks != b.origin().unreadable_chunks) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a.entries()[i].key != b.entries()[i].key || a.entries()[i].value != b.entries()[i].value ||
            a.entries()[i].raw_chunks != b.entries()[i].raw_chunks)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::write_scratch("image.png", data, size);
    auto first = open_document(path);
    auto quick = open_document_to_edit(path);
    if (first) {
        if (!quick) finding("the quick read refused what the full read accepted:", describe(quick.error()));
        if (!same_entries(first.value(), quick.value())) finding("the quick read found other entries");
    } else if (quick) {
        // The read for an edit accepted what the full read refused: the save checks every
        // chunk again as it copies, so it must refuse and leave the file as it was.
        if (save_document(path, quick.value())) finding("saved a file the full read refuses");
        if (read_back(path) != input) finding("a refused save changed the file");
        if (fuzz::other_entries("image.png") != 0) finding("a refused save left a file behind");
    }
    if (!first) return 0;

    auto saved = save_document(path, first.value());
    if (!saved) finding("save refused what the reader accepted:", describe(saved.error()));
    if (fuzz::other_entries("image.png") != 0) finding("save left a file behind");

    auto second = open_document(path);
    if (!second) finding("saved file does not open:", describe(second.error()));

    if (!same_entries(first.value(), second.value())) finding("the entries read back differ");

    const std::string output = read_back(path);
    if (non_text_chunks(input) != non_text_chunks(output)) finding("non-text chunks changed");
    return 0;
}
