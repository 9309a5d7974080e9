#include "app/text_widgets.h"

namespace pelloran {

QFont label_font() {
    QFont font;  // the application's default interface font
    font.setPointSize(10);
    font.setBold(true);
    return font;
}

QFont value_font() {
    QFont mono("Menlo", 11);
    mono.setStyleHint(QFont::Monospace);  // falls back to the system's fixed font
    return mono;
}

}  // namespace pelloran
