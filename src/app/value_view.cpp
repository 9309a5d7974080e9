/*
 * Shows a read-only UTF-8 text, however long, by laying out just the pieces near the viewport.
 * Offsets into the text are bytes: previous_cut() and segment_from() turn one into a piece, laid()
 * caches that piece's QTextLayout by its start, and a Position names a line as piece start plus
 * line index. Painting, hit testing and scrolling walk from top_ through these pieces, and the
 * scroll bar mirrors the byte offset of top_. A change of text, width or font must empty laid_
 * before positions are worked out again, then refresh max_top_ before set_top(). The accessibility
 * class at the end translates between bytes and Qt's UTF-16 offsets.
 */
#include "app/value_view.h"

#include <algorithm>
#include <climits>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QWheelEvent>

#include "app/clipboard_text.h"
#include "app/exact_text.h"
#include "base/utf8.h"

namespace pelloran {
namespace {

// A long line is laid out in pieces cut near every multiple of kGrid bytes (at a space
// when one is near): a piece of up to 16 KiB lays out in about a millisecond, while one
// 63 MiB line laid out whole took Qt over 28 s.
constexpr std::size_t kGrid = 8192;
constexpr std::size_t kSpaceWindow = 1024;  // how far back from a grid point a space is sought
constexpr std::size_t kCheckpoint = 4096;   // bytes between UTF-16 checkpoints
// Budget of laid-out UTF-16 units, about a million. paintEvent() alone checks it, so the cache may
// grow past it between two paints.
constexpr std::size_t kCachedChars = 1 << 20;
constexpr int kMargin = 4;  // as QPlainTextEdit's document margin
// What grid_cut() returns when a grid point has no cut; the largest size_t cannot be an offset
// into a text.
constexpr std::size_t kNone = std::size_t(-1);

// Plain char may be signed, which would make bytes from 0x80 up negative and spoil the mask tests
// below.
unsigned char byte_at(std::string_view t, std::size_t at) { return static_cast<unsigned char>(t[at]); }
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// UTF-16 units that the character led by this byte takes: a continuation byte adds none and
// a four-byte lead two (one surrogate pair, or two U+FFFD when ill-formed), so counting
// needs no decoding. decoded() follows the same rule.
std::size_t units_of(unsigned char b) { return is_continuation(b) ? 0 : (b & 0xF8) == 0xF0 ? 2 : 1; }

// Length of the line break that starts at `at` (LF, CRLF, CR, U+2028, U+2029), or 0.
std::size_t break_length(std::string_view t, std::size_t at) {
    // `at` must lie inside the text. A CR that is the last byte counts as a break of length 1,
    // since the bounds test comes before the look at the next byte.
    switch (t[at]) {
    case '\n': return 1;
    case '\r': return at + 1 < t.size() && t[at + 1] == '\n' ? 2 : 1;
    case '\xE2':
        return at + 2 < t.size() && t[at + 1] == '\x80' && (t[at + 2] == '\xA8' || t[at + 2] == '\xA9') ? 3 : 0;
    default: return 0;
    }
}

// True when a line begins at `p`: the start, or just after a line break.
bool is_line_start(std::string_view t, std::size_t p) {
    if (p == 0) return true;
    const char before = t[p - 1];
    if (before == '\n') return true;
    // Between CR and LF no line begins: in "a\r\nb" offset 2 is refused and offset 3 accepted. At
    // the end of the text there is no byte at `p` to read, hence the size test first.
    if (before == '\r') return p == t.size() || t[p] != '\n';
    return p >= 3 && (before == '\xA8' || before == '\xA9') && t[p - 2] == '\x80' && t[p - 3] == '\xE2';
}

// Counts lead bytes, so the cost is linear in the range. For "é" followed by an emoji, 2 + 4
// bytes, the answer is 1 + 2 = 3 units; a range that starts inside a character ignores the rest of
// that character.
std::size_t units_between(std::string_view t, std::size_t from, std::size_t to) {
    std::size_t units = 0;
    for (std::size_t i = from; i < to; ++i) units += units_of(byte_at(t, i));
    return units;
}

// The byte offset, from `from` on, of the character at `units` UTF-16 units past it (the
// start of a surrogate pair for its second half), at most `limit`.
std::size_t byte_after_units(std::string_view t, std::size_t from, std::size_t limit, std::size_t units) {
    std::size_t counted = 0;
    std::size_t i = from;
    while (i < limit) {
        const unsigned char b = byte_at(t, i);
        if (!is_continuation(b)) {
            // Stops before a character that would overshoot. In "a", emoji, "b", asking for 2
            // units stops at byte 1, the start of the pair, while 3 units lead to byte 5, where
            // "b" begins.
            if (counted + units_of(b) > units) break;
            counted += units_of(b);
        }
        // Continuation bytes are stepped over even when the count is reached, so the result falls
        // on the next lead byte or on `limit`, not inside a character.
        ++i;
    }
    return i;
}

void append_utf16(QString& out, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(static_cast<char16_t>(c));
    }
}

// Bytes [from, to) as UTF-16, one character at a time: ill-formed bytes become U+FFFD by
// the counting rule above.
QString decoded_by_character(std::string_view t, std::size_t from, std::size_t to) {
    // Cut at `to` but not at `from`, so indices stay those of the whole text while a sequence
    // running past `to` is seen as incomplete instead of being read beyond the range.
    const std::string_view part = t.substr(0, to);
    QString out;
    out.reserve(static_cast<qsizetype>(to - from));
    for (std::size_t i = from; i < to;) {
        const unsigned char b = byte_at(part, i);
        // A stray continuation byte yields nothing, as in units_of(); emitting U+FFFD here would
        // shift every later offset of the piece.
        if (is_continuation(b)) {
            ++i;
            continue;
        }
        const std::size_t length = utf8::sequence_length(part, i);
        if (length == 0) {
            // One replacement per counted unit: an ill-formed lead byte such as 0xF0 gives two,
            // others one. Just the lead is consumed; continuation bytes after it are dropped by
            // the test above.
            for (std::size_t u = units_of(b); u > 0; --u) out += QChar(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        append_utf16(out, utf8::decode_at(part, i));
        i += length;
    }
    return out;
}

// Bytes [from, to) as UTF-16. Unlike QString::fromUtf8 it keeps a leading U+FEFF, and its
// length is always units_between(from, to). Qt's decoder is many times faster than the
// loop (63 MiB took 1.5 s by the loop); the loop serves text that is not well-formed.
QString decoded(std::string_view t, std::size_t from, std::size_t to) {
    QString out = exact_qstring(t.substr(from, to - from));
    // A differing length reveals ill-formed bytes that were replaced by another rule: a lone 0x80
    // counts 0 units here but becomes one U+FFFD in an ordinary decoder. Layout positions are
    // matched to bytes by counting, so the lengths must agree.
    if (static_cast<std::size_t>(out.size()) == units_between(t, from, to)) return out;
    return decoded_by_character(t, from, to);
}

bool is_mark_at(std::string_view t, std::size_t at) {
    const char32_t c = utf8::decode_at(t, at);
    return QChar::isMark(c) || c == 0x200D;  // a cut before a mark or a joiner splits a character
}

}  // namespace

// One cached piece. The layout holds the text from segment.start to content_end; the line break,
// from content_end to end, is left out of it. The cache owns each piece through a unique_ptr, so a
// Laid& stays valid while further pieces are added and dies when laid_ is cleared.
struct ValueView::Laid {
    Segment segment;
    QTextLayout layout;
    qreal height = 0;
};

// ---------------------------------------------------------------- segments

// Where the piece boundary near grid point k falls: just after the last space in the
// kSpaceWindow bytes before it, else the character boundary at or before it. A grid point
// with a line start within kGrid bytes before it (or inside a break just after) has none,
// so pieces stay between a few KiB and 2 * kGrid and never end just before a break.
std::size_t ValueView::grid_cut(std::size_t k) const {
    // The answer depends on the text and k alone, not on who asks. previous_cut() searching
    // backwards and segment_from() searching forwards rely on this to agree on the same
    // boundaries.
    const std::string_view t = text_;
    const std::size_t g = k * kGrid;
    if (k == 0 || g >= t.size()) return kNone;
    const std::size_t lo = g - kGrid + 1;
    // Three bytes past the grid point cover the longest line break, so a break that straddles or
    // directly follows the point is noticed too.
    const std::size_t hi = std::min(t.size(), g + 3);
    for (std::size_t p = lo; p <= hi; ++p) {
        // A break ending at offset 5001 cancels the cut near 8192; the line then runs to the cut
        // near 16384, a piece of roughly 11 KiB.
        if (is_line_start(t, p)) return kNone;
    }
    for (std::size_t q = g; q > g - kSpaceWindow; --q) {
        // The space stays at the end of the earlier piece, where a wrapped line would leave it as
        // well.
        if (t[q - 1] == ' ') return q;
    }
    // Without a space in reach the cut backs up to a lead byte, then over combining marks so that
    // an accent is not parted from its letter. The 32 steps bound the work on a long run of marks.
    std::size_t p = g;
    while (p > lo && is_continuation(byte_at(t, p))) --p;
    for (int step = 0; step < 32 && p > lo && is_mark_at(t, p); ++step) p = utf8::previous_boundary(t, p);
    return p;
}

// Finds the start of the piece that holds `byte`: the later of the last line start and the last
// grid cut at or before it. `byte` may equal the text size; after a final line break that gives an
// empty piece starting there.
std::size_t ValueView::previous_cut(std::size_t byte) const {
    const std::string_view t = text_;
    // No piece is longer than 2 * kGrid + 3 bytes, so a cut lies within 3 * kGrid.
    const std::size_t lo = byte > 3 * kGrid ? byte - 3 * kGrid : 0;
    std::size_t best = lo;
    for (std::size_t p = byte;; --p) {
        if (is_line_start(t, p)) {
            best = p;
            break;
        }
        // Tested before the decrement, so p does not wrap below zero when `lo` is 0.
        if (p == lo) break;
    }
    // Grid cuts grow with k, so the first one found going down is the latest; the next grid
    // point's cut may already lie before `byte` (it moves back to a space).
    for (std::size_t k = byte / kGrid + 1; k >= 1 && k * kGrid > best; --k) {
        // For byte 20000 in one long line, k starts at 3: a cut near 24576 is past the byte and
        // refused, then k = 2 gives the one near 16384. Grid points at or before `best` are not
        // tried, as their cuts could not be later.
        const std::size_t cut = grid_cut(k);
        if (cut != kNone && cut <= byte) {
            best = std::max(best, cut);
            break;
        }
    }
    return best;
}

// Measures the piece that begins at `start`, which must itself be a piece start: a result of
// previous_cut() or the end of the piece before. An empty text gives one empty piece at 0.
ValueView::Segment ValueView::segment_from(std::size_t start) const {
    const std::string_view t = text_;
    Segment s{start, t.size(), t.size(), false};
    // Bounds the search for a break, so a line of many megabytes is not scanned to its end for
    // each piece.
    const std::size_t limit = std::min(t.size(), start + 2 * kGrid + 8);
    bool found = false;
    for (std::size_t p = start; p < limit; ++p) {
        if (const std::size_t length = break_length(t, p)) {
            // The break belongs to the piece but not to its content: for "ab\r\n" at 0,
            // content_end is 2 and end is 4.
            s = {start, p, p + length, true};
            found = true;
            break;
        }
    }
    if (!found) s.content_end = s.end = limit;
    // A grid cut that comes before the break wins. The loop looks up to kGrid past content_end
    // because a cut lies at or before its grid point, so a point beyond the content may still cut
    // inside it.
    for (std::size_t k = start / kGrid + 1; k * kGrid < t.size() && k * kGrid < s.content_end + kGrid; ++k) {
        const std::size_t cut = grid_cut(k);
        // No bytes lie between such pieces, so content_end equals end and the next piece goes on
        // with the same line of text.
        if (cut != kNone && cut > start && cut < s.content_end) return {start, cut, cut, false};
    }
    if (!found && limit < t.size()) {  // not reached: a grid cut always comes first
        std::size_t p = limit;
        while (p > start + 1 && is_continuation(byte_at(t, p))) --p;
        s.content_end = s.end = p;
    }
    return s;
}

ValueView::Segment ValueView::segment_at(std::size_t byte) const { return segment_from(previous_cut(byte)); }

bool ValueView::has_next(const Segment& segment) const {
    // A text that ends in a line break has one more, empty line: "a\n" consists of the piece at 0
    // and an empty one at 2. That last piece has no hard break, which ends the walk.
    return segment.end < text_.size() || (segment.hard_break && segment.end == text_.size());
}

// ---------------------------------------------------------------- layout and lines

ValueView::Laid& ValueView::laid(std::size_t start) {
    // Returns the piece from the cache or lays it out now. The reference holds until laid_ is
    // cleared, so a caller may keep it across further calls of laid(), next_line() or
    // previous_line().
    auto found = laid_.find(start);
    if (found != laid_.end()) return *found->second;
    auto entry = std::make_unique<Laid>();
    entry->segment = segment_from(start);
    // Positions in this layout are UTF-16 units from the start of the piece; units_between() and
    // byte_after_units() convert them to and from byte offsets.
    entry->layout.setText(decoded(text_, entry->segment.start, entry->segment.content_end));
    entry->layout.setFont(font());
    entry->layout.setCacheEnabled(true);
    QTextOption option;
    // Word boundaries first; a word wider than the pane is broken (as the pane has no
    // horizontal scrolling).
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    entry->layout.setTextOption(option);
    // Never narrower than eight average characters, so a pane squeezed to almost nothing does not
    // yield a line for each character or a negative width.
    const qreal width = std::max(viewport()->width() - 2 * kMargin, 8 * fontMetrics().averageCharWidth());
    qreal height = 0;
    entry->layout.beginLayout();
    for (QTextLine line = entry->layout.createLine(); line.isValid(); line = entry->layout.createLine()) {
        line.setLineWidth(width);
        // Lines are stacked by hand, as QTextLayout does not place them; every y is relative to
        // the top of the piece.
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    entry->layout.endLayout();
    entry->height = height;
    // The extra 1 charges empty pieces too. Otherwise a text of nothing but line breaks could fill
    // the cache without ever reaching the budget.
    laid_chars_ += static_cast<std::size_t>(entry->layout.text().size()) + 1;
    return *laid_.emplace(start, std::move(entry)).first->second;
}

int ValueView::line_count(std::size_t start) { return std::max(1, laid(start).layout.lineCount()); }

// Moves p one displayed line down, into the next piece if needed. At the end of the text it
// returns false and leaves p as it was.
bool ValueView::next_line(Position& p) {
    if (p.line + 1 < line_count(p.start)) {
        ++p.line;
        return true;
    }
    const Segment s = laid(p.start).segment;
    if (!has_next(s)) return false;
    p = {s.end, 0};
    return true;
}

// The counterpart of next_line(): from the first line of a piece it goes to the last line of the
// piece before, and at the start of the text it returns false with p unchanged.
bool ValueView::previous_line(Position& p) {
    if (p.line > 0) {
        --p.line;
        return true;
    }
    if (p.start == 0) return false;
    // The byte before a piece start belongs to the preceding piece, even when it is part of a
    // break. In "ab\ncd" the piece at 3 asks about byte 2 and gets start 0.
    const std::size_t start = previous_cut(p.start - 1);
    p = {start, line_count(start) - 1};
    return true;
}

ValueView::Position ValueView::position_of(std::size_t byte) {
    byte = std::min(byte, text_.size());
    const std::size_t start = previous_cut(byte);
    Laid& l = laid(start);
    // A byte inside the line break counts as the end of the content and so falls on the last line.
    const std::size_t units = units_between(text_, start, std::min(byte, l.segment.content_end));
    int line = l.layout.lineCount() - 1;
    for (int i = 0; i + 1 < l.layout.lineCount(); ++i) {
        if (static_cast<std::size_t>(l.layout.lineAt(i + 1).textStart()) > units) {
            line = i;
            break;
        }
    }
    return {start, std::max(0, line)};
}

// Gives the byte at which the line begins. A line index is good for one layout only, so a place
// that must survive a new width or font is kept as this byte and turned back by position_of().
std::size_t ValueView::byte_of(Position p) {
    Laid& l = laid(p.start);
    if (l.layout.lineCount() == 0) return p.start;
    const auto units = static_cast<std::size_t>(l.layout.lineAt(p.line).textStart());
    return byte_after_units(text_, p.start, l.segment.content_end, units);
}

// The margin stands above the first line only; scrolled, the top line starts at the edge, so
// no sliver of the line above shows.
int ValueView::top_margin() const { return top_ == Position{} ? kMargin : 0; }

// At least 1 even while the pane has no height yet, since callers use it as a limit for loops and
// as an upper bound for clamping.
int ValueView::visible_height() const { return std::max(1, viewport()->height() - 2 * kMargin); }

int ValueView::scroll_value_of(std::size_t byte) const { return static_cast<int>(byte >> scroll_shift_); }

// The scroll bar counts bytes: the top line's offset in the text. That keeps no table of
// lines (a 60 MB text may hold millions); only the last page is laid out to find the end.
void ValueView::update_scroll_range() {
    // Starts at the last line of the text and climbs while whole lines still fit, so max_top_ is
    // the first line of the last page. A last line taller than the pane is still accepted, and a
    // text that fits entirely ends at its first line with a range of 0.
    Position p = position_of(text_.size());
    qreal height = laid(p.start).layout.lineCount() ? laid(p.start).layout.lineAt(p.line).height() : 0;
    for (Position q = p; previous_line(q);) {
        const qreal h = laid(q.start).layout.lineAt(q.line).height();
        if (height + h > visible_height()) break;
        height += h;
        p = q;
    }
    max_top_ = p;
    const std::size_t max_byte = byte_of(max_top_);
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, scroll_value_of(max_byte));
    // The page step is the number of bytes on the last page; it sets the length of the slider
    // handle. Stepping by lines is done in the constructor's actionTriggered handler.
    bar->setPageStep(std::max(1, scroll_value_of(text_.size() - max_byte)));
    bar->setSingleStep(1);
}

// Makes `top` the first visible line, no further down than max_top_, so update_scroll_range() has
// to run first after a change of layout.
void ValueView::set_top(Position top) {
    if (max_top_ < top) top = max_top_;
    // Set before the bar is moved: setValue() can call scrollContentsBy() at once, which leaves
    // top_ alone when it already matches the value.
    top_ = top;
    verticalScrollBar()->setValue(scroll_value_of(byte_of(top_)));
    // A bar whose value did not change sends no signal, which happens when a scaled bar gives two
    // lines one value, so the repaint is asked for here.
    viewport()->update();
}

// Positive counts go down, negative ones up. The walk stops early at max_top_ or the start of the
// text, and the bar is moved once at the end, not per line.
void ValueView::scroll_lines(int lines) {
    Position p = top_;
    for (; lines > 0 && p < max_top_ && next_line(p); --lines) {
    }
    for (; lines < 0 && previous_line(p); ++lines) {
    }
    set_top(p);
}

void ValueView::scrollContentsBy(int, int) {
    const int value = verticalScrollBar()->value();
    // A mismatch means the bar was moved by something other than set_top(), such as dragging. Its
    // value is then scaled back to bytes and snapped to the line holding that byte. The pixel
    // deltas are ignored because the bar counts bytes.
    if (value != scroll_value_of(byte_of(top_))) {
        Position p = position_of(static_cast<std::size_t>(value) << scroll_shift_);
        top_ = max_top_ < p ? max_top_ : p;
    }
    viewport()->update();
}

// ---------------------------------------------------------------- construction and text

namespace {
// Declared ahead because the constructor installs it, while its body needs the accessibility class
// at the end.
QAccessibleInterface* accessible_for(const QString&, QObject* object);
}  // namespace

ValueView::ValueView(QWidget* parent) : QAbstractScrollArea(parent) {
    // The static makes the installation happen once per process, however many views are created.
    static const bool factory_installed = (QAccessible::installFactory(&accessible_for), true);
    (void)factory_installed;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);

    // Arrow clicks, page clicks and the arrow keys step by lines, not by the bar's byte units.
    QObject::connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        // One line less than fits, so a page keeps a line of context: 400 pixels at 20 per line
        // give 400 / 20 - 1 = 19 lines.
        const int page = std::max(1, visible_height() / std::max(1, fontMetrics().lineSpacing()) - 1);
        int lines = 0;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: lines = 1; break;
        case QAbstractSlider::SliderSingleStepSub: lines = -1; break;
        case QAbstractSlider::SliderPageStepAdd: lines = page; break;
        case QAbstractSlider::SliderPageStepSub: lines = -page; break;
        // Dragging and jumps to either end keep the bar's own position and arrive through
        // scrollContentsBy().
        default: return;
        }
        scroll_lines(lines);
        // Qt emits this signal after moving the slider position but before taking it over as the
        // value. Without this line the bar's own step of one unit would replace the line step just
        // made.
        verticalScrollBar()->setSliderPosition(scroll_value_of(byte_of(top_)));
    });

    auto* copy_action = new QAction("&Copy", this);
    copy_action->setShortcut(QKeySequence::Copy);
    // Active only while this view itself has the focus, so the same keys elsewhere in the window
    // are left alone.
    copy_action->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy_action, &QAction::triggered, this, [this] { copy(); });
    auto* select_all_action = new QAction("Select All", this);
    select_all_action->setShortcut(QKeySequence::SelectAll);
    select_all_action->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(select_all_action, &QAction::triggered, this, [this] { select_all(); });
    addAction(copy_action);
    addAction(select_all_action);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    update_scroll_range();
}

