// The undo history's bounds as the settings file gives them.
#pragma once

#include <cstddef>

namespace morvane {

struct undobounds {
    size_t steps = 0, bytes = 0;
};

// "undo/steps" (a whole number, 0 keeps no steps) and "undo/memory" (a size as --memory-limit
// reads it: "1G", "512M", a number of bytes) from the settings file; a value that is missing
// or cannot be read keeps the history's default.
undobounds readundobounds();

} // namespace morvane
