/*
 * Checks what opening and saving a PNG file does to its bytes. A test writes a built or suite file
 * into a temporary folder, opens it into a MetadataStore, may edit the store, saves to the same
 * path and reads the file back. The shared check, expect_saved, works out from the store which
 * text chunks must stand where, and from the original bytes what must not change. Expected chunks
 * are spelled out as bytes or made by the builders that also make the inputs.
 */
#include <gtest/gtest.h>

#include "files/document_files.h"
#include "png_facts.h"

namespace pelloran::testing {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps key, value and order only: an edited entry has no raw chunks, but its reopened twin does,
// so whole entries would differ after a correct save.
Pairs pairs_of(const MetadataStore& store) {
    Pairs out;
    for (const Entry& entry : store.entries()) out.emplace_back(entry.key, entry.value);
    return out;
}

// Most significant byte first, as PNG stores its integers: 45455 is 0xB18F and becomes the bytes
// 00 00 B1 8F.
std::string u32(std::uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
    return out;
}

// The length 6 is passed because the literal begins with a zero byte, where a plain conversion
// would end. \12 is octal for 10, which makes the delay 1/10.
std::string frame_control(std::uint32_t sequence) {
    // Sequence, 2x2 at 0,0, delay 1/10 s, no dispose, no blend.
    return chunk("fcTL", u32(sequence) + u32(2) + u32(2) + u32(0) + u32(0) + std::string("\0\1\0\12\0\0", 6));
}

// fcTL and fdAT chunks share one running sequence number: 0 and 1 for the two fcTL chunks, then 2
// at the head of the fdAT data.
std::string animated_png() {
    const std::string raw(2 * 3, '\x7f');
    return signature() + ihdr(2, 2) + chunk("acTL", u32(2) + u32(0)) + text("Frames", "two") +
           frame_control(0) + idat(2, 2) + frame_control(1) + chunk("fdAT", u32(2) + zlib_compress(raw)) +
           iend();
}

std::string suite(const char* name) { return read_file(std::string(PELLORAN_TEST_DATA) + "/pngsuite/" + name); }

struct Fixture {
    const char* name;
    std::string bytes;
};

// The first fixture must stay the one with keys A to D, because WritesEditsInStoreOrder takes it
// by index.
std::vector<Fixture> fixtures() {
    return {
        {"each text chunk kind",
         png_with({text("A", "caf\xe9"), ztxt("B", "zipped"), itxt("C", "\u2603", false, "en", "c"),
                   itxt("D", "\u03b4\u03b4\u03b4", true)})},
        {"text before and after IDAT", png_with({text("Before", "1")}, {ztxt("After", "2"), itxt("Last", "3")})},
        {"repeated keywords", png_with({text("A", "1"), text("B", "2")}, {text("A", "3")})},
        {"a translation per language",
         png_with({itxt("Author", "Anne", false, "en", "Author"), itxt("Author", "Anne", false, "fr", "Auteur")})},
        {"keywords that break the rules", png_with({text("A ", "1"), ztxt(std::string(80, 'k'), "2")})},
        {"text chunks that cannot be read",
         png_with({chunk("tEXt", "no separator"), text("A", "1")}, {chunk("zTXt", std::string("B\0\0garbage", 10))})},
        {"no text", png_with({chunk("gAMA", u32(45455))})},
        {"APNG", animated_png()},
        {"bytes after IEND", png_with({text("A", "1")}) + "\0\0\0\0 appended by some tool"},
        {"16-bit", suite("basn2c16.png")},
        {"palette with transparency", suite("tbbn3p08.png")},
        {"split IDAT", suite("oi9n2c16.png")},
        {"zTXt from the suite", suite("ctzn0g04.png")},
    };
}

// After a save the file holds the store's entries right after IHDR, in store order (an
// unedited entry as the very chunk it came from), and everything else exactly as it was.
void expect_saved(const std::string& path, const std::string& before, const MetadataStore& store) {
    const std::string after = read_file(path);
    const ChunkList old_chunks = chunks_of(before);
    const ChunkList new_chunks = chunks_of(after);
    // This string holds the signature, the non-text chunks with their lengths and checksums, and
    // the bytes after IEND, so their order is compared too.
    EXPECT_EQ(new_chunks.other, old_chunks.other);
    // pixels_of returns an empty vector when decoding fails, and two failures would compare equal
    // on the next line.
    EXPECT_FALSE(pixels_of(after).empty());
    EXPECT_EQ(pixels_of(after), pixels_of(before));

    // Each untouched entry as every chunk it came from, an edited one as one new chunk, then
    // the chunks that could not be read.
    std::size_t at = 0;
    // For the repeated keywords fixture, A owns two chunks and B one, so the file must hold A=1,
    // A=3, B=2 where it began with A=1, B=2, A=3.
    for (const Entry& entry : store.entries()) {
        // The store has no bytes to compare an edited entry with, so its slot is only counted
        // here; its value is checked by reopening the file below.
        if (entry.raw_chunks.empty()) {
            ++at;
            continue;
        }
        for (const std::string& raw : entry.raw_chunks) {
            ASSERT_LT(at, new_chunks.text.size());
            EXPECT_EQ(new_chunks.text[at++], raw);
        }
    }
    for (const std::string& raw : store.origin().unreadable_chunks) {
        ASSERT_LT(at, new_chunks.text.size());
        EXPECT_EQ(new_chunks.text[at++], raw);
    }
    // By now the index equals the number of text chunks expected, so this rules out extra ones.
    // The next check keeps types[1 + i] in range in the loop.
    ASSERT_EQ(new_chunks.text.size(), at);
    ASSERT_GT(new_chunks.types.size(), at);
    EXPECT_EQ(new_chunks.types[0], "IHDR");
    // Comparing the two lists separately would not show where text chunks stand among the others.
    // Matching types from index 1 on does; substr(4, 4) skips the length field to reach the type.
    for (std::size_t i = 0; i < at; ++i) EXPECT_EQ(new_chunks.types[1 + i], new_chunks.text[i].substr(4, 4));

    auto reopened = open_document(path);
    ASSERT_TRUE(reopened.ok()) << describe(reopened.error());
    EXPECT_EQ(pairs_of(reopened.value()), pairs_of(store));
}

TEST(SaveDocument, RoundTripKeepsEntriesChunksAndPixels) {
    for (const auto& fixture : fixtures()) {
        SCOPED_TRACE(fixture.name);
        TempDir dir;
        const std::string path = dir.file("image.png");
        write_file(path, fixture.bytes);
        auto opened = open_document(path);
        ASSERT_TRUE(opened.ok()) << describe(opened.error());

        auto saved = save_document(path, opened.value());
        ASSERT_TRUE(saved.ok()) << describe(saved.error());
        expect_saved(path, fixture.bytes, opened.value());

        // Saving again rewrites the same bytes, and leaves nothing else in the folder.
        const std::string first = read_file(path);
        // The store was read from the file's first form but now saves over the rewritten one, so
        // text chunks already there must be replaced, not added to.
        ASSERT_TRUE(save_document(path, opened.value()).ok());
        EXPECT_EQ(read_file(path), first);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"image.png"});
    }
}

