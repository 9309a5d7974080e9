#include "app/field_dialog.h"
#include "app/value_area.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>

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

}  // namespace pelloran
