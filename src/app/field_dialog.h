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

// How a text goes into a value area without freezing the window.
struct AreaFill {
    bool fits = true;      // false: too large to show at all
    bool grouped = false;  // short lines share blocks, joined by U+2028
};
AreaFill plan_area_fill(const QString& text);

// Replaces the area's content with `text` as planned and shows it from the top.
void fill_value_area(QPlainTextEdit& value_text, QString text, AreaFill fill);

// The value area's content from start to end, with the line break a text area always ends in;
// for an area filled `grouped`, U+2028 reads back as the line break it stood for.
QString area_text(const QPlainTextEdit& value_text, bool grouped = false);

}  // namespace pelloran