TEST(SaveDocument, WritesEditsInStoreOrder) {
    TempDir dir;
    const std::string path = dir.file("image.png");
    const std::string original = fixtures()[0].bytes;  // A tEXt, B zTXt, C iTXt, D compressed iTXt
    write_file(path, original);
    auto opened = open_document(path);
    ASSERT_TRUE(opened.ok());
    MetadataStore store = opened.value();
    store.assign("B", "edited \u00e9");
    store.assign("New", "\u2603");
    ASSERT_TRUE(store.erase("A"));

    ASSERT_TRUE(save_document(path, store).ok());
    expect_saved(path, original, store);
    const ChunkList saved = chunks_of(read_file(path));
    // Erasing A moves B to index 0 and leaves New at index 3, after C and D.
    EXPECT_EQ(saved.text[0].substr(4, 4), "zTXt");  // B was compressed and stays so
    // The five zero bytes are the end of the keyword, the compression flag, the compression
    // method, and the ends of an empty language tag and an empty translated keyword.
    EXPECT_EQ(saved.text[3], chunk("iTXt", std::string("New\0\0\0\0\0", 8) + "\u2603"));

    MetadataStore emptied = store;
    // With every entry erased, the saved file must have no text chunk left. It is written over the
    // earlier save but compared with the original, so the other chunks have to survive both saves.
    for (const char* key : {"B", "C", "D", "New"}) ASSERT_TRUE(emptied.erase(key));
    ASSERT_TRUE(save_document(path, emptied).ok());
    expect_saved(path, original, emptied);
}

