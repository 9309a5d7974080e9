/*
 * Checks the PNG reader against small files built in code: what it decodes, what it keeps
 * undecoded and what it refuses. In the table tests a case holds the file's bytes and the expected
 * result; read_bytes writes the bytes to f.png in a temporary folder and reads them back. Damage
 * to the file's structure must fail the whole read, while undecodable content in a text chunk must
 * leave the file open and the chunk kept. Offsets in expected messages follow from the layout: 8
 * bytes of signature and 25 of IHDR put the next chunk at byte 33.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/error.h"
#include "read_helpers.h"

namespace pelloran::testing {
namespace {

using png::ReadLimits;

// A chunk ends with its CRC, high byte first, so this flips the lowest bit of the CRC and leaves
// length, type and data intact. The string must not be empty, since back() needs a last byte.
std::string with_crc_broken(std::string chunk_bytes) {
    chunk_bytes.back() ^= 0x01;
    return chunk_bytes;
}

// Writes a length that need not match the data, which chunk() cannot do, and four zero bytes in
// place of a computed CRC. The length goes out high byte first: 1000 is 0x3E8 and becomes 00 00 03
// E8.
std::string raw_chunk(std::string_view type, std::uint32_t length, std::string_view data) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift);
    out += type;
    out += data;
    out += std::string(4, '\0');
    return out;
}

struct GoodCase {
    const char* name;
    std::string file;
    Pairs expected;
};

// Expected pairs are UTF-8 whatever the chunk holds: byte E9 in tEXt or zTXt becomes U+00E9, and a
// broken sequence in iTXt becomes U+FFFD. A repeated key updates its entry in place, so A=1, B=2,
// A=3 gives A=3 before B=2. The literal with byte FF is split before its b because the hex escape
// would otherwise take the b as another digit.
TEST(PngReader, DecodesEveryTextChunkKind) {
    const std::string after_iend = "trailing bytes that are not chunks";
    const GoodCase cases[] = {
        {"no text", png_with({}), {}},
        {"tEXt", png_with({text("Title", "Hello")}), {{"Title", "Hello"}}},
        {"empty value", png_with({text("Empty", "")}), {{"Empty", ""}}},
        {"Latin-1 keyword and text", png_with({text("Gr\xfc\xdf", "caf\xe9 \xb5")}),
         {{"Gr\u00fc\u00df", "caf\u00e9 \u00b5"}}},
        {"zTXt", png_with({ztxt("Comment", "compressed \xe9")}), {{"Comment", "compressed \u00e9"}}},
        {"iTXt plain", png_with({itxt("Snow", "\u2603 \u00e9")}), {{"Snow", "\u2603 \u00e9"}}},
        {"iTXt compressed with language", png_with({itxt("Json", "{\"a\": \"\u00fc\"}", true, "de", "J\u00e4")}),
         {{"Json", "{\"a\": \"\u00fc\"}"}}},
        {"iTXt with bad UTF-8", png_with({itxt("Bad", "a\xff" "b\xc3")}), {{"Bad", "a\ufffd" "b\ufffd"}}},
        {"text after IDAT", png_with({text("A", "1")}, {ztxt("B", "2"), itxt("C", "3")}),
         {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"repeated keyword: last value, first place", png_with({text("A", "1"), text("B", "2")}, {text("A", "3")}),
         {{"A", "3"}, {"B", "2"}}},
        {"bytes after IEND", png_with({text("A", "1")}) + after_iend, {{"A", "1"}}},
        {"other ancillary chunks", png_with({chunk("gAMA", std::string("\0\0\xb1\x8f", 4)), text("A", "1")}),
         {{"A", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_bytes(c.file);
        ASSERT_TRUE(read.ok()) << describe(read.error());
        EXPECT_EQ(pairs_of(read.value()), c.expected);
    }
}

// Key A comes twice, as tEXt before IDAT and as zTXt after it. Its entry must hold both chunks
// byte for byte in file order, while its form is that of the later one.
TEST(PngReader, KeepsTheWholeChunkOfEachEntry) {
    const std::string first = text("A", "1");
    const std::string compressed = itxt("B", "\u2603", true, "en", "b");
    const std::string later = ztxt("A", "2");
    auto read = read_bytes(png_with({first, compressed}, {later}));
    ASSERT_TRUE(read.ok()) << describe(read.error());
    const auto& entries = read.value().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].raw_chunks, (std::vector<std::string>{first, later}));  // every chunk of a repeated key
    EXPECT_EQ(entries[0].form.kind, ChunkKind::zTXt);                             // the form of the value shown
    EXPECT_EQ(entries[1].raw_chunks, std::vector<std::string>{compressed});
    EXPECT_EQ(entries[1].form.kind, ChunkKind::iTXt);
    EXPECT_TRUE(entries[1].form.compressed);
    EXPECT_EQ(entries[1].form.language, "en");
    EXPECT_EQ(entries[1].form.translated_key, "b");
}

// Shared by two tests: one matches code and reason against the error of a failed read, the other
// against the problem noted for a text chunk in a file that opens.
struct DamageCase {
    const char* name;
    std::string file;
    ErrorCode code;
    const char* reason;  // part of describe()
};

TEST(PngReader, RefusesDamagedFilesNamingChunkAndOffset) {
    const std::string sig = signature();
    const std::string head = sig + ihdr();  // the next chunk starts at byte 33
    const std::string tail = idat() + iend();
    // Skips the 4 length and 4 type bytes to take the 13 data bytes: width at 0, height at 4, bit
    // depth at 8, colour type at 9, then the compression, filter and interlace methods at 10, 11
    // and 12.
    const std::string ihdr_data = ihdr().substr(8, 13);
    // Changes one IHDR byte and builds the chunk anew, so its CRC matches and the read must fail
    // on the value, not on the checksum.
    auto ihdr_with = [&](std::size_t at, char value) {
        std::string data = ihdr_data;
        data[at] = value;
        return chunk("IHDR", data);
    };
    const std::string full = png_with({text("A", "1")});
    // The chunk for A=1 takes 8 + 3 + 4 = 15 bytes, so an IHDR after it starts at 8 + 15 = 23.
    // Cutting at 45 leaves 12 bytes of the IDAT that starts at 33: its header and four data bytes.
    // The length 0x80000000 is 2^31, one above the largest allowed.
    const DamageCase cases[] = {
        {"another kind of file", "GIF89a\x01\x00\x01\x00", ErrorCode::NotAnImage, "is not a PNG image"},
        {"empty file", "", ErrorCode::EmptyFile, "is empty"},
        {"signature mangled by a text-mode transfer", "\x89PNG\n\x1a\n" + ihdr() + tail,
         ErrorCode::BadSignature, "signature"},
        {"bad CRC in a text chunk", head + with_crc_broken(text("A", "1")) + tail, ErrorCode::BadCrc,
         "bad CRC in chunk tEXt at byte 33"},
        {"bad CRC in IDAT", head + with_crc_broken(idat()) + iend(), ErrorCode::BadCrc,
         "bad CRC in chunk IDAT at byte 33"},
        {"bad CRC in IHDR", sig + with_crc_broken(ihdr()) + tail, ErrorCode::BadCrc,
         "bad CRC in chunk IHDR at byte 8"},
        {"cut inside IDAT", (head + tail).substr(0, 45), ErrorCode::TruncatedChunk,
         "chunk IDAT at byte 33"},
        {"cut inside a chunk header", head.substr(0, 30), ErrorCode::TruncatedChunk, "byte 8"},
        {"no IEND", head + idat(), ErrorCode::MissingIend, "no IEND"},
        {"length past the end of the file", head + raw_chunk("tEXt", 1000, "A\0x"), ErrorCode::TruncatedChunk,
         "chunk tEXt at byte 33"},
        {"length above 2^31-1", head + raw_chunk("IDAT", 0x80000000u, ""), ErrorCode::ChunkTooLong,
         "chunk IDAT at byte 33"},
        {"chunk type not letters", head + chunk("ID4T", "x") + tail, ErrorCode::BadChunkType, "byte 33"},
        {"no IHDR", sig + tail, ErrorCode::MissingIhdr, "no IHDR"},
        {"IHDR not first", sig + text("A", "1") + ihdr() + tail, ErrorCode::IhdrNotFirst,
         "chunk IHDR at byte 23 of "},
        {"second IHDR", head + ihdr() + tail, ErrorCode::DuplicateIhdr, "chunk IHDR at byte 33"},
        {"IHDR too short", sig + chunk("IHDR", ihdr_data.substr(0, 12)) + tail, ErrorCode::BadIhdr,
         "length 12 instead of 13"},
        {"zero width", sig + ihdr(0, 1) + tail, ErrorCode::BadIhdr, "width 0"},
        {"bit depth 16 with palette", sig + ihdr(1, 1, 16, 3) + tail, ErrorCode::BadIhdr,
         "bit depth 16 with colour type 3"},
        {"colour type 5", sig + ihdr(1, 1, 8, 5) + tail, ErrorCode::BadIhdr, "colour type 5"},
        {"compression method 1", sig + ihdr_with(10, 1) + tail, ErrorCode::BadIhdr, "compression method 1"},
        {"filter method 1", sig + ihdr_with(11, 1) + tail, ErrorCode::BadIhdr, "filter method 1"},
        {"interlace method 2", sig + ihdr_with(12, 2) + tail, ErrorCode::BadIhdr, "interlace method 2"},
        {"no IDAT", head + text("A", "1") + iend(), ErrorCode::MissingIdat, "no image data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_bytes(c.file);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, c.code);
        EXPECT_NE(describe(read.error()).find(c.reason), std::string::npos) << describe(read.error());
        EXPECT_NE(describe(read.error()).find("f.png"), std::string::npos) << describe(read.error());
    }
}

// Read leniently: a text chunk whose content cannot be decoded is not an entry, but the file
// opens and the chunk is kept whole for the save.
TEST(PngReader, KeepsTextChunksItCannotDecode) {
    const std::string head = signature() + ihdr();  // the next chunk starts at byte 33
    const std::string tail = idat() + iend();
    // Data with NUL bytes is built with an explicit length, since a string made from a plain
    // literal would end at the first NUL. After the keyword's NUL, iTXt holds the compression
    // flag, the method and the language tag, so K 0 0 0 e n lacks the NUL that ends the tag.
    const DamageCase cases[] = {
        {"tEXt without separator", head + chunk("tEXt", "Title") + tail, ErrorCode::MalformedText,
         "no NUL after the keyword in chunk tEXt at byte 33"},
        {"iTXt cut after the flags", head + chunk("iTXt", std::string("K\0\0\0en", 6)) + tail,
         ErrorCode::MalformedText, "no NUL after the language tag"},
        {"iTXt flag 2", head + chunk("iTXt", std::string("K\0\2\0\0\0x", 7)) + tail, ErrorCode::MalformedText,
         "compression flag 2"},
        {"zTXt method 1", head + chunk("zTXt", std::string("A\0\1xx", 5)) + tail, ErrorCode::UnknownCompression,
         "method 1 in chunk zTXt at byte 33"},
        {"compressed iTXt method 7", head + chunk("iTXt", std::string("A\0\1\7\0\0xx", 8)) + tail,
         ErrorCode::UnknownCompression, "method 7"},
        {"zTXt not a zlib stream", head + chunk("zTXt", std::string("A\0\0garbage", 10)) + tail,
         ErrorCode::InflateFailed, "damaged compressed text in chunk zTXt at byte 33"},
        {"zTXt stream cut short", head + chunk("zTXt", std::string("A\0\0", 3) + zlib_compress("long text").substr(0, 6)) + tail,
         ErrorCode::InflateFailed, "chunk zTXt at byte 33"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cuts the chunk out from between head and tail, which works because the cases are built
        // as head + chunk + tail. For the tEXt holding Title that is 8 + 5 + 4 = 17 bytes.
        const std::string odd = c.file.substr(head.size(), c.file.size() - head.size() - tail.size());
        std::vector<Error> problems;
        // The readable chunk placed after the odd one shows that reading goes on past the problem.
        auto read = read_bytes(head + odd + text("Good", "1") + tail, {}, &problems);
        ASSERT_TRUE(read.ok()) << describe(read.error());
        EXPECT_EQ(pairs_of(read.value()), (Pairs{{"Good", "1"}}));
        EXPECT_EQ(read.value().origin().unreadable_chunks, std::vector<std::string>{odd});
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].code, c.code);
        EXPECT_NE(describe(problems[0]).find(c.reason), std::string::npos) << describe(problems[0]);
    }
}

// A keyword that breaks only the PNG rules is listed as stored; the writer refuses it again.
TEST(PngReader, ListsKeywordsThatBreakOnlyTheRules) {
    // In turn: no bytes at all, a leading, a trailing and a doubled space, 80 bytes where 79 is
    // the limit, and two control characters.
    const std::string keywords[] = {"", " A", "A ", "A  B", std::string(80, 'k'), "A\tB", "A\x7f"};
    for (const std::string& keyword : keywords) {
        SCOPED_TRACE(keyword);
        const std::string odd = ztxt(keyword, "x");
        auto read = read_bytes(png_with({odd}));
        ASSERT_TRUE(read.ok()) << describe(read.error());
        EXPECT_EQ(pairs_of(read.value()), (Pairs{{keyword, "x"}}));
        EXPECT_EQ(read.value().entries()[0].raw_chunks, std::vector<std::string>{odd});
    }
}

// Passing a limit has two outcomes. A tEXt chunk over the entry limit, or chunks that together
// pass the file limit, fail the read; a compressed chunk that passes the entry limit while
// inflating is reported as a problem and the file still opens.
TEST(PngReader, StopsTextPastTheLimitsBeforeHoldingIt) {
    const ReadLimits small{100, 1000};
    const std::string fits(100 - 2, 'x');  // keyword, NUL and text: exactly the entry limit
    struct Case {
        const char* name;
        std::string file;
        const char* reason;  // empty when it must open
        const char* chunk = "";
        bool kept = false;  // the file opens; the chunk is kept unread
    };
    std::vector<std::string> many;
    // K0 to K9 hold 2 + 1 + 40 = 43 data bytes and K10 to K19 hold 44, well under the entry limit.
    // Together that is 870 bytes, or 1110 with the 12 bytes of length, type and CRC per chunk, so
    // the case relies on the file limit counting more than the chunk data.
    for (int i = 0; i < 20; ++i) many.push_back(text("K" + std::to_string(i), std::string(40, 'v')));
    const Case cases[] = {
        {"tEXt at the entry limit", png_with({text("A", fits)}), ""},
        {"tEXt past the entry limit", png_with({text("A", fits + "x")}), "holds more than the 100 bytes one entry may hold",
         "chunk tEXt at byte 33 of"},
        {"zTXt inflating past the entry limit", png_with({ztxt("A", std::string(101, 'z'))}), "the 100 bytes one entry",
         "chunk zTXt at byte 33 of", true},
        {"compressed iTXt inflating past the entry limit", png_with({itxt("A", std::string(5000, 'z'), true)}), "the 100 bytes one entry",
         "chunk iTXt at byte 33 of", true},
        {"many small chunks past the file limit", png_with(many), "hold more than the 1000 bytes one file may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Error> problems;
        auto read = read_bytes(c.file, small, &problems);
        if (*c.reason == '\0') {
            EXPECT_TRUE(read.ok()) << describe(read.error());
            continue;
        }
        // Passes when ok() equals kept. The error is then taken from problems for a kept chunk and
        // from the result for a refused file.
        ASSERT_NE(read.ok(), !c.kept);
        const Error& error = c.kept ? problems.at(0) : read.error();
        EXPECT_EQ(error.code, ErrorCode::TextTooLarge);
        EXPECT_NE(describe(error).find(c.reason), std::string::npos) << describe(error);
        EXPECT_NE(describe(error).find(c.chunk), std::string::npos) << describe(error);
    }
}

TEST(PngReader, RefusesAGigabyteTextChunkWithoutAllocatingIt) {
    // A sparse file: the declared 1 GiB of text is really there, but costs no disk space.
    TempDir dir;
    const std::string path = dir.file("huge.png");
    const std::uint32_t length = 1u << 30;
    // Writes just the first 8 bytes of the chunk, its length and type; the data is left to the
    // hole made below.
    write_file(path, signature() + ihdr() + raw_chunk("tEXt", length, "").substr(0, 8));
    // Here truncate grows the file: 33 bytes up to the chunk, 8 of its header, 2^30 of data and 4
    // of CRC. With the full length present the chunk is not cut short, so the refusal has to come
    // from the size limit.
    ASSERT_EQ(::truncate(path.c_str(), 33 + 8 + off_t{length} + 4), 0);
    auto read = read_path(path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, ErrorCode::TextTooLarge);
    EXPECT_NE(describe(read.error()).find("64 MiB"), std::string::npos) << describe(read.error());
}

TEST(PngReader, OpensMultiMegabyteCompressedJson) {
    // Grows to at least 6 MiB (6 << 20 is 6291456 bytes). Each object takes the current length as
    // its id, so no two are alike; the last comma then becomes the closing bracket.
    std::string json = "[";
    while (json.size() < (std::size_t{6} << 20)) json += "{\"id\": " + std::to_string(json.size()) + ", \"tag\": \"\u00e9t\u00e9\"},";
    json.back() = ']';
    auto read = read_bytes(png_with({itxt("workflow", json, true)}));
    ASSERT_TRUE(read.ok()) << describe(read.error());
    EXPECT_EQ(read.value().find("workflow")->value, json);
}

TEST(PngReader, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    // Opening a folder for reading succeeds on POSIX systems, so refusing it needs a check of the
    // file type.
    auto read = read_path(dir.path());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, ErrorCode::NotRegularFile);
    EXPECT_EQ(describe(read.error()), dir.path() + " is a folder, not a regular file");

    auto missing = read_path(dir.file("gone.png"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(describe(missing.error()), "cannot open " + dir.file("gone.png") + ": No such file or directory");

    // A name holding control characters is shown escaped, never obeyed by a terminal.
    auto odd = read_path(dir.file("a\nb\x1b[31m.png"));
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(describe(odd.error()), "cannot open " + dir.path() + "/a\\nb\\x1b[31m.png: No such file or directory");
}

}  // namespace
}  // namespace pelloran::testing
