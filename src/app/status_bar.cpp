// Status messages: shown at once, back to "Ready" a while after the last one.
#include <QLabel>

#include "app/colours.h"
#include "app/pelloran.h"

namespace pelloran {

void Pelloran::set_status(const QString& message, int duration, const QString& color) {
    status_timer.stop();
    status_label->setText(message);
    set_foreground(*status_label, color);
    if (duration > 0) status_timer.start(duration);
}

}  // namespace pelloran