// An edited value is written in the kind of chunk it came from wherever the value fits it.
TEST(SaveDocument, AnEditedEntryKeepsItsChunkKind) {
    struct Case {
        const char* name;
        std::string chunk;
        const char* value;
        std::string expected_head;  // type and the data up to the text
    };
    const std::string latin1 = "caf\u00e9";
    const std::string snowman = "\u2603";
    // Heads stop where the text starts, since that may be compressed; reopening checks the value
    // itself. Text beyond Latin-1 turns tEXt and zTXt into iTXt, and the byte after the keyword's
    // end stays 1 if the old chunk was compressed, otherwise 0.
    const Case cases[] = {
        {"tEXt, Latin-1", text("K", "old"), latin1.c_str(), std::string("tEXtK\0", 6)},
        {"tEXt, beyond Latin-1", text("K", "old"), snowman.c_str(), std::string("iTXtK\0\0\0\0\0", 10)},
        {"zTXt, Latin-1", ztxt("K", "old"), latin1.c_str(), std::string("zTXtK\0\0", 7)},
        {"zTXt, beyond Latin-1", ztxt("K", "old"), snowman.c_str(), std::string("iTXtK\0\1\0\0\0", 10)},
        {"iTXt plain with tags", itxt("K", "old", false, "fr", "Cl\u00e9"), latin1.c_str(),
         std::string("iTXtK\0\0\0fr\0Cl\xc3\xa9\0", 16)},
        {"iTXt compressed with tags", itxt("K", "old", true, "de", "S"), snowman.c_str(),
         std::string("iTXtK\0\1\0de\0S\0", 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("image.png");
        write_file(path, png_with({c.chunk}));
        auto opened = open_document(path);
        ASSERT_TRUE(opened.ok()) << describe(opened.error());
        opened.value().assign("K", c.value);
        ASSERT_TRUE(save_document(path, opened.value()).ok());
        const ChunkList saved = chunks_of(read_file(path));
        ASSERT_EQ(saved.text.size(), 1u);
        EXPECT_EQ(saved.text[0].substr(4, c.expected_head.size()), c.expected_head);
        auto reopened = open_document(path);
        ASSERT_TRUE(reopened.ok()) << describe(reopened.error());
        EXPECT_EQ(reopened.value().find("K")->value, c.value);
    }
}

// A keyword that breaks the PNG rules is kept while untouched and can be deleted; writing it
// anew is refused, naming the key and the rule.
TEST(SaveDocument, AKeywordThatBreaksTheRulesCanBeKeptOrDeletedNotRewritten) {
    TempDir dir;
    const std::string path = dir.file("image.png");
    const std::string odd = text("Trailing ", "1");
    write_file(path, png_with({odd, text("Fine", "2")}));
    auto opened = open_document(path);
    ASSERT_TRUE(opened.ok()) << describe(opened.error());
    MetadataStore& store = opened.value();

    // Assigning drops the raw chunk, so the keyword has to be written anew and the rule applies.
    // The round trip fixtures include such a keyword unedited, and there the save succeeds.
    store.assign("Trailing ", "edited");
    auto refused = save_document(path, store);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(describe(refused.error()), "invalid PNG keyword \"Trailing \" (it ends with a space)");

    // The same store is used on after the refusal: with the bad key erased, it saves.
    ASSERT_TRUE(store.erase("Trailing "));
    ASSERT_TRUE(save_document(path, store).ok());
    auto reopened = open_document(path);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(pairs_of(reopened.value()), (Pairs{{"Fine", "2"}}));
}

}  // namespace
}  // namespace pelloran::testing
