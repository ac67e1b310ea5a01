// Opening the files named on the program's command line, once the start-up windows are up.
#pragma once

#include <QString>
#include <QStringList>

namespace morvane {

class maincontroll;

// Opens the files through mesh window No.1 (opened if it is closed), right after start-up:
// first a mesh file (".msh", any case) on the destination, so that the pictures get meshes of
// its grid; then the pictures (any file the image plugins read, whatever its name): the first
// takes the place of the start-up picture of source 0, each further one becomes a new source
// while slots are free. The composite is on display at the end. Returns one line
// ("FILE: reason") per file that was not opened; the others are opened all the same.
QStringList openfiles(maincontroll& mc, const QStringList& paths);

} // namespace morvane
