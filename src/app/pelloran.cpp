// pelloran: the editor window. Command-line arguments are ignored.
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>

#include "app/display_check.h"
#include "app/pelloran.h"

// Watches the display connection while QApplication is built, then makes the window and its editor
// object and runs the event loop.
int main(int argc, char** argv) {
    pelloran::watch_display_connection();
    QApplication app(argc, argv);
    pelloran::stop_watching_display_connection();
    QApplication::setApplicationName("Pelloran");
    QGuiApplication::setDesktopFileName("pelloran");
    QApplication::setWindowIcon(QIcon(":/icons/pelloran.png"));
    QMainWindow root;
    // Declared after root, so it is destroyed before it.
    pelloran::Pelloran pelloran(&root);
    return app.exec();
}
