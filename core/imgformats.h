// The picture formats of the platform's image plugins: the suffixes that load, and the filters
// of the file dialog that name them.
#pragma once

#include <QString>
#include <QStringList>

namespace morvane {

// Lower-case suffixes of every format the image readers load ("bmp", "jpg", "tif", ...), sorted.
QStringList readablesuffixes();

// True when the path's extension is one of the readable suffixes (case ignored).
bool isreadablepicture(const QString& path);

// Filters of an open dialog in Qt's syntax, joined by ";;": first "Image file(...)" with every
// readable pattern, then one filter per format family, then "All files (*)".
QString openimagefilter();

// Filters of a save dialog: "Image file(...)" with the patterns that can be saved (.bmp, .jpg,
// .png, and .tif, .tiff, .webp where a writer exists), then one per format.
QString saveimagefilter();

// The formats that load, one family per entry ("BMP (*.bmp)", "JPEG (*.jpeg *.jpg)", ...).
QStringList readablefamilies();

} // namespace morvane
