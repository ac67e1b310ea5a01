// The memory budget for pictures and meshes: what a new document may take, worked out from a
// file's header before anything is allocated, against a limit fixed at start.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace morvane {

// The environment variable that sets the desktop program's limit, with the syntax of
// parsememsize.
inline constexpr const char* memorylimitenv = "MORVANE_MEMORY_LIMIT";

// Fixes the budget unless it is fixed already: the limit of memorylimitenv when it is set and
// valid (false when it is set but invalid), else 80 % of the memory the system has available
// now. What the program holds at this moment is not counted against it.
bool initmemorybudget();
// Replaces the limit (bytes; 0 or less: no limit beyond what the system has).
void setmemorylimit(int64_t bytes);
// The limit in bytes, and whether it was given explicitly.
int64_t memorylimit();
bool memorylimitgiven();
// Bytes still free for new documents: the limit less what the program has grown by since the
// budget was fixed.
int64_t memoryfree();

// True when need more bytes fit the budget; otherwise reason (when given) says, for example,
// "needs 21.7 GB, more than the 11.5 GB this machine has free". A negative need (an overflow
// upstream) never fits.
bool memoryfits(int64_t need, QString* reason = nullptr);

// need + a*b*c with overflow saturating at INT64_MAX; negative factors count as 0.
int64_t memoryneed(int64_t a, int64_t b, int64_t c = 1, int64_t need = 0);

// Reads a size: a whole number of bytes, optionally followed by K, M, G or T (powers of 1024,
// case ignored, an optional trailing B or iB): "500M", "2G", "1.5G", "1048576".
bool parsememsize(QStringView s, int64_t& bytes);
// "12.3 GB", "640 KB", "17 bytes" (powers of 1024).
QString bytestext(int64_t bytes);

} // namespace morvane
