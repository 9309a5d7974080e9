/*
 * Shows a text read-only, laying out just the pieces that are looked at. Places are kept as byte
 * offsets in the UTF-8 text and turned into UTF-16 counts within a piece, since QTextLayout counts
 * in those. laid() builds each layout on demand and caches it under the piece's start byte; moving
 * by lines, painting and hit testing go through it. top_ is the first visible line and max_top_
 * the lowest it may be, so a new text, width or font drops the cache, then finds max_top_, then
 * sets the top. The selection runs between anchor_ and cursor_, in either order.
 */
#include "app/value_view.h"

#include <algorithm>
#include <climits>

#include <QAccessible>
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
#include "app/value_view_accessible.h"
#include "base/utf8.h"
#include "document/value_pieces.h"

namespace pelloran {
namespace {

// Counted in UTF-16 units, about a million. It is checked at the start of a paint, so the cache
// can pass it until the next one.
constexpr std::size_t kCachedChars = 1 << 20;
constexpr int kMargin = 4;  // as QPlainTextEdit's document margin

unsigned char byte_at(std::string_view t, std::size_t at) { return static_cast<unsigned char>(t[at]); }
// The top two bits are 10: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3 gives 0xC0.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The constructor hands this to pieces_ by address; QChar::isMark itself is overloaded.
bool is_mark(char32_t c) { return QChar::isMark(c); }

// A character above U+FFFF takes two units: U+1F600 becomes D83D DE00. Byte and unit offsets must
// therefore be converted, not mixed.
void append_utf16(QString& out, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(static_cast<char16_t>(c));
    }
}

// Bytes [from, to) as UTF-16, one character at a time: ill-formed bytes become U+FFFD by
// utf16_units_of()'s counting rule.
QString decoded_by_character(std::string_view t, std::size_t from, std::size_t to) {
    // Cut at `to` but not at `from`: no sequence is read past the range, and indices stay those of
    // t.
    const std::string_view part = t.substr(0, to);
    QString out;
    out.reserve(static_cast<qsizetype>(to - from));
    for (std::size_t i = from; i < to;) {
        const unsigned char b = byte_at(part, i);
        // Met where the range starts inside a character, or after an ill-formed lead byte. It adds
        // no unit of its own.
        if (is_continuation(b)) {
            ++i;
            continue;
        }
        const std::size_t length = utf8::sequence_length(part, i);
        if (length == 0) {
            // As many replacements as the counting rule gives this byte; with another number,
            // offsets counted in the text would drift from those in the layout.
            for (std::size_t u = utf16_units_of(b); u > 0; --u) out += QChar(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        append_utf16(out, utf8::decode_at(part, i));
        i += length;
    }
    return out;
}

// Bytes [from, to) as UTF-16. Unlike QString::fromUtf8 it keeps a leading U+FEFF, and its
// length is always utf16_units_between(from, to). Qt's decoder is many times faster than the
// loop (63 MiB took 1.5 s by the loop); the loop serves text that is not well-formed.
QString decoded(std::string_view t, std::size_t from, std::size_t to) {
    QString out = exact_qstring(t.substr(from, to - from));
    if (static_cast<std::size_t>(out.size()) == utf16_units_between(t, from, to)) return out;
    return decoded_by_character(t, from, to);
}

}  // namespace

// One piece with its finished layout. laid_ holds it by pointer, so a reference from laid()
// survives later insertions and ends when laid_ is cleared.
struct ValueView::Laid {
    Piece piece;
    QTextLayout layout;
    qreal height = 0;
};

// ---------------------------------------------------------------- layout and lines

ValueView::Laid& ValueView::laid(std::size_t start) {
    auto found = laid_.find(start);
    if (found != laid_.end()) return *found->second;
    auto entry = std::make_unique<Laid>();
    // `start` must be where a piece begins, as it is also the cache key.
    entry->piece = pieces_.piece_from(start);
    // The text stops at content_end, leaving out the line break, which paintEvent() draws itself
    // when it is selected.
    entry->layout.setText(decoded(text(), entry->piece.start, entry->piece.content_end));
    entry->layout.setFont(font());
    entry->layout.setCacheEnabled(true);
    QTextOption option;
    // Word boundaries first; a word wider than the pane is broken (as the pane has no
    // horizontal scrolling).
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    entry->layout.setTextOption(option);
    // At least eight average characters, so a pane with no real size yet still gives a usable
    // width: with a 7 pixel average, a 40 pixel pane is laid out at 56, not 32.
    const qreal width = std::max(viewport()->width() - 2 * kMargin, 8 * fontMetrics().averageCharWidth());
    qreal height = 0;
    entry->layout.beginLayout();
    for (QTextLine line = entry->layout.createLine(); line.isValid(); line = entry->layout.createLine()) {
        // The width comes before anything else: it decides how much text the line takes, and so
        // its height and where the next createLine() begins.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    entry->layout.endLayout();
    entry->height = height;
    // The extra 1 makes blank lines count too; a long run of them would otherwise fill the cache
    // without nearing its limit.
    laid_chars_ += static_cast<std::size_t>(entry->layout.text().size()) + 1;
    return *laid_.emplace(start, std::move(entry)).first->second;
}

int ValueView::line_count(std::size_t start) { return std::max(1, laid(start).layout.lineCount()); }

// One wrapped line down, going on to the next piece after the last line of this one. At the end of
// the text p stays as it was and the result is false, which ends the callers' loops.
bool ValueView::next_line(Position& p) {
    if (p.line + 1 < line_count(p.start)) {
        ++p.line;
        return true;
    }
    const Piece s = laid(p.start).piece;
    if (!pieces_.has_next(s)) return false;
    p = {s.end, 0};
    return true;
}

bool ValueView::previous_line(Position& p) {
    if (p.line > 0) {
        --p.line;
        return true;
    }
    if (p.start == 0) return false;
    // The byte before this piece belongs to the one above, whatever its break: with "hello\n" at 0
    // and this piece at 6, byte 5 leads back to 0.
    const std::size_t start = pieces_.piece_start(p.start - 1);
    p = {start, line_count(start) - 1};
    return true;
}

ValueView::Position ValueView::position_of(std::size_t byte) {
    byte = std::min(byte, text().size());
    const std::size_t start = pieces_.piece_start(byte);
    Laid& l = laid(start);
    // A byte inside the line break counts as the end of the content, so it falls on the piece's
    // last line.
    const std::size_t units = utf16_units_between(text(), start, std::min(byte, l.piece.content_end));
    int line = l.layout.lineCount() - 1;
    for (int i = 0; i + 1 < l.layout.lineCount(); ++i) {
        if (static_cast<std::size_t>(l.layout.lineAt(i + 1).textStart()) > units) {
            line = i;
            break;
        }
    }
    return {start, std::max(0, line)};
}

// The first byte of a line. A line number has a meaning only in the layout it was taken from, so a
// place that must outlast a new layout is kept as this byte and turned back by position_of().
std::size_t ValueView::byte_of(Position p) {
    Laid& l = laid(p.start);
    if (l.layout.lineCount() == 0) return p.start;
    const auto units = static_cast<std::size_t>(l.layout.lineAt(p.line).textStart());
    return byte_after_utf16_units(text(), p.start, l.piece.content_end, units);
}

// The margin stands above the first line only; scrolled, the top line starts at the edge, so
// no sliver of the line above shows.
int ValueView::top_margin() const { return top_ == Position{} ? kMargin : 0; }

// At least 1, so a pane with no height still has room for a line.
int ValueView::visible_height() const { return std::max(1, viewport()->height() - 2 * kMargin); }

// With a shift of 1, bytes 6 and 7 both give 3; so a bar value names a place only roughly once the
// shift is not 0.
int ValueView::scroll_value_of(std::size_t byte) const { return static_cast<int>(byte >> scroll_shift_); }

// The scroll bar counts bytes: the top line's offset in the text. That keeps no table of
// lines (a 60 MB text may hold millions); only the last page is laid out to find the end.
void ValueView::update_scroll_range() {
    // Goes up from the last line for as long as the lines still fit: at a visible height of 100
    // and lines of 18, five make 90 and a sixth would make 108, so max_top_ is the fifth line from
    // the end. A text shorter than the pane stops at its first line, and the range is 0.
    Position p = position_of(text().size());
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
    // The bytes of the last page set the length of the slider. Page clicks do not use this step,
    // as the constructor's handler moves by lines.
    bar->setPageStep(std::max(1, scroll_value_of(text().size() - max_byte)));
    bar->setSingleStep(1);
}

void ValueView::set_top(Position top) {
    // Callers may pass any line of the text; this is where it is held to the last page. max_top_
    // must be up to date by then.
    if (max_top_ < top) top = max_top_;
    top_ = top;
    // top_ is set before the bar, as setValue() calls scrollContentsBy() at once. That then finds
    // the two in agreement and leaves top_ alone.
    verticalScrollBar()->setValue(scroll_value_of(byte_of(top_)));
    viewport()->update();
}

// Positive goes down and negative up; too large a number stops at max_top_ or at the first line.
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
    // They differ when the bar itself was moved, by dragging for example. Its value can then lie
    // inside a line, and position_of() takes the line around it. When they agree, top_ is the more
    // exact of the two and is kept.
    if (value != scroll_value_of(byte_of(top_))) {
        Position p = position_of(static_cast<std::size_t>(value) << scroll_shift_);
        top_ = max_top_ < p ? max_top_ : p;
    }
    viewport()->update();
}

// ---------------------------------------------------------------- construction and text

ValueView::ValueView(QWidget* parent) : QAbstractScrollArea(parent), pieces_(&is_mark) {
    // A static's initialiser runs once, so the first view installs the factory for all later ones;
    // the comma gives the flag its value.
    static const bool factory_installed = (QAccessible::installFactory(&accessible_for_value_view), true);
    (void)factory_installed;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);

    // Arrow clicks, page clicks and the arrow keys step by lines, not by the bar's byte units.
    QObject::connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        // A page is one line less than fits, so a line of the old page stays in view: a height of
        // 300 and a spacing of 15 give 19 lines.
        const int page = std::max(1, visible_height() / std::max(1, fontMetrics().lineSpacing()) - 1);
        int lines = 0;
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: lines = 1; break;
        case QAbstractSlider::SliderSingleStepSub: lines = -1; break;
        case QAbstractSlider::SliderPageStepAdd: lines = page; break;
        case QAbstractSlider::SliderPageStepSub: lines = -page; break;
        default: return;
        }
        scroll_lines(lines);
        // Qt sends this signal after moving the slider but before taking over its value. Putting
        // the slider at the new top replaces the bar's own step, which would otherwise be applied
        // on top of the lines scrolled.
        verticalScrollBar()->setSliderPosition(scroll_value_of(byte_of(top_)));
    });

    auto* copy_action = new QAction("&Copy", this);
    copy_action->setShortcut(QKeySequence::Copy);
    copy_action->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(copy_action, &QAction::triggered, this, [this] { copy(); });
    auto* select_all_action = new QAction("Select All", this);
    select_all_action->setShortcut(QKeySequence::SelectAll);
    select_all_action->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(select_all_action, &QAction::triggered, this, [this] { select_all(); });
    addAction(copy_action);
    addAction(select_all_action);
    // Qt builds the context menu from the two actions added above.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    update_scroll_range();
}

