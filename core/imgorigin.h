// Where a picture read from a file came from: the file with its size, modification time and
// SHA-256 when it was read, and the margins, orientation and margin colour the picture was
// made with, so that the same picture can be made again from the same file.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace morvane {

struct imgorigin {
    QString path;                           // absolute path of the file
    qint64 size = -1;                       // bytes of the file when it was read
    QDateTime mtime;                        // its modification time then
    QByteArray sha256;                      // SHA-256 of its bytes then
    int32_t w0 = 0, w1 = 0, h0 = 0, h1 = 0; // margins: left, right, top, bottom
    int32_t rt = 0;                         // orientation code 0..7
    QColor cl;                              // margin colour
};

// Size, modification time and SHA-256 of the file at path (absolute in the result); none when
// it cannot be read.
std::optional<imgorigin> fileorigin(const QString& path);

// Whether the file of o still holds the bytes o describes: the same size and time, or failing
// that the same SHA-256.
bool fileunchanged(const imgorigin& o);

} // namespace morvane
