// The one checked way every file the program writes reaches the disk: a regular file is written
// beside its target and renamed over it only when every write, the flush and the close have
// succeeded, so a failure keeps the old file whole and says why.
#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

namespace morvane {

// Writes the file's contents to out. Returns false when it cannot (reason, when given, says
// why); a failing write to out is caught by savefile whatever the writer returns.
using filewriter = std::function<bool(QIODevice& out, QString* reason)>;

// Writes path through write. A symlink is followed and its target replaced (the link stays); a
// named pipe or a device is written directly, a pipe without a reader and anything else that
// is not a regular file are refused. Returns false, leaving any existing file as it was, on
// any failure; reason then holds a short cause such as "disk full" or "permission denied".
bool savefile(const QString& path, const filewriter& write, QString* reason = nullptr);

// The short cause for an errno value: "disk full", "permission denied", "no such folder",
// "file too large" ..., else the system's own text in lower case.
QString errnoreason(int e);

} // namespace morvane
