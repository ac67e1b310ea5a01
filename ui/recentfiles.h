// The "Recent files" list: the pictures, meshes and projects opened or saved last, newest
// first, kept in the user's settings; and the submenu of the mesh window's File menu that
// shows it.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class QMenu;

namespace morvane {

enum class recentkind { picture, mesh, project };

struct recentfile {
    QString path; // absolute
    recentkind kind = recentkind::picture;
    bool operator==(const recentfile&) const = default;
};

namespace recentfiles {

constexpr int maxfiles = 10;

// The stored list, newest first; entries of an unknown kind or without a path are left out.
QList<recentfile> load();
// Puts the file (made absolute) at the front, drops an older entry of the same path, keeps
// the newest maxfiles and stores the list. An empty path changes nothing.
void add(const QString& path, recentkind kind);
// Takes the file off the list.
void remove(const QString& path);
void clear();

// Appends a separator and the "Recent files" submenu to the File menu. The submenu is filled
// from the settings each time it opens: one item per file ("&1 photo.jpg", the full path as
// its tool tip), enabled when `usable` says so, then "Clear Recent Files"; "No Recent Files"
// while the list is empty. Choosing a file calls `open` with it; a file that no longer exists
// is taken off the list instead, and `missing` is told.
QMenu* addmenu(QMenu* file, std::function<void(const recentfile&)> open,
               std::function<bool(const recentfile&)> usable,
               std::function<void(const recentfile&)> missing);

} // namespace recentfiles

} // namespace morvane