// Defined here, where Laid is a complete type, as destroying the cached pieces requires it.
ValueView::~ValueView() = default;

void ValueView::set_text(std::string utf8) {
    // Released first: moving a short string into text_ would copy it into the old buffer
    // and keep all of its capacity (64 MB after a huge value).
    std::string().swap(text_);
    text_ = std::move(utf8);
    // Everything derived from the old text goes before the new range is computed: pieces are
    // cached by start offset, so laid(0) would otherwise hand back the old text's first piece.
    anchor_ = cursor_ = 0;
    laid_.clear();
    laid_chars_ = 0;
    checkpoints_.clear();
    // Scales the bar so that the largest offset fits an int with room to spare. A text of
    // 1610612736 bytes exceeds INT_MAX / 2 and gets shift 1, a range of up to 805306368; smaller
    // texts keep one unit per byte.
    scroll_shift_ = 0;
    while ((text_.size() >> scroll_shift_) > static_cast<std::size_t>(INT_MAX / 2)) ++scroll_shift_;
    // Reset before the range changes, because setRange() can lead to scrollContentsBy(), which
    // looks up top_; an old position might lie beyond the end of a shorter text.
    top_ = {};
    update_scroll_range();
    set_top({});
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void ValueView::clear() { set_text({}); }

QString ValueView::toPlainText() const { return decoded(text_, 0, text_.size()); }

// ---------------------------------------------------------------- selection and copy

std::size_t ValueView::selection_start() const { return std::min(anchor_, cursor_); }
std::size_t ValueView::selection_end() const { return std::max(anchor_, cursor_); }

// A view into text_, not a copy: it must be used before the next set_text().
std::string_view ValueView::selected_utf8() const {
    return std::string_view(text_).substr(selection_start(), selection_end() - selection_start());
}

// `anchor` is the fixed end and `cursor` the moving one; they may come in either order. The view
// does not scroll, unlike in move_cursor().
void ValueView::select_bytes(std::size_t anchor, std::size_t cursor) {
    anchor_ = std::min(anchor, text_.size());
    cursor_ = std::min(cursor, text_.size());
    selection_changed();
}

void ValueView::select_all() { select_bytes(0, text_.size()); }

void ValueView::selection_changed() {
    viewport()->update();
    // The UTF-16 offsets are worked out only when an assistive program listens, since the first
    // request scans the whole text.
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent event(this, static_cast<int>(utf16_of(selection_start())),
                                            static_cast<int>(utf16_of(selection_end())));
        event.setCursorPosition(static_cast<int>(utf16_of(cursor_)));
        QAccessible::updateAccessibility(&event);
    }
}

