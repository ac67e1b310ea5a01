// The last folder per kind of file, in QSettings under "lastfolder/<kind>".
#include "ui/lastfolder.h"

#include "ui/settingsfile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace morvane {

namespace {

QString key(const char* kind) {
    return QStringLiteral("lastfolder/") + QString::fromLatin1(kind);
}

} // namespace

QString lastfolder(const char* kind) {
    // The stored folder is checked afresh on each call, since it may have been removed meanwhile.
    // A missing one is passed over without touching the setting, so it counts again once the
    // folder is back.
    settingsfile s;
    const QString d = s.value(key(kind)).toString();
    if (!d.isEmpty() && QFileInfo(d).isDir()) return QDir(d).absolutePath();
    const QString pics = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pics.isEmpty() && QFileInfo(pics).isDir()) return QDir(pics).absolutePath();
    return QDir::homePath();
}

void setlastfolder(const char* kind, const QString& file) {
    if (file.isEmpty()) return;
    const QString d = QFileInfo(file).absolutePath();
    // A path in a folder that does not exist leaves the earlier entry in place.
    if (!QFileInfo(d).isDir()) return;
    settingsfile s;
    s.setValue(key(kind), d);
}

QString infolder(const char* kind, const QString& name) {
    // An empty name stays empty; joined to the folder it would name the folder itself.
    if (name.isEmpty() || QFileInfo(name).isAbsolute()) return name;
    return QDir(lastfolder(kind)).absoluteFilePath(name);
}

} // namespace morvane
