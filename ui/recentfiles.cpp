// The recent-files list in the settings and its submenu.
#include "ui/recentfiles.h"

#include "ui/settingsfile.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include <array>

namespace morvane::recentfiles {

namespace {

// Indexed by recentkind, so the order must follow that enum. The words are what the settings hold:
// an entry stored under a word no longer listed here is skipped by load().
constexpr std::array<const char*, 3> kindnames{"picture", "mesh", "project"};

// Writes the whole list anew, the array index keeping the order of the entries.
void store(const QList<recentfile>& files) {
    settingsfile s;
    s.beginWriteArray(QStringLiteral("recentfiles"), int(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue(QStringLiteral("path"), files[i].path);
        s.setValue(QStringLiteral("kind"), QLatin1String(kindnames[size_t(files[i].kind)]));
    }
    s.endArray();
}

// Gives each file one spelling, so that add() and remove() can compare paths as text:
// "/a/b/../c.png" becomes "/a/c.png". An empty path stays empty.
QString absolute(const QString& path) {
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

// Entries with an empty path or an unknown kind are skipped and do not count towards maxfiles.
QList<recentfile> load() {
    settingsfile s;
    QList<recentfile> files;
    const int n = s.beginReadArray(QStringLiteral("recentfiles"));
    for (int i = 0; i < n && files.size() < maxfiles; ++i) {
        s.setArrayIndex(i);
        const QString path = s.value(QStringLiteral("path")).toString();
        const QString kind = s.value(QStringLiteral("kind")).toString();
        for (size_t k = 0; k < kindnames.size(); ++k)
            if (!path.isEmpty() && kind == QLatin1String(kindnames[k]))
                files.append({path, recentkind(k)});
    }
    s.endArray();
    return files;
}

// Moves a file already listed to the front instead of listing it twice, with the kind given now.
// When the list is full the oldest entry drops off the end.
void add(const QString& path, recentkind kind) {
    const QString p = absolute(path);
    if (p.isEmpty()) return;
    QList<recentfile> files = load();
    files.removeIf([&](const recentfile& f) { return f.path == p; });
    files.prepend({p, kind});
    while (files.size() > maxfiles) files.removeLast();
    store(files);
}

void remove(const QString& path) {
    const QString p = absolute(path);
    QList<recentfile> files = load();
    // The settings are written only if an entry was really removed.
    if (files.removeIf([&](const recentfile& f) { return f.path == p; }) > 0) store(files);
}

void clear() {
    store({});
}

// The submenu is filled each time it is about to open, so it shows the list as stored at that
// moment. Each of the three callbacks may be empty; without usable, every entry is enabled.
QMenu* addmenu(QMenu* file, std::function<void(const recentfile&)> open,
               std::function<bool(const recentfile&)> usable,
               std::function<void(const recentfile&)> missing) {
    file->addSeparator();
    QMenu* m = file->addMenu(QStringLiteral("Recent files"));
    m->setObjectName(QStringLiteral("recentFilesToolStripMenuItem"));
    m->setToolTipsVisible(true);
    QObject::connect(m, &QMenu::aboutToShow, m, [m, open, usable, missing] {
        // Removes the items of the previous opening, which would otherwise pile up.
        m->clear();
        const QList<recentfile> files = load();
        if (files.isEmpty()) {
            m->addAction(QStringLiteral("No Recent Files"))->setEnabled(false);
            return;
        }
        for (int i = 0; i < files.size(); ++i) {
            // The handler below runs after files is gone, so it keeps its own copy of the entry.
            const recentfile f = files[i];
            // "&1" .. "&9", then "1&0": every item has its own key.
            const QString num = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
            QAction* a = m->addAction(num + QLatin1Char(' ') + QFileInfo(f.path).fileName());
            a->setToolTip(QDir::toNativeSeparators(f.path));
            a->setEnabled(!usable || usable(f));
            QObject::connect(a, &QAction::triggered, m, [f, open, missing] {
                // Checked on the click, since the file can vanish while the menu is open. A
                // missing one leaves the list before missing() is told.
                if (!QFileInfo(f.path).isFile()) {
                    remove(f.path);
                    if (missing) missing(f);
                    return;
                }
                if (open) open(f);
            });
        }
        m->addSeparator();
        QAction* c = m->addAction(QStringLiteral("Clear Recent Files"));
        c->setObjectName(QStringLiteral("clearRecentFilesToolStripMenuItem"));
        QObject::connect(c, &QAction::triggered, m, [] { clear(); });
    });
    return m;
}

} // namespace morvane::recentfiles
