// Writing the frames of a sequence as numbered picture files: the name pattern, and the export
// that renders frame after frame while every core encodes the frames already rendered.
#pragma once

#include "edit/sequence.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace morvane {

// A name pattern holds exactly one number field, %d, %Nd or %0Nd (N up to 9: at least N
// digits, with leading zeros for %0Nd), and ends in .png, .jpg or .bmp; %% stands for a percent
// sign. Returns why a pattern is unusable, or empty.
QString patternfault(const QString& pattern);

// The file name of frame f; the pattern must be usable.
QString framename(const QString& pattern, int32_t f);

// How an export ended.
struct exportresult {
    int32_t first = 0, last = -1; // the frames asked for
    int32_t written = 0;          // files written whole
    int32_t upto = -1;            // every frame from first to upto is written
    bool cancelled = false;
    int32_t failed = -1; // the first frame that could not be written, or -1
    QString error;       // why it could not be written

    bool ok() const { return !cancelled && failed < 0 && written == last - first + 1; }
    // One line for the user: how far the export got and why it stopped.
    QString summary() const;
};

// Writes frames first..last of the checked sequence s through the checked save routine, named
// by pattern, JPEG with the given quality. workers threads (0: one per core) each take the next
// frame, render it on one of a few engines of the export's own (as many as fit a working
// budget) and write it, so rendering and encoding overlap on every core. progress(written,
// total) is called on the calling thread as files are finished and cancels the export when it
// returns false. Cancelling or a failed write stops the taking of new frames; frames being
// written are finished, so every file on disk is whole.
exportresult exportframes(const sequence& s, const QString& pattern, int32_t first, int32_t last,
                          const std::function<bool(int32_t, int32_t)>& progress,
                          int32_t workers = 0, int quality = 80);

// The same pipeline over frames given as pictures (frame i of the list is numbered first + i):
// what exporting costs without the rendering.
exportresult writeframes(const std::vector<QImage>& frames, const QString& pattern, int32_t first,
                         int32_t encoders = 0, int quality = 80);

} // namespace morvane