void ValueView::copy() const {
    // With nothing selected the clipboard keeps what it holds.
    if (anchor_ == cursor_) return;
    put_on_clipboard(selected_utf8());
}

// ---------------------------------------------------------------- UTF-16 offsets

void ValueView::build_checkpoints() const {
    checkpoints_.assign(text_.size() / kCheckpoint + 1, 0);
    std::size_t units = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        if (i % kCheckpoint == 0) checkpoints_[i / kCheckpoint] = units;
        units += units_of(byte_at(text_, i));
    }
}

std::size_t ValueView::utf16_of(std::size_t byte) const {
    // Built on first need and emptied by set_text(), so a text whose UTF-16 offsets are never
    // asked for costs no scan.
    if (checkpoints_.empty()) build_checkpoints();
    byte = std::min(byte, text_.size());
    const std::size_t i = byte / kCheckpoint;
    return checkpoints_[i] + units_between(text_, i * kCheckpoint, byte);
}

std::size_t ValueView::byte_of_utf16(std::size_t units) const {
    if (checkpoints_.empty()) build_checkpoints();
    const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), units);
    const auto i = static_cast<std::size_t>(after - checkpoints_.begin()) - 1;
    // A checkpoint may fall inside a character whose lead byte was counted before it; the start
    // moves past the remaining bytes so that counting resumes at a lead byte.
    std::size_t from = i * kCheckpoint;
    while (from < text_.size() && is_continuation(byte_at(text_, from))) ++from;
    return byte_after_units(text_, from, text_.size(), units - checkpoints_[i]);
}

