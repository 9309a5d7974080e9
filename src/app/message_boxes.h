// The window's message boxes: modal, parented to the main window, and showing their title and
// text exactly as written (a key or file name such as "<b>x</b>" is never taken as markup).
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace pelloran {

// Shows the box until it is answered; returns the button pressed.
QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton default_button = QMessageBox::NoButton);

void warn(QWidget* parent, const QString& title, const QString& text);

// A question whose answers are `go_on_text` and Cancel (the default); true for the former.
bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& go_on_text);

// The box of a failed Open or Save: titled "Error", `text` ends in the failure's reason.
void show_error(QWidget* parent, const QString& text);

}  // namespace pelloran
