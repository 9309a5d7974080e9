// Screen readers read the detail pane's value through Qt's text interface, as they read a
// QPlainTextEdit; every answer costs at most a piece of the text (offsets go through the
// pieces' 4 KiB checkpoints).
#include "app/value_view_accessible.h"

#include <algorithm>

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

#include "app/value_view.h"
#include "base/utf8.h"
#include "document/value_pieces.h"

namespace pelloran {

// Translates between Qt's accessibility text interface, which counts UTF-16 units, and ValueView,
// which works in UTF-8 byte offsets. An incoming offset goes through to_byte, the view does the
// work in bytes, and resulting offsets go back through to_units. The adapter holds no text, cursor
// or selection of its own: it reads the view's private state as a friend and changes it through
// select_bytes and move_cursor.
class ValueViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ValueViewAccessible(ValueView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The cast moves the pointer to the second base class. Returned as void*, a plain `this` would
    // point at the QAccessibleWidget part and calls through it would go wrong.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The constructor passes the EditableText role, so the state has to say that the value
        // cannot be edited.
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text type) const override {
        // The whole value only while it is small; the text interface reads any size.
        if (type == QAccessible::Value && view()->text().size() <= (1u << 20)) return view()->toPlainText();
        return QAccessibleWidget::text(type);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // Index 0 is the one selection there can be; for another index, or with nothing selected,
        // both outputs stay 0.
        if (index != 0 || selectionCount() == 0) return;
        *start = to_units(view()->selection_start());
        *end = to_units(view()->selection_end());
    }
    int selectionCount() const override { return view()->anchor_ != view()->cursor_ ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Collapses the selection onto the cursor, so the cursor keeps its place.
    void removeSelection(int) override { view()->select_bytes(view()->cursor_, view()->cursor_); }
    // The start becomes the anchor and the end the cursor.
    void setSelection(int, int start, int end) override { view()->select_bytes(to_byte(start), to_byte(end)); }
    int cursorPosition() const override { return to_units(view()->cursor_); }
    void setCursorPosition(int position) override { view()->move_cursor(to_byte(position), false); }

    QString text(int start, int end) const override {
        const std::size_t from = to_byte(start);
        // A reversed range becomes an empty one, as text_between takes from <= to.
        const std::size_t to = std::max(from, to_byte(end));
        return view()->text_between(from, to);
    }
    int characterCount() const override { return static_cast<int>(view()->pieces_.utf16_length()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
        const std::string_view t = view()->text();
        // NoBoundary enters neither branch below and so keeps this range, the whole text.
        std::size_t from = 0;
        std::size_t to = t.size();
        const std::size_t at = to_byte(offset);
        if (boundary == QAccessible::CharBoundary) {
            from = at;
            // A line break counts as one character: in "a\r\nb", offset 1 gives bytes 1 to 3. At
            // the end of the text the range is empty.
            to = at >= t.size() ? at : break_length(t, at) ? at + break_length(t, at) : utf8::next_boundary(t, at);
        } else if (boundary != QAccessible::NoBoundary) {
            const Piece s = view()->pieces_.piece_at(at);
            from = s.start;
            to = s.end;
            if (boundary == QAccessible::LineBoundary) {
                const ValueView::Position p = view()->position_of(at);
                from = view()->byte_of(p);
                // The last visual line keeps the piece's end; an earlier one stops where the next
                // starts. With lines starting at bytes 0, 20 and 40 in a piece ending at 50, byte
                // 25 gives 20 to 40 and byte 45 gives 40 to 50.
                if (p.line + 1 < view()->line_count(s.start)) {
                    to = view()->byte_of({p.start, p.line + 1});
                }
            } else if (boundary != QAccessible::ParagraphBoundary) {
                const QString piece = view()->text_between(s.start, s.content_end);
                QTextBoundaryFinder finder(boundary == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                                 : QTextBoundaryFinder::Sentence,
                                           piece);
                // The finder counts units from the start of the piece, whose string leaves out the
                // line break, so an offset inside the break is clamped to the content's end.
                const auto units = static_cast<qsizetype>(utf16_units_between(t, s.start, std::min(at, s.content_end)));
                finder.setPosition(units);
                // An offset already on a boundary starts its own segment. In "ab cd", units 3 and
                // 4 both give 3 to 5.
                qsizetype before = finder.isAtBoundary() ? units : finder.toPreviousBoundary();
                finder.setPosition(units);
                qsizetype after = finder.toNextBoundary();
                // The finder returns -1 when it has no further boundary. At unit 5 of "ab cd" the
                // end falls back to 5, an empty range.
                if (before < 0) before = 0;
                if (after < 0) after = piece.size();
                from = byte_after_utf16_units(t, s.start, s.content_end, static_cast<std::size_t>(before));
                to = byte_after_utf16_units(t, s.start, s.content_end, static_cast<std::size_t>(after));
            }
        }
        *start = to_units(from);
        *end = to_units(to);
        return view()->text_between(from, to);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
        int at_start = 0;
        int at_end = 0;
        // Finds the segment at the offset, then the one holding the unit just before it. By words
        // in "ab cd", offset 4 lies in 3 to 5, so unit 2 is looked up and the space is returned.
        textAtOffset(offset, boundary, &at_start, &at_end);
        if (at_start == 0) {
            *start = *end = 0;
            return {};
        }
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
        // The end is exclusive, so it is also the first unit of the following segment.
        return textAtOffset(at_end, boundary, start, end);
    }

    QRect characterRect(int offset) const override { return view()->character_rect(to_byte(offset)); }
    int offsetAtPoint(const QPoint& point) const override {
        // Qt passes screen coordinates, while hit takes viewport ones.
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local)) return -1;
        return to_units(view()->hit(local));
    }
    void scrollToSubstring(int start, int) override { view()->scroll_to(to_byte(start)); }
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    ValueView* view() const { return static_cast<ValueView*>(widget()); }
    int to_units(std::size_t byte) const { return static_cast<int>(view()->pieces_.utf16_of(byte)); }
    std::size_t to_byte(int units) const {
        // Clamped before the cast, since a negative offset would turn into a huge unsigned one.
        return view()->pieces_.byte_of_utf16(static_cast<std::size_t>(std::max(0, units)));
    }
};

QAccessibleInterface* accessible_for_value_view(const QString&, QObject* object) {
    // ValueView declares no Q_OBJECT, which qobject_cast would need. Other objects get null.
    if (auto* view = dynamic_cast<ValueView*>(object)) return new ValueViewAccessible(view);
    return nullptr;
}

}  // namespace pelloran
