#include "document/value_pieces.h"

#include <algorithm>

#include "base/utf8.h"

namespace pelloran {
namespace {

// A long line is laid out in pieces cut near every multiple of the grid (at a space when one
// is near): a piece of up to 16 KiB lays out in about a millisecond, while one 63 MiB line
// laid out whole took over 28 s.
constexpr std::size_t kGrid = ValuePieces::grid;
constexpr std::size_t kSpaceWindow = 1024;  // how far back from a grid point a space is sought
constexpr std::size_t kCheckpoint = 4096;   // bytes between UTF-16 checkpoints
constexpr std::size_t kNone = std::size_t(-1);

unsigned char byte_at(std::string_view t, std::size_t at) { return static_cast<unsigned char>(t[at]); }
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// True when a line begins at `p`: the start, or just after a line break.
bool is_line_start(std::string_view t, std::size_t p) {
    if (p == 0) return true;
    const char before = t[p - 1];
    if (before == '\n') return true;
    if (before == '\r') return p == t.size() || t[p] != '\n';
    return p >= 3 && (before == '\xA8' || before == '\xA9') && t[p - 2] == '\x80' && t[p - 3] == '\xE2';
}

}  // namespace

std::size_t break_length(std::string_view t, std::size_t at) {
    switch (t[at]) {
    case '\n': return 1;
    case '\r': return at + 1 < t.size() && t[at + 1] == '\n' ? 2 : 1;
    case '\xE2':
        return at + 2 < t.size() && t[at + 1] == '\x80' && (t[at + 2] == '\xA8' || t[at + 2] == '\xA9') ? 3 : 0;
    default: return 0;
    }
}

std::size_t utf16_units_of(unsigned char b) { return is_continuation(b) ? 0 : (b & 0xF8) == 0xF0 ? 2 : 1; }

std::size_t utf16_units_between(std::string_view t, std::size_t from, std::size_t to) {
    std::size_t units = 0;
    for (std::size_t i = from; i < to; ++i) units += utf16_units_of(byte_at(t, i));
    return units;
}

std::size_t byte_after_utf16_units(std::string_view t, std::size_t from, std::size_t limit, std::size_t units) {
    std::size_t counted = 0;
    std::size_t i = from;
    while (i < limit) {
        const unsigned char b = byte_at(t, i);
        if (!is_continuation(b)) {
            if (counted + utf16_units_of(b) > units) break;
            counted += utf16_units_of(b);
        }
        ++i;
    }
    return i;
}

void ValuePieces::set_text(std::string utf8) {
    // Released first: moving a short string into text_ would copy it into the old buffer
    // and keep all of its capacity (64 MB after a huge value).
    std::string().swap(text_);
    text_ = std::move(utf8);
    checkpoints_.clear();
}

// ---------------------------------------------------------------- pieces

// Where the piece boundary near grid point k falls: just after the last space in the
// kSpaceWindow bytes before it, else the character boundary at or before it. A grid point
// with a line start within kGrid bytes before it (or inside a break just after) has none,
// so pieces stay between a few KiB and 2 * kGrid and never end just before a break.
std::size_t ValuePieces::grid_cut(std::size_t k) const {
    const std::string_view t = text_;
    const std::size_t g = k * kGrid;
    if (k == 0 || g >= t.size()) return kNone;
    const std::size_t lo = g - kGrid + 1;
    const std::size_t hi = std::min(t.size(), g + 3);
    for (std::size_t p = lo; p <= hi; ++p) {
        if (is_line_start(t, p)) return kNone;
    }
    for (std::size_t q = g; q > g - kSpaceWindow; --q) {
        if (t[q - 1] == ' ') return q;
    }
    std::size_t p = g;
    while (p > lo && is_continuation(byte_at(t, p))) --p;
    // A cut before a mark or a joiner would split a character.
    const auto splits = [&](std::size_t at) {
        const char32_t c = utf8::decode_at(t, at);
        return is_mark_(c) || c == 0x200D;
    };
    for (int step = 0; step < 32 && p > lo && splits(p); ++step) p = utf8::previous_boundary(t, p);
    return p;
}

std::size_t ValuePieces::piece_start(std::size_t byte) const {
    const std::string_view t = text_;
    // No piece is longer than 2 * kGrid + 3 bytes, so a cut lies within 3 * kGrid.
    const std::size_t lo = byte > 3 * kGrid ? byte - 3 * kGrid : 0;
    std::size_t best = lo;
    for (std::size_t p = byte;; --p) {
        if (is_line_start(t, p)) {
            best = p;
            break;
        }
        if (p == lo) break;
    }
    // Grid cuts grow with k, so the first one found going down is the latest; the next grid
    // point's cut may already lie before `byte` (it moves back to a space).
    for (std::size_t k = byte / kGrid + 1; k >= 1 && k * kGrid > best; --k) {
        const std::size_t cut = grid_cut(k);
        if (cut != kNone && cut <= byte) {
            best = std::max(best, cut);
            break;
        }
    }
    return best;
}

Piece ValuePieces::piece_from(std::size_t start) const {
    const std::string_view t = text_;
    Piece s{start, t.size(), t.size(), false};
    const std::size_t limit = std::min(t.size(), start + 2 * kGrid + 8);
    bool found = false;
    for (std::size_t p = start; p < limit; ++p) {
        if (const std::size_t length = break_length(t, p)) {
            s = {start, p, p + length, true};
            found = true;
            break;
        }
    }
    if (!found) s.content_end = s.end = limit;
    for (std::size_t k = start / kGrid + 1; k * kGrid < t.size() && k * kGrid < s.content_end + kGrid; ++k) {
        const std::size_t cut = grid_cut(k);
        if (cut != kNone && cut > start && cut < s.content_end) return {start, cut, cut, false};
    }
    if (!found && limit < t.size()) {  // not reached: a grid cut always comes first
        std::size_t p = limit;
        while (p > start + 1 && is_continuation(byte_at(t, p))) --p;
        s.content_end = s.end = p;
    }
    return s;
}

bool ValuePieces::has_next(const Piece& piece) const {
    return piece.end < text_.size() || (piece.hard_break && piece.end == text_.size());
}

// ---------------------------------------------------------------- UTF-16 offsets

void ValuePieces::build_checkpoints() const {
    checkpoints_.assign(text_.size() / kCheckpoint + 1, 0);
    std::size_t units = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        if (i % kCheckpoint == 0) checkpoints_[i / kCheckpoint] = units;
        units += utf16_units_of(byte_at(text_, i));
    }
}

std::size_t ValuePieces::utf16_of(std::size_t byte) const {
    if (checkpoints_.empty()) build_checkpoints();
    byte = std::min(byte, text_.size());
    const std::size_t i = byte / kCheckpoint;
    return checkpoints_[i] + utf16_units_between(text_, i * kCheckpoint, byte);
}

std::size_t ValuePieces::byte_of_utf16(std::size_t units) const {
    if (checkpoints_.empty()) build_checkpoints();
    const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), units);
    const auto i = static_cast<std::size_t>(after - checkpoints_.begin()) - 1;
    std::size_t from = i * kCheckpoint;
    while (from < text_.size() && is_continuation(byte_at(text_, from))) ++from;
    return byte_after_utf16_units(text_, from, text_.size(), units - checkpoints_[i]);
}

}  // namespace pelloran
