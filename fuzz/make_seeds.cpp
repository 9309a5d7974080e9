// Writes the generated part of the seed corpora: small PNG files that exercise every text
// chunk form and chunk placement, and JSON values for the display form.
// Usage: fuzz_make_seeds PNG_FOLDER JSON_FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/png_builder.h"

namespace {

using namespace pelloran::testing;

// Each pair is a file name without its suffix and the complete bytes of that file; write_all adds
// the suffix, so names must stay unique within the list or one seed would replace another.
std::vector<std::pair<std::string, std::string>> png_seeds() {
    // In Latin-1 0xE9 and 0xA9 are single letters or signs, but here neither forms valid UTF-8, so
    // a reader that skips the conversion is caught. The count 11 covers four bytes for the word,
    // two spaces, one sign and four digits.
    const std::string latin1_value("caf\xe9 \xa9 2024", 11);
    const std::string utf8_value = "\xce\xba\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1";
    const std::string json_value = R"({"prompt":"a cat","steps":20,"cfg":7.5,"tags":["x","y"]})";
    // The text chunk stands behind both IDAT chunks, so it is found only by a reader that carries
    // on past consecutive image data.
    const std::string two_idat = signature() + ihdr(4, 4) + chunk("IDAT", zlib_compress(std::string(10, '\0'))) +
                                 chunk("IDAT", zlib_compress(std::string(10, '\0'))) + text("k", "v") + iend();
    // Values holding NUL bytes need an explicit length, since a plain literal ends at its first
    // NUL: the four gAMA bytes begin with two and would come out empty. Change a literal and its
    // count together.
    return {
        {"plain", png_with({})},
        {"text", png_with({text("Title", "A title"), text("Author", "Someone")})},
        {"ztxt", png_with({ztxt("Comment", std::string(300, 'z'))})},
        {"itxt", png_with({itxt("Description", utf8_value)})},
        {"itxt-compressed", png_with({itxt("Description", utf8_value, true, "el", "\xce\xa0")})},
        {"latin1", png_with({text(std::string("K\xe9y", 3), latin1_value)})},
        {"after-idat", png_with({text("before", "1")}, {text("after", "2"), ztxt("z", "3")})},
        {"repeated-key", png_with({text("k", "first"), text("k", "second"), itxt("k", "third")})},
        {"empty-value", png_with({text("empty", ""), itxt("e", "")})},
        {"json-value", png_with({text("parameters", json_value)})},
        {"ancillary", png_with({chunk("gAMA", std::string("\0\0\xb1\x8f", 4)),
                                chunk("pHYs", std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9)),
                                chunk("prVt", "private"), text("k", "v")},
                               {chunk("tIME", std::string("\x07\xe8\x01\x02\x03\x04\x05", 7))})},
        {"exif", png_with({chunk("eXIf", std::string("MM\0*\0\0\0\x08\0\0", 10)), text("k", "v")})},
        {"palette", signature() + ihdr(1, 1, 8, 3) + chunk("PLTE", std::string("\xff\0\0", 3)) +
                        chunk("tRNS", std::string("\x80", 1)) + idat() + text("k", "v") + iend()},
        {"two-idat", two_idat},
        {"many-text", [] {
             std::vector<std::string> chunks;
             for (int i = 0; i < 40; ++i) chunks.push_back(text("key" + std::to_string(i), "value"));
             return png_with(chunks);
         }()},
    };
}

std::vector<std::pair<std::string, std::string>> json_seeds() {
    return {
        {"object", R"({"a":1,"b":[1,2]})"},
        {"nested", R"({"x":{"y":{"z":[true,false,null,{"w":[]}]}},"e":{}})"},
        {"numbers", "[1.50,1E2,1e16,0.00001,-0.0,-0,1e400,-1e400,1e-400,123456789012345678901234567890]"},
        {"bare-words", "[NaN,Infinity,-Infinity]"},
        {"strings", R"(["\u00e9","\ud83d\ude00","\n\t\r\b\f\/","\u0001","\u007f","caf)" "\xc3\xa9" R"("])"},
        {"duplicates", R"({"k":1,"j":2,"k":3})"},
        {"spaces", " \t\r\n 42 \n"},
        {"scalar-string", R"("just a string")"},
        {"not-json", "hello world"},
        {"lone-surrogate", R"(["\ud800","\udc00x"])"},
    };
}

bool write_all(const std::filesystem::path& folder,
               const std::vector<std::pair<std::string, std::string>>& seeds, const char* suffix) {
    // Makes missing parent folders too and accepts a folder that already exists; a failure throws.
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : seeds) write_file((folder / (name + suffix)).string(), bytes);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_make_seeds PNG_FOLDER JSON_FOLDER\n");
        return 2;
    }
    write_all(argv[1], png_seeds(), ".png");
    write_all(argv[2], json_seeds(), ".json");
    return 0;
}
