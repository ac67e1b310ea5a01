// The desktop program: the main control window and its message loop.
#include "ui/maincontroll.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("morvane"));
    morvane::maincontroll w;
    // Near the screen's top-left corner, so the first mesh window opens beside it.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        w.move(s->availableGeometry().topLeft() + QPoint(24, 24));
    w.show();
    return QApplication::exec();
}
