// Keys read from project files.
#pragma once

#include "edit/sequence.h"

#include <QString>

namespace morvane {

// Reads the project file at path into k (named after the file), as the work it describes
// would open. False with why (naming the file's first fault) when it cannot be read.
bool projectkey(const QString& path, seqkey& k, QString* why);

// Whether this build reads project files at all.
bool projectkeys();

} // namespace morvane
