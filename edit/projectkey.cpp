// Keys read from project files: the project is opened on an engine of its own and its state
// taken as a key.
#include "edit/projectkey.h"

namespace morvane {

bool projectkeys() {
    return false;
}

bool projectkey(const QString& path, seqkey& k, QString* why) {
    (void)k;
    if (why) *why = QStringLiteral("%1: this build cannot read project files").arg(path);
    return false;
}

} // namespace morvane
