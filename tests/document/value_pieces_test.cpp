#include "document/value_pieces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace pelloran {
namespace {

bool is_combining_diacritic(char32_t c) { return c >= 0x300 && c <= 0x36F; }

ValuePieces pieces_of(std::string text) {
    ValuePieces pieces(&is_combining_diacritic);
    pieces.set_text(std::move(text));
    return pieces;
}

// The pieces from the top, as the pane steps through them.
std::vector<Piece> walk(const ValuePieces& pieces) {
    std::vector<Piece> all{pieces.piece_from(0)};
    while (pieces.has_next(all.back())) {
        all.push_back(pieces.piece_from(all.back().end));
        if (all.size() > pieces.text().size() + 2) break;  // a walk that stalls fails below
    }
    return all;
}

std::string described(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& p : pieces)
        out += "[" + std::to_string(p.start) + "," + std::to_string(p.content_end) + "," + std::to_string(p.end) +
               (p.hard_break ? ",break] " : "] ");
    return out;
}

TEST(ValuePieces, EachStoredLineBreakEndsOnePiece) {
    const struct {
        const char* text;
        const char* pieces;
    } cases[] = {
        {"", "[0,0,0] "},
        {"ab", "[0,2,2] "},
        {"a\nb", "[0,1,2,break] [2,3,3] "},
        {"a\r\nb", "[0,1,3,break] [3,4,4] "},
        {"a\rb", "[0,1,2,break] [2,3,3] "},
        {"a\xe2\x80\xa8" "b", "[0,1,4,break] [4,5,5] "},  // U+2028
        {"a\xe2\x80\xa9" "b", "[0,1,4,break] [4,5,5] "},  // U+2029
        {"a\xe2\x80\xaa" "b", "[0,5,5] "},                // U+202A is no break
        {"a\r\r\n", "[0,1,2,break] [2,2,4,break] [4,4,4] "},
        {"\n", "[0,0,1,break] [1,1,1] "},                // the empty last line is a piece
        {"a\r", "[0,1,2,break] [2,2,2] "},
    };
    for (const auto& c : cases) {
        const ValuePieces pieces = pieces_of(c.text);
        const std::vector<Piece> all = walk(pieces);
        EXPECT_EQ(described(all), c.pieces) << testing::PrintToString(std::string(c.text));
        // Every byte, the end included, belongs to the piece the walk found for it; a byte inside
        // a CRLF to the piece that CRLF ends.
        for (std::size_t byte = 0; byte <= pieces.text().size(); ++byte) {
            std::size_t expected = 0;
            for (const Piece& p : all)
                if (p.start <= byte) expected = p.start;
            EXPECT_EQ(pieces.piece_start(byte), expected) << "byte " << byte << " of " << described(all);
        }
    }
}

