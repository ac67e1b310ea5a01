// The desktop program: the main control window and its message loop.
#include "core/membudget.h"
#include "ui/maincontroll.h"

#include <QApplication>
#include <QScreen>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char** argv) {
    // The budget for pictures and meshes is fixed before anything is loaded.
    if (!morvane::initmemorybudget())
        std::fprintf(stderr,
                     "morvane: %s: not a size such as 2G or 500M; using 80 %% of the free memory\n",
                     morvane::memorylimitenv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("morvane"));
    morvane::maincontroll w;
    // Near the screen's top-left corner, so the first mesh window opens beside it.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        w.move(s->availableGeometry().topLeft() + QPoint(24, 24));
    w.show();
    // The recovery project lives beside the settings; a crashed session's is offered first.
    w.enablerecovery(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    const bool restored = w.offerrecovery();
    // A project named on the command line opens at start.
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i)
        if (!restored && args[i].endsWith(morvane::projectext, Qt::CaseInsensitive)) {
            w.openprojectfile(args[i], &w);
            break;
        }
    return QApplication::exec();
}
