// The program's settings file, ~/.config/morvane/morvane.ini: the last folders, the recent
// files and the undo history's bounds. Tests move it with QSettings::setPath.
#pragma once

#include <QSettings>

namespace morvane {

struct settingsfile : QSettings {
    settingsfile()
        : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("morvane"),
                    QStringLiteral("morvane")) {}
};

} // namespace morvane