std::size_t ValueView::utf16_length() const { return utf16_of(text_.size()); }

// ---------------------------------------------------------------- painting and geometry

void ValueView::paintEvent(QPaintEvent* event) {
    if (laid_chars_ > kCachedChars || viewport()->width() != laid_width_) {
        // Only here and on resizing, so no caller holds a Laid& across it.
        const std::size_t top_byte = byte_of(top_);
        laid_.clear();
        laid_chars_ = 0;
        laid_width_ = viewport()->width();
        // The line index in top_ belonged to the layouts just dropped; the saved byte finds the
        // line that now shows the same text.
        top_ = position_of(top_byte);
    }
    QPainter painter(viewport());
    painter.setPen(palette().text().color());
    const std::size_t from = selection_start();
    const std::size_t to = selection_end();
    QTextCharFormat selected;
    selected.setBackground(palette().highlight());
    selected.setForeground(palette().highlightedText());
    const qreal space = fontMetrics().horizontalAdvance(u' ');

    visit_visible([&](Laid& l, qreal top) {
        const Segment& s = l.segment;
        QList<QTextLayout::FormatRange> ranges;
        // True when a non-empty selection overlaps the content of this piece. A selection across
        // several pieces is drawn part by part.
        if (from < to && from < s.content_end && to > s.start) {
            // The layout wants units from the start of the piece: for a piece at byte 100 and
            // selected bytes 110 to 120, all ASCII, that is start 10 and length 10.
            const std::size_t a = units_between(text_, s.start, std::max(from, s.start));
            const std::size_t b = a + units_between(text_, std::max(from, s.start), std::min(to, s.content_end));
            ranges.append({static_cast<int>(a), static_cast<int>(b - a), selected});
        }
        l.layout.draw(&painter, QPointF(kMargin, top), ranges, event->rect());
        // The break is not in the layout, so a block one space wide stands for it. This also makes
        // a selected empty line visible.
        if (s.hard_break && from <= s.content_end && to > s.content_end && l.layout.lineCount()) {
            const QTextLine last = l.layout.lineAt(l.layout.lineCount() - 1);  // the break is selected too
            painter.fillRect(QRectF(kMargin + last.naturalTextWidth(), top + last.y(), space, last.height()),
                             palette().highlight());
        }
        return true;
    });
}

