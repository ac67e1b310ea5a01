// Saving pictures as BMP, JPEG or PNG by the lower-cased extension of the path, through
// savefile: the old file is replaced only by a complete new one.
#pragma once

#include <QImage>
#include <QString>

namespace morvane {

enum class savefmt { bmp, jpg, png, none };

// ".bmp", ".jpg" and ".png" (lower-cased); anything else is none.
savefmt savefmtof(const QString& path);

// Writes im to path in the format of its extension, JPEG with quality 0..100. Returns false and
// leaves any existing file untouched when the format is unknown or the file cannot be written;
// err (when given) then says why ("disk full", "permission denied" ...).
bool saveimagefile(const QImage& im, const QString& path, int quality, QString* err = nullptr);

} // namespace morvane
