// The desktop program: the command line, the main control window and its message loop.
#include "core/membudget.h"
#include "ui/maincontroll.h"
#include "ui/openfiles.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

constexpr int exitbad = 2;

const char* const helptext =
    "usage: morvane [FILE]...\n"
    "\n"
    "Warps and recolours pictures through editable meshes. Each FILE is opened at start-up:\n"
    "a project (.mvproj) as the whole work; a mesh file (.msh) on the destination; the first\n"
    "picture in place of the start-up picture of source 0 (unless a project or recovered\n"
    "work is open) and the next ones as new sources (up to four in all).\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --             every argument after it is a file, even if it starts with '-'\n";

struct cmdline {
    bool help = false;
    bool version = false;
    QString bad; // an option that is not known
    QStringList files;
};

// Read before any window system is touched, so that --help and --version work without a
// display. Qt's own options (-platform, -style ...) are left to QApplication, which has taken
// them out of argv by the time the files are read.
cmdline readoptions(int argc, char** argv) {
    cmdline c;
    bool filesonly = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (filesonly || a[0] != '-' || std::strcmp(a, "-") == 0) continue;
        if (std::strcmp(a, "--") == 0)
            filesonly = true;
        else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0)
            c.help = true;
        else if (std::strcmp(a, "--version") == 0)
            c.version = true;
    }
    return c;
}

cmdline readfiles(const QStringList& args) {
    cmdline c;
    bool filesonly = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!filesonly && a == QLatin1String("--")) {
            filesonly = true;
        } else if (!filesonly && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            if (c.bad.isEmpty()) c.bad = a;
        } else {
            c.files << a;
        }
    }
    return c;
}

} // namespace

int main(int argc, char** argv) {
    const cmdline early = readoptions(argc, argv);
    if (early.help) {
        std::fputs(helptext, stdout);
        return 0;
    }
    if (early.version) {
        std::printf("morvane %s\n", MORVANE_VERSION);
        return 0;
    }

    // The budget for pictures and meshes is fixed before anything is loaded.
    if (!morvane::initmemorybudget())
        std::fprintf(stderr,
                     "morvane: %s: not a size such as 2G or 500M; using 80 %% of the free memory\n",
                     morvane::memorylimitenv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("morvane"));
    QApplication::setApplicationVersion(QStringLiteral(MORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(MORVANE_APPID));
    const cmdline c = readfiles(QApplication::arguments());
    if (!c.bad.isEmpty()) {
        std::fprintf(stderr, "morvane: %s: unknown option\n%s", c.bad.toLocal8Bit().constData(),
                     helptext);
        return exitbad;
    }

    morvane::maincontroll w;
    // Near the screen's top-left corner, so the first mesh window opens beside it.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        w.move(s->availableGeometry().topLeft() + QPoint(24, 24));
    w.show();
    // The recovery project lives beside the settings; a crashed session's is offered first.
    w.enablerecovery(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    const bool restored = w.offerrecovery();

    // Files that cannot be opened are named on standard error and, for a start from a file
    // manager where nobody reads that, in one message box.
    const QStringList problems = morvane::openfiles(w, c.files, restored);
    if (!problems.isEmpty()) {
        for (const QString& p : problems)
            std::fprintf(stderr, "morvane: %s\n", p.toLocal8Bit().constData());
        QMessageBox::warning(nullptr, QStringLiteral("morvane"),
                             QStringLiteral("Some files could not be opened:\n\n") +
                                 problems.join(QLatin1Char('\n')));
    }
    return QApplication::exec();
}