// Walks the pieces from the top line downwards, giving each with the y of its own top, until the
// viewport is full, the text ends or `visit` returns false. Painting and character_rect() share it
// and so agree on where text stands.
void ValueView::visit_visible(const std::function<bool(Laid& piece, qreal top)>& visit) {
    Position p = top_;
    qreal y = top_margin();
    while (y < viewport()->height()) {
        Laid& l = laid(p.start);
        // The first piece may start above the viewport: its line p.line stands at y.
        const qreal top = y - (l.layout.lineCount() ? l.layout.lineAt(p.line).y() : 0);
        if (!visit(l, top)) return;
        y = top + l.height;
        if (!has_next(l.segment)) return;
        p = {l.segment.end, 0};
    }
}

std::size_t ValueView::hit(QPoint point) {
    // Points above or below the pane are pulled to its edge. A drag that leaves the pane thus
    // keeps selecting up to the first or last visible line.
    const qreal y = std::clamp<qreal>(point.y() - top_margin(), 0, visible_height());
    Position p = top_;
    qreal line_top = 0;
    for (;;) {
        Laid& l = laid(p.start);
        if (l.layout.lineCount() == 0) return p.start;
        const QTextLine line = l.layout.lineAt(p.line);
        Position next = p;
        // next_line() runs only when the point is below this line; if there is no further line,
        // the last one takes the click.
        if (y < line_top + line.height() || !next_line(next)) {
            const int units = line.xToCursor(point.x() - kMargin);
            return byte_after_units(text_, p.start, l.segment.content_end, static_cast<std::size_t>(units));
        }
        line_top += line.height();
        p = next;
    }
}