// Defined here because Laid is complete only in this file, and destroying the cached entries needs
// its full type.
ValueView::~ValueView() = default;

void ValueView::set_text(std::string utf8) {
    pieces_.set_text(std::move(utf8));
    // Offsets and layouts belong to the old text, so they go before anything reads the new one
    // through them.
    anchor_ = cursor_ = 0;
    laid_.clear();
    laid_chars_ = 0;
    // The bar counts in int, so this grows until the size fits in INT_MAX / 2: it stays 0 up to
    // 1,073,741,823 bytes and is 1 for 1.5 GiB.
    scroll_shift_ = 0;
    while ((text().size() >> scroll_shift_) > static_cast<std::size_t>(INT_MAX / 2)) ++scroll_shift_;
    // Reset before the range is set, since a shrinking range can move the bar and so run
    // scrollContentsBy(), which reads top_; the old place may lie past the end of the new text.
    top_ = {};
    update_scroll_range();
    set_top({});
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void ValueView::clear() { set_text({}); }

// Line breaks come out as the text has them, CRLF included, where Qt's own text widgets would give
// LF.
QString ValueView::toPlainText() const { return text_between(0, text().size()); }

QString ValueView::text_between(std::size_t from, std::size_t to) const { return decoded(text(), from, to); }

// ---------------------------------------------------------------- selection and copy

std::size_t ValueView::selection_start() const { return std::min(anchor_, cursor_); }
// One past the last selected byte: an anchor at 9 and a cursor at 4 select bytes 4 to 8.
std::size_t ValueView::selection_end() const { return std::max(anchor_, cursor_); }

// Borrowed from the text without a copy, so it is valid until set_text() replaces that.
std::string_view ValueView::selected_utf8() const {
    return std::string_view(text()).substr(selection_start(), selection_end() - selection_start());
}

void ValueView::select_bytes(std::size_t anchor, std::size_t cursor) {
    // Both ends are cut to the text's size, and the anchor may lie after the cursor.
    anchor_ = std::min(anchor, text().size());
    cursor_ = std::min(cursor, text().size());
    selection_changed();
}

void ValueView::select_all() { select_bytes(0, text().size()); }

void ValueView::selection_changed() {
    viewport()->update();
    if (QAccessible::isActive()) {
        // Accessibility offsets count UTF-16 units from the start of the whole text: after a
        // leading "é", byte 2 is offset 1.
        QAccessibleTextSelectionEvent event(this, static_cast<int>(pieces_.utf16_of(selection_start())),
                                            static_cast<int>(pieces_.utf16_of(selection_end())));
        event.setCursorPosition(static_cast<int>(pieces_.utf16_of(cursor_)));
        QAccessible::updateAccessibility(&event);
    }
}

void ValueView::copy() const {
    // With nothing selected, the clipboard keeps what it holds.
    if (anchor_ == cursor_) return;
    put_on_clipboard(selected_utf8());
}

// ---------------------------------------------------------------- painting and geometry

void ValueView::paintEvent(QPaintEvent* event) {
    if (laid_chars_ > kCachedChars || viewport()->width() != laid_width_) {
        // Only here and on resizing, so no caller holds a Laid& across it.
        const std::size_t top_byte = byte_of(top_);
        // The top's byte is taken before this, as its line number counts lines of the layouts
        // dropped here.
        laid_.clear();
        laid_chars_ = 0;
        laid_width_ = viewport()->width();
        top_ = position_of(top_byte);
    }
    QPainter painter(viewport());
    painter.setPen(palette().text().color());
    const std::size_t from = selection_start();
    const std::size_t to = selection_end();
    QTextCharFormat selected;
    selected.setBackground(palette().highlight());
    selected.setForeground(palette().highlightedText());
    // A selected line break has no glyph, so it is shown as wide as a space.
    const qreal space = fontMetrics().horizontalAdvance(u' ');

    visit_visible([&](Laid& l, qreal top) {
        const Piece& s = l.piece;
        QList<QTextLayout::FormatRange> ranges;
        if (from < to && from < s.content_end && to > s.start) {
            // The part of the selection inside this piece, in units from the piece's start: for
            // ASCII with the piece at byte 10 and bytes 12 to 14 selected, a is 2, b is 5 and the
            // length 3.
            const std::size_t a = utf16_units_between(text(), s.start, std::max(from, s.start));
            const std::size_t b = a + utf16_units_between(text(), std::max(from, s.start), std::min(to, s.content_end));
            ranges.append({static_cast<int>(a), static_cast<int>(b - a), selected});
        }
        l.layout.draw(&painter, QPointF(kMargin, top), ranges, event->rect());
        // A piece that ends without a hard break has nothing to mark here. On a blank line this
        // block is all that shows the selection.
        if (s.hard_break && from <= s.content_end && to > s.content_end && l.layout.lineCount()) {
            const QTextLine last = l.layout.lineAt(l.layout.lineCount() - 1);  // the break is selected too
            painter.fillRect(QRectF(kMargin + last.naturalTextWidth(), top + last.y(), space, last.height()),
                             palette().highlight());
        }
        return true;
    });
}

// Goes through the pieces in view from the top down, laying out each as it is reached, until
// `visit` returns false. `top` is where the whole piece begins, and can be negative: when the top
// line is the third of its piece and stands at 36 in it, the first piece begins at -36.
void ValueView::visit_visible(const std::function<bool(Laid& piece, qreal top)>& visit) {
    Position p = top_;
    qreal y = top_margin();
    while (y < viewport()->height()) {
        Laid& l = laid(p.start);
        // The first piece may start above the viewport: its line p.line stands at y.
        const qreal top = y - (l.layout.lineCount() ? l.layout.lineAt(p.line).y() : 0);
        if (!visit(l, top)) return;
        y = top + l.height;
        if (!pieces_.has_next(l.piece)) return;
        p = {l.piece.end, 0};
    }
}

std::size_t ValueView::hit(QPoint point) {
    // A point above or below the pane is pulled to its edge, so a drag that leaves the pane still
    // selects up to the nearest line.
    const qreal y = std::clamp<qreal>(point.y() - top_margin(), 0, visible_height());
    Position p = top_;
    qreal line_top = 0;
    for (;;) {
        Laid& l = laid(p.start);
        if (l.layout.lineCount() == 0) return p.start;
        const QTextLine line = l.layout.lineAt(p.line);
        Position next = p;
        // Ends at the line that reaches below y, or at the last line of the text for a point under
        // it. With lines of 18, a y of 40 passes 18 and 36 and stops in the third.
        if (y < line_top + line.height() || !next_line(next)) {
            // xToCursor() counts from the start of the piece, not of the line, which is why the
            // conversion begins at p.start.
            const int units = line.xToCursor(point.x() - kMargin);
            return byte_after_utf16_units(text(), p.start, l.piece.content_end, static_cast<std::size_t>(units));
        }
        line_top += line.height();
        p = next;
    }
}

// The rectangle is in screen coordinates, and empty when the byte is not in view. A byte of the
// line break gives the place after the last character.
QRect ValueView::character_rect(std::size_t byte) {
    QRect found;
    visit_visible([&](Laid& l, qreal top) {
        const Piece& s = l.piece;
        if (byte < s.start || byte >= s.end || !l.layout.lineCount()) return true;
        const auto units = static_cast<int>(utf16_units_between(text(), s.start, std::min(byte, s.content_end)));
        const QTextLine line = l.layout.lineForTextPosition(units).isValid()
                                   ? l.layout.lineForTextPosition(units)
                                   : l.layout.lineAt(l.layout.lineCount() - 1);
        const qreal x = line.cursorToX(units);
        const qreal next_x = line.cursorToX(units + 1);
        // At the end of a line both x are the same, and the width becomes 1 instead of 0.
        const QRectF rect(kMargin + x, top + line.y(), std::max<qreal>(1, next_x - x), line.height());
        if (rect.bottom() >= 0 && rect.top() <= viewport()->height())
            found = QRect(viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
        return false;
    });
    return found;
}

void ValueView::scroll_to(std::size_t byte) {
    // Going up, the target becomes the top line; going down, it is first looked for among the
    // lines on screen.
    const Position target = position_of(byte);
    if (target < top_) {
        set_top(target);
        return;
    }
    // Already on screen: leave it; else bring it to the top.
    Position p = top_;
    qreal y = 0;
    while (y < visible_height()) {
        if (p == target) return;
        // A piece without lines counts as 1, so that y grows with each step and the loop ends.
        y += laid(p.start).layout.lineCount() ? laid(p.start).layout.lineAt(p.line).height() : 1;
        if (!next_line(p)) return;
    }
    // set_top() holds this to max_top_, so a target on the last page comes into view below the
    // top.
    set_top(target);
}

void ValueView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Saved first: once the width changes, the same text may wrap into other lines, and the byte
    // is what brings the reader back to the same words.
    const std::size_t top_byte = byte_of(top_);
    if (viewport()->width() != laid_width_) {
        laid_width_ = viewport()->width();
        laid_.clear();
        laid_chars_ = 0;
    }
    // Before set_top(), which limits the top by the max_top_ found here. A new height alone keeps
    // the layouts but still changes how many lines the last page holds.
    update_scroll_range();
    set_top(position_of(top_byte));
}

void ValueView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const std::size_t top_byte = byte_of(top_);
        // The layouts hold the old font, with its widths and heights, so wrapping and range are
        // worked out again around the saved byte.
        laid_.clear();
        laid_chars_ = 0;
        update_scroll_range();
        set_top(position_of(top_byte));
    }
}

