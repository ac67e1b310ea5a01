// Opening the files named on the program's command line, once the start-up windows are up.
#pragma once

#include <QString>
#include <QStringList>

namespace morvane {

class maincontroll;

// Opens the files right after start-up: first a project (".mvproj", any case) as the whole
// work, unless `recovered` work is already open; then, through mesh window No.1 (opened if it
// is closed), a mesh file (".msh") on the destination, so that the pictures get meshes of its
// grid; then the pictures (any file the image plugins read, whatever its name): the first takes
// the place of the start-up picture of source 0 while the work is the start-up work, the
// others (and all of them after a project) become new sources while slots are free. The
// composite is on display at the end. Returns one line ("FILE: reason") per file that was not
// opened, except a project that could not be opened, which says why itself; the others are
// opened all the same.
QStringList openfiles(maincontroll& mc, const QStringList& paths, bool recovered = false);

} // namespace morvane
