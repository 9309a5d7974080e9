#include "app/display_check.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace pelloran {
namespace {

QtMessageHandler previous_handler = nullptr;
QString failed_x11;      // the X display Qt could not reach, when it tried one
QString failed_wayland;  // likewise the Wayland socket
bool x11_tried = false;
bool wayland_tried = false;

QString named(const char* variable, const char* fallback) {
    const QByteArray value = qgetenv(variable);
    return value.isEmpty() ? QString::fromLatin1(fallback) : QString::fromLocal8Bit(value);
}

QString unreachable_displays() {
    if (!wayland_tried)
        return failed_x11.isEmpty() ? QString("(neither DISPLAY nor WAYLAND_DISPLAY is set)") : failed_x11;
    if (!x11_tried) return failed_wayland;
    return failed_x11.isEmpty() ? failed_wayland + " (Wayland; DISPLAY is not set)"
                                : failed_wayland + " (Wayland) or " + failed_x11 + " (X11)";
}

// Qt words a display it cannot reach as a plugin that "could not be initialized" and suggests
// reinstalling. The platform plugins' own messages say what really failed: they are held back,
// and when Qt gives up one line names the display; when another platform works, as X11 after
// a dead Wayland socket, the window just opens.
void on_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
    const QLatin1String x11_failure("could not connect to display");
    if (category == "qt.qpa.xcb" && message.startsWith(x11_failure)) {
        x11_tried = true;
        failed_x11 = message.mid(x11_failure.size()).trimmed();
        return;
    }
    if (message.startsWith("Failed to create wl_display")) {
        wayland_tried = true;
        failed_wayland = named("WAYLAND_DISPLAY", "wayland-0");
        return;
    }
    const bool tried = x11_tried || wayland_tried;
    if (tried && category == "qt.qpa.plugin" && message.startsWith("Could not load the Qt platform plugin"))
        return;
    if (tried && type == QtFatalMsg) {
        std::fprintf(stderr, "pelloran: cannot connect to the display %s: is an X server or Wayland "
                             "compositor running?\n", qPrintable(unreachable_displays()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (previous_handler) previous_handler(type, context, message);
}

}  // namespace

void watch_display_connection() { previous_handler = qInstallMessageHandler(on_message); }

void stop_watching_display_connection() { qInstallMessageHandler(previous_handler); }

}  // namespace pelloran
