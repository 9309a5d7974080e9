// pelloran: the editor window. Command-line arguments are ignored.
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>

#include "app/pelloran.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pelloran");
    QGuiApplication::setDesktopFileName("pelloran");
    QApplication::setWindowIcon(QIcon(":/icons/pelloran.png"));
    QMainWindow root;
    // Built after root and so destroyed before it, while the window it points to still exists; app
    // precedes both because widgets need it.
    pelloran::Pelloran pelloran(&root);
    return app.exec();
}
