#include "app/value_area.h"

#include <algorithm>
#include <vector>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include "app/text_widgets.h"

namespace pelloran {
namespace {

// Qt's text document turns U+2029 and its frame marks U+FDD0 and U+FDD1 into block breaks,
// and a filled area joins short lines with U+2028. So such a character of the text itself,
// or typed or pasted, stands in the document as a U+2028 that carries its code in this
// property of its format, and reads back as itself; an unmarked U+2028 is a line break.
constexpr int own_character = QTextFormat::UserProperty + 1;

bool needs_mark(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

QTextCharFormat marked(QChar c) {
    QTextCharFormat format;
    format.setProperty(own_character, static_cast<int>(c.unicode()));
    return format;
}

// Text typed after a marked character takes its format, mark included; that is harmless, as
// only a U+2028 is read by its mark, and every way a U+2028 comes in sets its format itself.
QTextCharFormat unmarked(QTextCharFormat format) {
    format.clearProperty(own_character);
    return format;
}

// Inserts `text` at the cursor as typed, its own separators and frame marks marked.
void insert_exactly(QTextCursor cursor, const QString& text) {
    const QTextCharFormat plain = unmarked(cursor.charFormat());
    cursor.beginEditBlock();
    qsizetype run = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!needs_mark(text[at])) continue;
        cursor.insertText(text.mid(run, at - run), plain);
        cursor.insertText(QString(QChar::LineSeparator), marked(text[at]));
        run = at + 1;
    }
    cursor.insertText(text.mid(run), plain);
    cursor.endEditBlock();
}

bool has_mark_to_keep(const QString& text) { return std::any_of(text.begin(), text.end(), needs_mark); }

// The document's text from `from` to `to`, each block break and unmarked U+2028 as LF.
QString exact_text(const QTextDocument& document, int from, int to) {
    QString out;
    const QTextBlock first = document.findBlock(from);
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block != first) {
            if (block.position() - 1 >= to) break;  // the break before it lies past the range
            out += u'\n';
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(fragment.position(), from);
            const int end = std::min(fragment.position() + fragment.length(), to);
            if (start >= end) continue;
            QString text = fragment.text().mid(start - fragment.position(), end - start);
            const QVariant own = fragment.charFormat().property(own_character);
            const QChar separator = own.isValid() ? QChar(static_cast<char16_t>(own.toInt())) : QChar(u'\n');
            text.replace(QChar::LineSeparator, separator);
            out += text;
        }
    }
    return out;
}

// A QPlainTextEdit whose typing, pasting, dropping and copying keep every character.
class ValueArea : public QPlainTextEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!isReadOnly() && event->matches(QKeySequence::InsertLineSeparator)) {
            textCursor().insertBlock();  // Shift+Return: a line break like any other
            ensureCursorVisible();
            return;
        }
        if (!isReadOnly() && has_mark_to_keep(event->text())) {
            insert_exactly(textCursor(), event->text());
            ensureCursorVisible();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void inputMethodEvent(QInputMethodEvent* event) override {
        if (isReadOnly() || !has_mark_to_keep(event->commitString())) return QPlainTextEdit::inputMethodEvent(event);
        const QString commit = event->commitString();
        QInputMethodEvent rest(event->preeditString(), event->attributes());
        rest.setCommitString({}, event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&rest);
        insert_exactly(textCursor(), commit);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (isReadOnly() || !source->hasText() || !has_mark_to_keep(source->text()))
            return QPlainTextEdit::insertFromMimeData(source);
        insert_exactly(textCursor(), source->text());
        ensureCursorVisible();
    }
    QMimeData* createMimeDataFromSelection() const override {
        const QTextCursor cursor = textCursor();
        auto* data = new QMimeData;
        data->setText(exact_text(*document(), cursor.selectionStart(), cursor.selectionEnd()));
        return data;
    }
};

// Qt's text document pays about 3 us for every block (line) it is given, and lays a block out
// whole, again when the cursor is drawn in it: a 10 MB JSON text of 1.3 million short lines took
// 4 s to fill, a single line of 2 Mi characters 0.55 s, one of 10 Mi characters 3.2 s
// (bench/gui/edit_bench), and four lines of 2 Mi characters 1.5 s. So short lines share
// blocks, joined by U+2028 (laid out as a line break), 64 lines or 16 Ki characters to a
// block; and a text whose longer lines hold more than 2 Mi characters in all, or whose whole
// size would still take seconds, is not shown at all. A marked character costs about what a
// block does, as each makes a fragment of its own (190,000 of them open in 1.4 s).
constexpr qsizetype lines_per_block = 64;
constexpr qsizetype block_chars = 16 * 1024;
constexpr qsizetype long_lines_shown = 2 * 1024 * 1024;
constexpr qsizetype text_shown = 32 * 1024 * 1024;
constexpr qsizetype blocks_shown = 200 * 1000;  // about 0.6 s of blocks

