#include "app/colours.h"

#include <QLabel>
#include <QPalette>

namespace pelloran {

QColor colour_named(const QString& name) {
    if (name == u"green") return QColor(0, 255, 0);
    if (name == u"red") return QColor(255, 0, 0);
    if (name == u"gray") return QColor(190, 190, 190);
    if (name == u"orange") return QColor(255, 165, 0);
    return {};
}

void set_foreground(QLabel& label, const QString& name) {
    const QColor colour = colour_named(name);
    if (!colour.isValid()) {
        // An empty palette resolves nothing, so the label inherits its default colours again.
        label.setPalette(QPalette());
        return;
    }
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

}  // namespace pelloran
