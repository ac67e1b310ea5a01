// Keys read from project files: the project is opened on an engine of its own and its state
// taken as a key.
#include "edit/projectkey.h"

namespace morvane {

bool projectkeys() {
    return false;
}

bool projectkey(const QString& path, seqkey& k, QString* why) {
    (void)path;
    (void)k;
    if (why) *why = QStringLiteral("this build cannot read project files");
    return false;
}

} // namespace morvane
