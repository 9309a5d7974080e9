#include "app/field_dialog.h"
#include "app/text_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace pelloran {
namespace {

// Left to place a new window themselves, some window managers put it in a corner of the
// screen, far from the main window the user is looking at: so it opens centred over that,
// kept on the main window's screen.
void centre_over(QWidget& window, const QWidget& main_window) {
    // Its frame is not known before it is shown: taken to be as wide as the main window's.
    QRect placed({0, 0}, window.size() + main_window.frameGeometry().size() - main_window.size());
    placed.moveCenter(main_window.frameGeometry().center());
    if (const QScreen* screen = main_window.screen()) {
        const QRect screen_area = screen->availableGeometry();
        placed.moveLeft(std::clamp(placed.left(), screen_area.left(),
                                   std::max(screen_area.left(), screen_area.right() - placed.width() + 1)));
        placed.moveTop(std::clamp(placed.top(), screen_area.top(),
                                  std::max(screen_area.top(), screen_area.bottom() - placed.height() + 1)));
    }
    window.move(placed.topLeft());
}

}  // namespace

FieldDialog build_field_dialog(QWidget* parent, const QString& title, QWidget* key_cell,
                               const QString& confirm_text, const QString& notice) {
    // A plain window rather than a QDialog: no default button and no Escape-to-close.
    auto* window = new QWidget(parent, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    window->resize(600, 400);
    window->setMinimumSize(400, 300);
    if (parent) centre_over(*window, *parent->window());

    auto* grid = new QGridLayout(window);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setSpacing(20);
    grid->addWidget(new QLabel("Key:"), 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(key_cell, 0, 1);
    grid->addWidget(new QLabel("Value:"), 1, 0, Qt::AlignLeft | Qt::AlignTop);

    auto* value_text = new_value_area();
    grid->addWidget(value_text, 1, 1);

    int button_row = 2;
    if (!notice.isEmpty()) {
        auto* notice_label = new QLabel(notice);
        notice_label->setTextFormat(Qt::PlainText);
        notice_label->setWordWrap(true);
        grid->addWidget(notice_label, button_row++, 0, 1, 2);
    }

    auto* button_frame = new QWidget;
    auto* buttons = new QHBoxLayout(button_frame);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* confirm_button = new QPushButton(confirm_text);
    auto* cancel_button = new QPushButton("Cancel");
    for (QPushButton* button : {confirm_button, cancel_button}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addSpacing(5);
    grid->addWidget(button_frame, button_row, 0, 1, 2);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);

    QObject::connect(cancel_button, &QPushButton::clicked, window, &QWidget::close);
    return {window, value_text, confirm_button};
}

// Qt's text document pays about 3 us for every block (line) it is given, and lays a block out
// whole, again when the cursor is drawn in it: a 10 MB JSON text of 1.3 million short lines took
// 4 s to fill, a single line of 2 Mi characters 0.55 s, one of 10 Mi characters 3.2 s
// (bench/gui/edit_bench). So short lines share blocks, joined by U+2028 (laid out as a line
// break), 64 lines or 16 Ki characters to a block; and a text whose longest line or whole
// size would still take seconds is not shown at all.
constexpr qsizetype lines_per_block = 64;
constexpr qsizetype block_chars = 16 * 1024;
constexpr qsizetype longest_line_shown = 2 * 1024 * 1024;
constexpr qsizetype text_shown = 32 * 1024 * 1024;
constexpr qsizetype blocks_shown = 200 * 1000;  // about 0.6 s of blocks

AreaFill plan_area_fill(const QString& text) {
    if (text.size() > text_shown) return {false, false};
    qsizetype lines = 1;
    qsizetype line_start = 0;
    qsizetype longest = 0;
    for (qsizetype at = 0; (at = text.indexOf(u'\n', at)) >= 0; line_start = ++at) {
        longest = std::max(longest, at - line_start);
        ++lines;
    }
    longest = std::max(longest, text.size() - line_start);
    // A value holding U+2028 of its own could not tell it from a joined line break.
    const bool grouped = lines > lines_per_block && !text.contains(QChar::LineSeparator);
    const qsizetype blocks = grouped ? lines / lines_per_block + text.size() / block_chars + 1 : lines;
    return {longest <= longest_line_shown && blocks <= blocks_shown, grouped};
}

void fill_value_area(QPlainTextEdit& value_text, QString text, AreaFill fill) {
    if (!fill.fits) {
        value_text.clear();
        return;
    }
    if (fill.grouped) {
        qsizetype block_start = 0;
        qsizetype lines_in_block = 1;
        for (qsizetype at = 0; (at = text.indexOf(u'\n', at)) >= 0; ++at) {
            if (lines_in_block < lines_per_block && at - block_start < block_chars) {
                text[at] = QChar::LineSeparator;
                ++lines_in_block;
            } else {
                block_start = at + 1;
                lines_in_block = 1;
            }
        }
    }
    value_text.setPlainText(text);
    value_text.moveCursor(QTextCursor::Start);
}

QString area_text(const QPlainTextEdit& value_text, bool grouped) {
    // toPlainText() would turn non-breaking spaces into plain ones; the raw text keeps every
    // character and only separates lines with U+2029.
    QString text = value_text.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    if (grouped) text.replace(QChar::LineSeparator, u'\n');
    return text + u'\n';
}

}  // namespace pelloran