// ---------------------------------------------------------------- input

void ValueView::wheelEvent(QWheelEvent* event) {
    wheel_pending_ += event->angleDelta().y();
    // A notch is 120 units, and finer devices send less at a time. What is left over waits for the
    // next event: three turns of 50 give one notch and leave 30.
    const int notches = wheel_pending_ / 120;
    wheel_pending_ -= notches * 120;
    // A positive delta means up, but scroll_lines() counts down as positive.
    scroll_lines(-notches * QApplication::wheelScrollLines());
    event->accept();
}

bool ValueView::event(QEvent* event) {
    // Copy and Select All belong to the pane while it has the focus, whatever shortcut
    // the window holds for the same keys (as Qt's own text widgets do).
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Accepting makes Qt send the key as an ordinary press, which keyPressEvent() then
            // handles.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// With `extend` the anchor stays and the selection grows or shrinks from it; without, it collapses
// to the cursor.
void ValueView::move_cursor(std::size_t byte, bool extend) {
    cursor_ = std::min(byte, text().size());
    if (!extend) anchor_ = cursor_;
    scroll_to(cursor_);
    selection_changed();
}

void ValueView::keyPressEvent(QKeyEvent* event) {
    const std::string_view t = text();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        select_all();
    } else if (event->modifiers() & Qt::ControlModifier && event->key() == Qt::Key_Home) {
        // Scrolls only: the cursor and the selection stay where they are.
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
            // CRLF is one step this way too: in "ab\r\n" the cursor goes from 4 to 3, finds the LF
            // after a CR, and ends at 2.
            if (to > 0 && t[to] == '\n' && t[to - 1] == '\r') --to;
            move_cursor(to, true);
        }
    } else if (shift && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        Position p = position_of(cursor_);
        Laid& from = laid(p.start);
        const auto units = static_cast<int>(utf16_units_between(t, p.start, std::min(cursor_, from.piece.content_end)));
        // The cursor's x in its own line, measured before p moves; the nearest place to it in the
        // next line becomes the new cursor.
        const qreal x = from.layout.lineCount() ? from.layout.lineAt(p.line).cursorToX(units) : 0;
        const bool moved = event->key() == Qt::Key_Up ? previous_line(p) : next_line(p);
        if (!moved) {
            // With no line further on, the selection runs to the very start or end of the text.
            move_cursor(event->key() == Qt::Key_Up ? 0 : t.size(), true);
        } else {
            Laid& to = laid(p.start);
            const int at = to.layout.lineCount() ? to.layout.lineAt(p.line).xToCursor(x) : 0;
            move_cursor(byte_after_utf16_units(t, p.start, to.piece.content_end, static_cast<std::size_t>(at)), true);
        }
    } else {
        QAbstractScrollArea::keyPressEvent(event);  // arrows and pages scroll
    }
}