// Calls line_break(at, length) for each line break of `text`: CRLF, CR or LF.
template <class LineBreakAt>
void each_line_break(const QString& text, LineBreakAt&& line_break) {
    const QChar* const data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size; ++at) {
        const char16_t c = data[at].unicode();
        if (c == u'\n') {
            line_break(at, 1);
        } else if (c == u'\r') {
            const qsizetype length = at + 1 < size && data[at + 1] == u'\n' ? 2 : 1;
            line_break(at, length);
            at += length - 1;
        }
    }
}

}  // namespace

QPlainTextEdit* new_value_area() {
    auto* area = new ValueArea;
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setWordWrapMode(QTextOption::WordWrap);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setFont(value_font());
    return area;
}

AreaFill plan_area_fill(const QString& text) {
    if (text.size() > text_shown) return {false, false};
    qsizetype lines = 1;
    qsizetype line_start = 0;
    qsizetype in_long_lines = 0;  // characters of the lines a block does not hold
    const auto line_ends = [&](qsizetype at) {
        if (at - line_start > block_chars) in_long_lines += at - line_start;
    };
    each_line_break(text, [&](qsizetype at, qsizetype length) {
        line_ends(at);
        line_start = at + length;
        ++lines;
    });
    line_ends(text.size());
    const auto marks = static_cast<qsizetype>(std::count_if(text.begin(), text.end(), needs_mark));
    const bool grouped = lines > lines_per_block;
    const qsizetype blocks = (grouped ? lines / lines_per_block + text.size() / block_chars + 1 : lines) + marks;
    return {in_long_lines <= long_lines_shown && blocks <= blocks_shown, grouped};
}

void fill_value_area(QPlainTextEdit& value_text, QString text, AreaFill fill) {
    if (!fill.fits) {
        value_text.clear();
        return;
    }
    // In place: each line break becomes one character, a block break or a joining U+2028, and
    // each character to mark a U+2028 whose place in the document is noted.
    std::vector<std::pair<int, QChar>> marks;
    QChar* const data = text.data();
    qsizetype written = 0;
    qsizetype block_start = 0;
    qsizetype lines_in_block = 1;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = data[at];
        if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && at + 1 < text.size() && data[at + 1] == u'\n') ++at;
            if (fill.grouped && lines_in_block < lines_per_block && written - block_start < block_chars) {
                data[written++] = QChar::LineSeparator;
                ++lines_in_block;
            } else {
                data[written++] = u'\n';
                block_start = written;
                lines_in_block = 1;
            }
        } else if (needs_mark(c)) {
            marks.emplace_back(static_cast<int>(written), c);
            data[written++] = QChar::LineSeparator;
        } else {
            data[written++] = c;
        }
    }
    text.truncate(written);
    value_text.setPlainText(marks.empty() ? text : QString());
    if (!marks.empty()) {
        // Marked in a document of its own, then moved in at once: marked in the area, where
        // each change is laid out and signalled, 190,000 marks took 37 s.
        QTextDocument marking;
        marking.setUndoRedoEnabled(false);
        QTextCursor cursor(&marking);
        cursor.beginEditBlock();
        qsizetype run = 0;
        for (const auto& [at, c] : marks) {
            cursor.insertText(text.mid(run, at - run), QTextCharFormat());
            cursor.insertText(QString(QChar::LineSeparator), marked(c));
            run = at + 1;
        }
        cursor.insertText(text.mid(run), QTextCharFormat());
        cursor.endEditBlock();
        // Not undoable: an undo must not take a mark away and turn a character into a line break.
        QTextDocument& document = *value_text.document();
        document.setUndoRedoEnabled(false);
        QTextCursor(&document).insertFragment(QTextDocumentFragment(&marking));
        document.setUndoRedoEnabled(true);
    }
    value_text.moveCursor(QTextCursor::Start);
}

QString area_text(const QPlainTextEdit& value_text) {
    const QTextDocument& document = *value_text.document();
    return exact_text(document, 0, document.characterCount() - 1) + u'\n';
}

LineBreak line_break_of(std::string_view value) {
    std::size_t crlf = 0, cr = 0, lf = 0;
    for (std::size_t at = 0; (at = value.find_first_of("\r\n", at)) != std::string_view::npos; ++at) {
        if (value[at] == '\n') {
            ++lf;
        } else if (at + 1 < value.size() && value[at + 1] == '\n') {
            ++crlf;
            ++at;
        } else {
            ++cr;
        }
    }
    if (crlf > 0 && cr == 0 && lf == 0) return LineBreak::crlf;
    if (cr > 0 && crlf == 0 && lf == 0) return LineBreak::cr;
    return LineBreak::lf;
}

std::string with_line_breaks(std::string text, LineBreak line_break) {
    if (line_break == LineBreak::cr) std::replace(text.begin(), text.end(), '\n', '\r');
    if (line_break != LineBreak::crlf) return text;
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace pelloran
