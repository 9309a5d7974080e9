// The two text styles the window and its dialogs share.
#pragma once

#include <QFont>

namespace pelloran {

// The default interface font at 10 points, bold: captions and the Edit dialog's key.
QFont label_font();

// "Menlo" 11 pt, or the system's monospaced font where it is missing: values are shown in it.
QFont value_font();

}  // namespace pelloran
