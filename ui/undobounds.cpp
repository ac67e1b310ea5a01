// The undo history's bounds from the settings file.
#include "ui/undobounds.h"

#include "core/membudget.h"
#include "edit/history.h"
#include "ui/settingsfile.h"

#include <cstdint>

namespace morvane {

// Starts from the history's defaults and replaces each bound on its own, so a bad step count does
// not discard a good memory size.
undobounds readundobounds() {
    undobounds b{history::defaultsteps, history::defaultbytes};
    settingsfile s;
    bool ok = false;
    const qlonglong steps =
        s.value(QStringLiteral("undo/steps")).toString().trimmed().toLongLong(&ok);
    // Empty text leaves ok false and the default stands; "0" passes, "-1" does not.
    if (ok && steps >= 0) b.steps = size_t(steps);
    int64_t bytes = 0;
    if (parsememsize(s.value(QStringLiteral("undo/memory")).toString().trimmed(), bytes) &&
        bytes >= 0)
        b.bytes = size_t(bytes);
    return b;
}

} // namespace morvane