void ValueView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const std::size_t at = hit(event->position().toPoint());
    // With Shift the old anchor stays, so the click extends the selection.
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = at;
    cursor_ = at;
    selecting_ = true;
    selection_changed();
}

void ValueView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return;
    last_mouse_ = event->position().toPoint();
    const bool outside = last_mouse_.y() < 0 || last_mouse_.y() > viewport()->height();
    // A mouse held still outside the pane sends no more moves, so a timer goes on scrolling. It is
    // not restarted while it runs, as each move would then put off its next tick.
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
    const Piece s = pieces_.piece_at(at);
    const QString piece = decoded(text(), s.start, s.content_end);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, piece);
    const auto units = static_cast<qsizetype>(utf16_units_between(text(), s.start, std::min(at, s.content_end)));
    finder.setPosition(units);
    // A click right at the start of a word keeps that start; anywhere else it goes back to the
    // boundary before. In "one two", units 4 and 5 both give 4, and the end of the piece, 7, goes
    // back to 4 as well.
    const qsizetype before = finder.isAtBoundary() && units < piece.size() ? units : finder.toPreviousBoundary();
    // The search backwards may have moved the finder, so the forward one starts from the click
    // again.
    finder.setPosition(units);
    const qsizetype after = finder.toNextBoundary();
    anchor_ = byte_after_utf16_units(text(), s.start, s.content_end, static_cast<std::size_t>(std::max<qsizetype>(0, before)));
    // There is no boundary after the end of the piece; the result is then -1, and the selection
    // ends with the content.
    cursor_ = after < 0 ? s.content_end : byte_after_utf16_units(text(), s.start, s.content_end, static_cast<std::size_t>(after));
    // Keeps a small move before the button is released from changing the selected word.
    selecting_ = false;
    selection_changed();
}

void ValueView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != autoscroll_.timerId()) return QAbstractScrollArea::timerEvent(event);
    // One line for each tick of 50 ms, about twenty a second. The cursor is then taken again at
    // the same mouse point, which now lies over the line that came into view.
    scroll_lines(last_mouse_.y() < 0 ? -1 : 1);
    cursor_ = hit(last_mouse_);
    selection_changed();
}

}  // namespace pelloran