// Screen rectangle of the character at `byte`, or an empty one when it is not in view or lies at
// the end of the text.
QRect ValueView::character_rect(std::size_t byte) {
    QRect found;
    visit_visible([&](Laid& l, qreal top) {
        const Segment& s = l.segment;
        if (byte < s.start || byte >= s.end || !l.layout.lineCount()) return true;
        const auto units = static_cast<int>(units_between(text_, s.start, std::min(byte, s.content_end)));
        // The end of the content may belong to no line; the last line then stands in, which places
        // a line break after its text.
        const QTextLine line = l.layout.lineForTextPosition(units).isValid()
                                   ? l.layout.lineForTextPosition(units)
                                   : l.layout.lineAt(l.layout.lineCount() - 1);
        const qreal x = line.cursorToX(units);
        const qreal next_x = line.cursorToX(units + 1);
        // At least one pixel wide, so that a break, or a character whose right neighbour lies to
        // the left, still has an area.
        const QRectF rect(kMargin + x, top + line.y(), std::max<qreal>(1, next_x - x), line.height());
        if (rect.bottom() >= 0 && rect.top() <= viewport()->height())
            found = QRect(viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
        return false;
    });
    return found;
}

void ValueView::scroll_to(std::size_t byte) {
    const Position target = position_of(byte);
    if (target < top_) {
        set_top(target);
        return;
    }
    // Already on screen: leave it; else bring it to the top.
    Position p = top_;
    qreal y = 0;
    // Walks the lines on screen, counting a line that is cut off at the bottom as visible. The
    // walk is bounded by the pane's height, not by the distance to the target.
    while (y < visible_height()) {
        if (p == target) return;
        y += laid(p.start).layout.lineCount() ? laid(p.start).layout.lineAt(p.line).height() : 1;
        if (!next_line(p)) return;
    }
    set_top(target);
}

void ValueView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Taken first: clearing the cache makes the line index stale, and the new range may itself
    // move top_. The same text then stays at the top after resizing.
    const std::size_t top_byte = byte_of(top_);
    // A change of height alone keeps the layouts, as wrapping depends on the width; the last page
    // still has to be measured again.
    if (viewport()->width() != laid_width_) {
        laid_width_ = viewport()->width();
        laid_.clear();
        laid_chars_ = 0;
    }
    update_scroll_range();
    set_top(position_of(top_byte));
}

void ValueView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const std::size_t top_byte = byte_of(top_);
        // The width is unchanged, so nothing else would notice that line breaks and heights no
        // longer hold.
        laid_.clear();
        laid_chars_ = 0;
        update_scroll_range();
        set_top(position_of(top_byte));
    }
}

// ---------------------------------------------------------------- input

void ValueView::wheelEvent(QWheelEvent* event) {
    wheel_pending_ += event->angleDelta().y();
    // A wheel notch is 120 units; finer devices send less, and the rest is kept. Three events of
    // 50 add up to 150: one notch is scrolled and 30 remain.
    const int notches = wheel_pending_ / 120;
    wheel_pending_ -= notches * 120;
    // Turning the wheel away from the user gives a positive delta and must go up, hence the minus
    // sign.
    scroll_lines(-notches * QApplication::wheelScrollLines());
    event->accept();
}

