// File identity of pictures read from files.
#include "core/imgorigin.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace morvane {

// Reads the whole file for the hash, then takes size and time; any failure to open or read gives
// no origin. fileunchanged compares size and time first and hashes again only when the times
// differ.
std::optional<imgorigin> fileorigin(const QString& path) {
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f)) return std::nullopt;
    const QFileInfo fi(path);
    imgorigin o;
    o.path = fi.absoluteFilePath();
    o.size = fi.size();
    o.mtime = fi.lastModified();
    o.sha256 = h.result();
    return o;
}

bool fileunchanged(const imgorigin& o) {
    const QFileInfo fi(o.path);
    if (!fi.isFile() || fi.size() != o.size) return false;
    if (fi.lastModified() == o.mtime) return true;
    // A file touched or rewritten with identical bytes still counts as unchanged; an unreadable
    // one gives nothing and so false.
    const std::optional<imgorigin> now = fileorigin(o.path);
    return now && now->size == o.size && now->sha256 == o.sha256;
}

} // namespace morvane
