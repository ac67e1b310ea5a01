// Keys read from project files: the project is opened on an engine of its own and its state
// taken as a key.
#include "edit/projectkey.h"

#include "edit/project.h"

#include <QFileInfo>

namespace morvane {

bool projectkeys() {
    return true;
}

bool projectkey(const QString& path, seqkey& k, QString* why) {
    maincore core;
    project pr;
    QString err;
    if (!openproject(core, path, pr, err)) {
        if (why) *why = err;
        return false;
    }
    k = takekey(core, QFileInfo(path).completeBaseName());
    return true;
}

} // namespace morvane
