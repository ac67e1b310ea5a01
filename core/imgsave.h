// Saving pictures as BMP, JPEG or PNG, and TIFF or WebP where the image plugins write them, by
// the lower-cased extension of the path, through savefile: the old file is replaced only by a
// complete new one.
#pragma once

#include <QImage>
#include <QString>

namespace morvane {

enum class savefmt { bmp, jpg, png, tif, webp, none };

// ".bmp", ".jpg" and ".png" (lower-cased), ".tif" and ".tiff", ".webp" when a writer for them is
// installed; anything else is none.
savefmt savefmtof(const QString& path);

// Writes im to path in the format of its extension, JPEG with quality 0..100, WebP lossless.
// Returns false and leaves any existing file untouched when the format is unknown or the file
// cannot be written; err (when given) then says why ("disk full", "permission denied" ...).
bool saveimagefile(const QImage& im, const QString& path, int quality, QString* err = nullptr);

// The extensions savefmtof knows on this system, for messages: ".bmp, .jpg, .png, ..."
QString savableextensions();

} // namespace morvane
