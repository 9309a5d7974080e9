/*
 * Builds modal boxes on the stack and blocks in exec() until they are answered. ask() does the
 * work for warn() and show_error(), which ignore its answer; confirm() builds its own box because
 * its accepting button carries the caller's wording.
 */
#include "app/message_boxes.h"

#include <QPushButton>

namespace pelloran {

QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton default_button) {
    // The static helpers leave the text format at Qt::AutoText, which renders anything that
    // looks like HTML.
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void warn(QWidget* parent, const QString& title, const QString& text) {
    ask(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& go_on_text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* go_on = box.addButton(go_on_text, QMessageBox::AcceptRole);
    // Pressing Enter at once cancels, so going on takes a deliberate choice.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // The added button has no StandardButton value of its own, so pointers are compared; Escape
    // picks Cancel and gives false.
    return box.clickedButton() == go_on;
}

void show_error(QWidget* parent, const QString& text) {
    ask(parent, QMessageBox::Critical, "Error", text, QMessageBox::Ok);
}

}  // namespace pelloran