bool ValueView::event(QEvent* event) {
    // Copy and Select All belong to the pane while it has the focus, whatever shortcut
    // the window holds for the same keys (as Qt's own text widgets do).
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// With `extend` the anchor stays and the selection grows or shrinks; without it the selection
// collapses at the new place. Either way the cursor is brought into view.
void ValueView::move_cursor(std::size_t byte, bool extend) {
    cursor_ = std::min(byte, text_.size());
    if (!extend) anchor_ = cursor_;
    scroll_to(cursor_);
    selection_changed();
}

void ValueView::keyPressEvent(QKeyEvent* event) {
    const std::string_view t = text_;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        select_all();
    } else if (event->modifiers() & Qt::ControlModifier && event->key() == Qt::Key_Home) {
        // Ctrl+Home and Ctrl+End scroll only; cursor and selection stay where they are.
        set_top({});
    } else if (event->modifiers() & Qt::ControlModifier && event->key() == Qt::Key_End) {
        set_top(max_top_);
    } else if (shift && event->key() == Qt::Key_Right) {
        if (cursor_ < t.size()) {
            const std::size_t length = break_length(t, cursor_);  // CRLF is one step
            move_cursor(length ? cursor_ + length : utf8::next_boundary(t, cursor_), true);
        }
    } else if (shift && event->key() == Qt::Key_Left) {
        if (cursor_ > 0) {
            std::size_t to = utf8::previous_boundary(t, cursor_);
            // Steps over CRLF as a whole: in "a\r\nb" going left from 3 first lands on 2, the LF,
            // then on 1.
            if (to > 0 && t[to] == '\n' && t[to - 1] == '\r') --to;
            move_cursor(to, true);
        }
    } else if (shift && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        Position p = position_of(cursor_);
        Laid& from = laid(p.start);
        const auto units = static_cast<int>(units_between(t, p.start, std::min(cursor_, from.segment.content_end)));
        // The horizontal place of the cursor is carried to the neighbouring line, since with a
        // proportional font or wide characters an equal number of units would not stand above one
        // another.
        const qreal x = from.layout.lineCount() ? from.layout.lineAt(p.line).cursorToX(units) : 0;
        const bool moved = event->key() == Qt::Key_Up ? previous_line(p) : next_line(p);
        if (!moved) {
            // On the first or last line there is nowhere to go, so the selection extends to the
            // start or end of the text.
            move_cursor(event->key() == Qt::Key_Up ? 0 : t.size(), true);
        } else {
            Laid& to = laid(p.start);
            const int at = to.layout.lineCount() ? to.layout.lineAt(p.line).xToCursor(x) : 0;
            move_cursor(byte_after_units(t, p.start, to.segment.content_end, static_cast<std::size_t>(at)), true);
        }
    } else {
        // The base class turns these keys into scroll bar actions, which the constructor's handler
        // converts into line steps.
        QAbstractScrollArea::keyPressEvent(event);  // arrows and pages scroll
    }
}

void ValueView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const std::size_t at = hit(event->position().toPoint());
    // With Shift held the old anchor stays, so the click extends the selection to the point.
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = at;
    cursor_ = at;
    selecting_ = true;
    selection_changed();
}

void ValueView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return;
    last_mouse_ = event->position().toPoint();
    const bool outside = last_mouse_.y() < 0 || last_mouse_.y() > viewport()->height();
    // A mouse held still outside the pane sends no more move events, so a 50 ms timer carries on
    // scrolling until it returns or the button is released.
    if (outside && !autoscroll_.isActive()) autoscroll_.start(50, this);
    if (!outside) autoscroll_.stop();
    cursor_ = hit(last_mouse_);
    selection_changed();
}

void ValueView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    selecting_ = false;
    autoscroll_.stop();
    // As in Qt's text widgets, a mouse selection becomes the X11 primary selection.
    if (anchor_ != cursor_ && QGuiApplication::clipboard()->supportsSelection())
        put_on_clipboard(selected_utf8(), QClipboard::Selection);
}

void ValueView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    const std::size_t at = hit(event->position().toPoint());
    // The word is sought within one piece, which bounds the cost on a huge line; a word cut by a
    // piece boundary is selected up to that boundary.
    const Segment s = segment_at(at);
    const QString piece = decoded(text_, s.start, s.content_end);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, piece);
    const auto units = static_cast<qsizetype>(units_between(text_, s.start, std::min(at, s.content_end)));
    finder.setPosition(units);
    // A click exactly on a boundary takes the word after it, except at the end of the piece, where
    // the last word is taken. The finder moves when asked, so it is put back before looking
    // forwards.
    const qsizetype before = finder.isAtBoundary() && units < piece.size() ? units : finder.toPreviousBoundary();
    finder.setPosition(units);
    const qsizetype after = finder.toNextBoundary();
    anchor_ = byte_after_units(text_, s.start, s.content_end, static_cast<std::size_t>(std::max<qsizetype>(0, before)));
    // No boundary ahead means the end of the piece. In an empty piece both ends meet and nothing
    // is selected.
    cursor_ = after < 0 ? s.content_end : byte_after_units(text_, s.start, s.content_end, static_cast<std::size_t>(after));
    // Stops small movements of the still pressed button from replacing the word with a dragged
    // selection.
    selecting_ = false;
    selection_changed();
}

void ValueView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != autoscroll_.timerId()) return QAbstractScrollArea::timerEvent(event);
    // One line per tick, and then the same mouse point is looked up again, as it now lies over
    // other text.
    scroll_lines(last_mouse_.y() < 0 ? -1 : 1);
    cursor_ = hit(last_mouse_);
    selection_changed();
}

// ---------------------------------------------------------------- accessibility

