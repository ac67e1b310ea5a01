// The folder last used for each kind of file (pictures, meshes, ...), kept in the program's
// settings, so proposed names land where the user worked last.
#pragma once

#include <QString>

namespace morvane {

// Kinds of file with a folder of their own.
inline constexpr const char* picturefolder = "pictures";
inline constexpr const char* meshfolder = "meshes";

// The folder last used for kind, while it exists; at first the user's picture folder, else the
// home folder. Always absolute.
QString lastfolder(const char* kind);
// Remembers the folder of file (a path) for kind.
void setlastfolder(const char* kind, const QString& file);
// name as an absolute path: a relative name is placed in the folder last used for kind.
QString infolder(const char* kind, const QString& name);

} // namespace morvane
