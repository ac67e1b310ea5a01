// The sequence mode of morvane-render (--project with --tween).
#pragma once

#include <QStringList>

namespace morvane {

// Whether the arguments ask for a sequence of frames rather than one composite.
bool sequencemode(const QStringList& args);

// Renders the frames the arguments ask for; returns the exit status (2 on bad input, after a
// one-line message on standard error).
int rendersequence(const QStringList& args);

} // namespace morvane
