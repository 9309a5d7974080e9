// The window's named colours and how a label's foreground is set to one of them.
#pragma once

#include <QColor>
#include <QString>

class QLabel;

namespace pelloran {

// "green", "red", "gray", "orange" as exact RGB; an invalid colour for any other name.
QColor colour_named(const QString& name);

// Sets the label's text colour; an empty name gives the label back its default colour.
void set_foreground(QLabel& label, const QString& name);

}  // namespace pelloran