// Long lines, with and without spaces, of characters of every length, combining marks, line
// breaks near the grid points and ill-formed bytes: the pieces tile the text, stay bounded,
// never cut a character or a mark from its base, and piece_start agrees with the walk.
TEST(ValuePieces, LongLinesAreCutIntoBoundedPiecesThatTileTheText) {
    const std::size_t grid = ValuePieces::grid;
    std::vector<std::string> texts;
    std::string words;
    while (words.size() < 5 * grid) words += "lighthouse at dusk, ";
    texts.push_back(words);
    std::string marks;  // e + U+0301, no space anywhere
    while (marks.size() < 5 * grid) marks += "e\xcc\x81";
    texts.push_back(marks);
    std::string emoji;
    while (emoji.size() < 5 * grid + 1) emoji += "\xf0\x9f\x8c\x85";
    texts.push_back(emoji);
    std::string near_breaks(3 * grid + 100, 'x');  // breaks on and around grid points
    for (std::size_t at : {grid - 1, grid, 2 * grid + 1, 2 * grid + 2}) near_breaks[at] = '\n';
    near_breaks.replace(3 * grid - 1, 2, "\r\n");
    texts.push_back(near_breaks);
    std::mt19937 random(7);
    const std::string parts[] = {"a", " ", "\xc3\xa9", "\xe7\x81\xaf", "\xcc\x81", "\xf0\x9f\x8c\x85",
                                 "\x80", "\xff", "\r\n"};
    std::string mixed;
    while (mixed.size() < 6 * grid) mixed += random() % 50 == 0 ? parts[8] : parts[random() % 8];
    texts.push_back(mixed);

    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        const ValuePieces pieces = pieces_of(text);
        const std::vector<Piece> all = walk(pieces);
        ASSERT_EQ(all.front().start, 0u);
        ASSERT_EQ(all.back().end, text.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Piece& p = all[i];
            if (i > 0) {
                ASSERT_EQ(p.start, all[i - 1].end);
            }
            EXPECT_LE(p.start, p.content_end);
            EXPECT_LE(p.content_end - p.start, 2 * grid + 3);
            EXPECT_EQ(p.end - p.content_end, p.hard_break ? break_length(text, p.content_end) : 0u);
            if (!p.hard_break && p.end < text.size()) {
                const char32_t next = utf8::decode_at(text, p.end);
                EXPECT_NE(static_cast<unsigned char>(text[p.end]) & 0xC0, 0x80u) << "a cut inside a character at " << p.end;
                EXPECT_FALSE(is_combining_diacritic(next)) << "a cut before a mark at " << p.end;
                EXPECT_EQ(break_length(text, p.end), 0u) << "a cut just before a break at " << p.end;
            }
        }
        // Around every piece boundary, and every 97th byte.
        std::size_t piece = 0;
        for (std::size_t byte = 0; byte <= text.size(); ++byte) {
            while (piece + 1 < all.size() && all[piece + 1].start <= byte) ++piece;
            const bool near_boundary = byte - all[piece].start < 3 || all[piece].end - byte < 3;
            if (near_boundary || byte % 97 == 0) {
                ASSERT_EQ(pieces.piece_start(byte), all[piece].start) << "byte " << byte;
            }
        }
    }
}

// Offsets into the text as UTF-16 counts them, over several 4 KiB checkpoints: a character
// beyond U+FFFF takes two units, and its second unit maps back to its first byte.
TEST(ValuePieces, Utf16OffsetsCountAsTheDecodedText) {
    std::string text;
    while (text.size() < 3 * 4096 + 10) text += "caf\xc3\xa9 \xe7\x81\xaf\xf0\x9f\x8c\x85\n";
    const ValuePieces pieces = pieces_of(text);
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        ASSERT_EQ(pieces.utf16_of(at), units) << "byte " << at;
        ASSERT_EQ(pieces.byte_of_utf16(units), at) << "unit " << units;
        const char32_t c = utf8::decode_at(text, at);
        if (c > 0xFFFF) {
            EXPECT_EQ(pieces.byte_of_utf16(units + 1), at);
        }
        units += c > 0xFFFF ? 2 : 1;
        at = utf8::next_boundary(text, at);
    }
    EXPECT_EQ(pieces.utf16_length(), units);
    EXPECT_EQ(pieces.byte_of_utf16(units + 5), text.size());

    // Ill-formed bytes: each is one U+FFFD, a four-byte lead two, a stray continuation none.
    const struct {
        const char* bytes;
        std::size_t units;
    } ill_formed[] = {{"\x80", 0}, {"\xff", 1}, {"\xc3", 1}, {"\xe7\x81", 1}, {"\xf0\x9f", 2}, {"\xf0\x9f\x8c", 2}};
    for (const auto& c : ill_formed)
        EXPECT_EQ(pieces_of(std::string("a") + c.bytes + "b").utf16_length(), c.units + 2) << testing::PrintToString(std::string(c.bytes));
}

}  // namespace
}  // namespace pelloran
