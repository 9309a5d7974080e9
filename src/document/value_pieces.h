// How the detail pane cuts a value into pieces that it lays out one at a time, and how byte
// offsets into the value map to the UTF-16 offsets that text layout counts in. The value is
// kept as UTF-8 exactly as given; every stored line break (LF, CRLF, CR, U+2028, U+2029) ends
// a piece, and a long line is cut into pieces of a few KiB, at a space where one is near.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelloran {

// A stretch of the value laid out on its own: one stored line, or a bounded piece of a long one.
struct Piece {
    std::size_t start = 0;
    std::size_t content_end = 0;  // where its line break (if any) begins
    std::size_t end = 0;          // start of the next piece
    bool hard_break = false;      // ends in a stored line break (else a long line goes on)
};

class ValuePieces {
public:
    // Whether a code point is a combining mark: a cut never falls just before one. Text layout
    // knows the Unicode tables, so the caller gives them.
    using IsMark = bool (*)(char32_t);

    // A long line is cut near every multiple of this many bytes.
    static constexpr std::size_t grid = 8192;

    explicit ValuePieces(IsMark is_mark) : is_mark_(is_mark) {}

    void set_text(std::string utf8);
    const std::string& text() const { return text_; }

    // The piece that starts at `start`, which must be a piece start (0, an `end`, a piece_start()).
    Piece piece_from(std::size_t start) const;
    // Where the piece holding `byte` starts, and that piece. A byte inside a line break belongs to
    // the piece the break ends; text_.size() to the last piece.
    std::size_t piece_start(std::size_t byte) const;
    Piece piece_at(std::size_t byte) const { return piece_from(piece_start(byte)); }
    // A piece follows: text after it, or an empty last line after a final line break.
    bool has_next(const Piece& piece) const;

    // UTF-16 offsets of the whole value, by 4 KiB checkpoints built on the first question.
    std::size_t utf16_of(std::size_t byte) const;
    std::size_t byte_of_utf16(std::size_t units) const;  // the character's first byte
    std::size_t utf16_length() const { return utf16_of(text_.size()); }

private:
    std::size_t grid_cut(std::size_t k) const;
    void build_checkpoints() const;

    std::string text_;
    IsMark is_mark_;
    mutable std::vector<std::size_t> checkpoints_;  // UTF-16 length of each 4 KiB prefix, lazily
};

// Length of the line break that starts at `at` (LF, CRLF, CR, U+2028, U+2029), or 0.
std::size_t break_length(std::string_view text, std::size_t at);

// UTF-16 units of text[from, to), counted by lead bytes without decoding: a four-byte lead
// counts two (a surrogate pair, or two U+FFFD when ill-formed), any other byte that is not a
// continuation one. Text decoded for layout must follow the same rule.
std::size_t utf16_units_of(unsigned char byte);
std::size_t utf16_units_between(std::string_view text, std::size_t from, std::size_t to);

// The byte offset, from `from` on, of the character at `units` UTF-16 units past it (the
// start of a surrogate pair for its second half), at most `limit`.
std::size_t byte_after_utf16_units(std::string_view text, std::size_t from, std::size_t limit, std::size_t units);

}  // namespace pelloran
