// The window that Add and Edit share: a key cell, a value area, the confirm and Cancel buttons.
#pragma once

#include <QString>

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace pelloran {

struct FieldDialog {
    QWidget* window;
    QPlainTextEdit* value_text;
    QPushButton* confirm_button;
};

// A non-modal top-level window owned by `parent`, destroyed when closed; Cancel and the
// window manager's close both just close it. A non-empty `notice` stands below the value
// area. Not shown yet.
FieldDialog build_field_dialog(QWidget* parent, const QString& title, QWidget* key_cell,
                               const QString& confirm_text, const QString& notice = {});

}  // namespace pelloran
