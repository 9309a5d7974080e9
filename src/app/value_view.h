// The detail pane's read-only view of a value. Qt's text widgets lay out a whole document
// (a 63 MiB line took half a minute and 2.9 GB), so this one keeps the UTF-8 text as given
// and lays out only the pieces on screen. It shows, selects and copies exactly the bytes it
// was given: every stored line break is one break (LF, CRLF, CR, U+2028, U+2029), and a
// leading U+FEFF stays.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>

#include "document/value_pieces.h"

class QTextLayout;

namespace pelloran {

class ValueViewAccessible;

class ValueView : public QAbstractScrollArea {
public:
    explicit ValueView(QWidget* parent = nullptr);
    ~ValueView() override;

    void set_text(std::string utf8);  // shows it from the top, nothing selected
    void clear();
    std::string_view text_utf8() const { return text(); }
    QString toPlainText() const;  // the whole text as one QString: for tests and small values
    // Bytes [from, to) as UTF-16, as they are laid out: a leading U+FEFF kept, each ill-formed
    // byte one U+FFFD (two for a four-byte lead).
    QString text_between(std::size_t from, std::size_t to) const;

    // The selection as byte offsets into text_utf8(), start <= end.
    std::size_t selection_start() const;
    std::size_t selection_end() const;
    std::string_view selected_utf8() const;
    void select_bytes(std::size_t anchor, std::size_t cursor);
    void select_all();
    void copy() const;  // the selected bytes, as UTF-8, onto the clipboard

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    friend class ValueViewAccessible;

    struct Laid;
    // A visual line: the `line`-th line of the piece that starts at `start`.
    struct Position {
        std::size_t start = 0;
        int line = 0;
        bool operator<(const Position& o) const { return start != o.start ? start < o.start : line < o.line; }
        bool operator==(const Position&) const = default;
    };

    const std::string& text() const { return pieces_.text(); }
    Laid& laid(std::size_t start);
    int line_count(std::size_t start);
    bool next_line(Position& p);
    bool previous_line(Position& p);
    Position position_of(std::size_t byte);
    std::size_t byte_of(Position p);
    void scroll_lines(int lines);
    void set_top(Position top);
    void update_scroll_range();
    int scroll_value_of(std::size_t byte) const;
    int visible_height() const;
    int top_margin() const;
    std::size_t hit(QPoint point);
    QRect character_rect(std::size_t byte);
    // Calls `visit` with each piece on screen, top to bottom, and the y of its first line's
    // top in the viewport, until `visit` returns false.
    void visit_visible(const std::function<bool(Laid& piece, qreal top)>& visit);
    void scroll_to(std::size_t byte);
    void move_cursor(std::size_t byte, bool extend);

    void selection_changed();

    ValuePieces pieces_;  // the text, its pieces and its UTF-16 offsets
    std::size_t anchor_ = 0;
    std::size_t cursor_ = 0;
    Position top_;
    Position max_top_;
    int scroll_shift_ = 0;  // scroll bar values are byte offsets shifted right by this
    std::unordered_map<std::size_t, std::unique_ptr<Laid>> laid_;
    std::size_t laid_chars_ = 0;
    int laid_width_ = -1;
    bool selecting_ = false;
    QBasicTimer autoscroll_;
    QPoint last_mouse_;
    int wheel_pending_ = 0;  // parts of a notch from high-resolution wheels
};

}  // namespace pelloran