// Screen readers read the value through Qt's text interface, as they read a QPlainTextEdit;
// every answer costs at most a piece of the text (offsets go through 4 KiB checkpoints).
class ValueViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The role is that of a text field, the one screen readers read through the text interface;
    // state() adds that it is read-only.
    explicit ValueViewAccessible(ValueView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: with two base classes the text interface lies at another address than
        // the object, and a void* cannot be adjusted later.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text type) const override {
        // The whole value only while it is small; the text interface reads any size.
        if (type == QAccessible::Value && view()->text_.size() <= (1u << 20)) return view()->toPlainText();
        return QAccessibleWidget::text(type);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // There is one selection at most, with index 0; other indexes report an empty range at 0.
        if (index != 0 || selectionCount() == 0) return;
        *start = to_units(view()->selection_start());
        *end = to_units(view()->selection_end());
    }
    int selectionCount() const override { return view()->anchor_ != view()->cursor_ ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Collapses the selection at the cursor, so the cursor itself does not move.
    void removeSelection(int) override { view()->select_bytes(view()->cursor_, view()->cursor_); }
    void setSelection(int, int start, int end) override { view()->select_bytes(to_byte(start), to_byte(end)); }
    int cursorPosition() const override { return to_units(view()->cursor_); }
    void setCursorPosition(int position) override { view()->move_cursor(to_byte(position), false); }

    QString text(int start, int end) const override {
        const std::size_t from = to_byte(start);
        // An end before the start gives an empty string instead of a negative length.
        const std::size_t to = std::max(from, to_byte(end));
        return decoded(view()->text_, from, to);
    }
    int characterCount() const override { return static_cast<int>(view()->utf16_length()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
        const std::string_view t = view()->text_;
        // The whole text is the answer for NoBoundary; the branches below narrow it for the other
        // kinds.
        std::size_t from = 0;
        std::size_t to = t.size();
        const std::size_t at = to_byte(offset);
        if (boundary == QAccessible::CharBoundary) {
            from = at;
            // At the end of the text the character is empty, and a CRLF is reported as one
            // character, as in keyboard selection.
            to = at >= t.size() ? at : break_length(t, at) ? at + break_length(t, at) : utf8::next_boundary(t, at);
        } else if (boundary != QAccessible::NoBoundary) {
            // A paragraph is answered with one piece, so a very long line is read in portions of a
            // few KiB instead of being copied whole.
            const ValueView::Segment s = view()->segment_at(at);
            from = s.start;
            to = s.end;
            if (boundary == QAccessible::LineBoundary) {
                ValueView::Laid& l = view()->laid(s.start);
                const ValueView::Position p = view()->position_of(at);
                from = view()->byte_of(p);
                // On the last line of a piece `to` keeps the piece's end and so includes the line
                // break.
                if (p.line + 1 < l.layout.lineCount()) {
                    to = view()->byte_of({p.start, p.line + 1});
                }
            } else if (boundary != QAccessible::ParagraphBoundary) {
                const QString piece = decoded(t, s.start, s.content_end);
                QTextBoundaryFinder finder(boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                                 : QTextBoundaryFinder::Sentence,
                                           piece);
                const auto units = static_cast<qsizetype>(units_between(t, s.start, std::min(at, s.content_end)));
                finder.setPosition(units);
                qsizetype before = finder.isAtBoundary() ? units : finder.toPreviousBoundary();
                finder.setPosition(units);
                qsizetype after = finder.toNextBoundary();
                // The finder gives -1 when there is no boundary on that side; the piece's own ends
                // then serve.
                if (before < 0) before = 0;
                if (after < 0) after = piece.size();
                from = byte_after_units(t, s.start, s.content_end, static_cast<std::size_t>(before));
                to = byte_after_units(t, s.start, s.content_end, static_cast<std::size_t>(after));
            }
        }
        *start = to_units(from);
        *end = to_units(to);
        return decoded(t, from, to);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
        int at_start = 0;
        int at_end = 0;
        textAtOffset(offset, boundary, &at_start, &at_end);
        if (at_start == 0) {
            *start = *end = 0;
            return {};
        }
        // The offset just before the current unit is looked up afresh, so the preceding unit comes
        // with its own bounds.
        return textAtOffset(at_start - 1, boundary, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
        int at_start = 0;
        int at_end = 0;
        textAtOffset(offset, boundary, &at_start, &at_end);
        if (at_end >= characterCount()) {
            *start = *end = characterCount();
            return {};
        }
        return textAtOffset(at_end, boundary, start, end);
    }

    QRect characterRect(int offset) const override { return view()->character_rect(to_byte(offset)); }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        // Tested here because hit() pulls outside points to the nearest visible text, while the
        // interface expects -1 for them.
        if (!view()->viewport()->rect().contains(local)) return -1;
        return to_units(view()->hit(local));
    }
    void scrollToSubstring(int start, int) override { view()->scroll_to(to_byte(start)); }
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        // The text has no formatting, so one run without attributes covers all of it.
        return {};
    }

private:
    ValueView* view() const { return static_cast<ValueView*>(widget()); }
    int to_units(std::size_t byte) const { return static_cast<int>(view()->utf16_of(byte)); }
    std::size_t to_byte(int units) const {
        // Negative offsets from a caller are treated as 0; converted directly they would become
        // huge unsigned values.
        return view()->byte_of_utf16(static_cast<std::size_t>(std::max(0, units)));
    }
};

namespace {
QAccessibleInterface* accessible_for(const QString&, QObject* object) {
    if (auto* view = dynamic_cast<ValueView*>(object)) return new ValueViewAccessible(view);
    // Null tells Qt to try its other factories, so other widgets keep their usual accessibility
    // objects.
    return nullptr;
}
}  // namespace

}  // namespace pelloran
