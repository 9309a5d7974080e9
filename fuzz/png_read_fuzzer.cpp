// The PNG reader on arbitrary bytes: it must answer (entries or a reason) without a crash,
// a leak, undefined behaviour or an allocation out of proportion to the input.
#include <cstddef>
#include <cstdint>

#include "base/utf8.h"
#include "files/document_files.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = pelloran::fuzz::write_scratch("input.png", data, size);
    auto opened = pelloran::open_document(path);
    if (!opened) {
        // Every failure must be worded; describe() runs on every path it can be given.
        if (pelloran::describe(opened.error()).empty()) __builtin_trap();
        return 0;
    }
    // The store holds UTF-8 text only, whatever the file's bytes were.
    for (const auto& entry : opened.value().entries())
        if (!pelloran::utf8::is_valid(entry.key) || !pelloran::utf8::is_valid(entry.value))
            __builtin_trap();
    return 0;
}
