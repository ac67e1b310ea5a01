// The editable mesh: a grid of control points with a per-triangle mask, nine per-cell colour
// planes, and the derived least-squares fit and bounding box. Also its .msh text file.
#pragma once

#include "core/types.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace morvane {

// What the reading constructor found: the points the header announces and those the file held.
struct mshread {
    int64_t announced = 0;
    int64_t present = 0;
    bool cutoff() const { return present < announced; }
};

// Whether reading the .msh file at path fits the memory budget: the file itself and, at worst
// (a line per byte), a point and a mask entry for every byte. Why says so when it does not.
bool meshfilefits(const QString& path, QString* why = nullptr);

class mshbs {
  public:
    int32_t wd = 0;   // cell columns
    int32_t ht = 0;   // cell rows
    int32_t type = 0; // odd: has a mask; below 2: has the nine colour planes
    QString name;     // file path; "mesh.msh" for a new mesh
    QString comm;     // one-line comment, the first line of the file

    std::vector<posflt> mps; // (wd+1)*(ht+1) points, row by row; empty when there are no cells
    std::vector<posbyt> msk; // one entry per point (cell flags at its top-left point); empty = none
    mtrxdt avg[2]{};         // [0] fit grid index -> position, [1] its inverse
    posflt avgbox[4]{};      // [0] centre, [1] half size, [2] minimum, [3] maximum corner
    // Colour planes, each (2*ht) rows of (2*wd) floats; empty = none.
    std::array<std::vector<float>, 9> clr;

    // Neutral value of each colour plane.
    static constexpr float neutral[9] = {1, 0, 0, 1, 1, 0, 0, 0, 0};

    mshbs() = default;
    mshbs(int32_t mx, int32_t my, int32_t t);   // new
    mshbs(const mshbs& d, int32_t t);           // copy with type
    mshbs(const mshbs& d) : mshbs(d, d.type) {} // copy
    mshbs(const mshbs& d, int32_t w0, int32_t w1, int32_t h0, int32_t h1, int32_t ch); // resize
    explicit mshbs(const QString& st, mshread* found = nullptr); // from a .msh file
    mshbs& operator=(const mshbs& d);
    mshbs(mshbs&&) noexcept = default;
    mshbs& operator=(mshbs&&) noexcept = default;

    void mshini(float dx, float dy);
    void clrini();
    void average();
    void averagebox();
    // Writes the .msh file at `name`. Returns false, leaving any existing file intact, when
    // the file cannot be written; reason (when given) then says why.
    bool savemsh(QString* reason = nullptr) const;

    bool hascells() const { return !mps.empty(); }
    bool hasmask() const { return !msk.empty(); }
    bool hasplanes() const { return !clr[0].empty(); }
    int32_t npoints() const { return (wd + 1) * (ht + 1); }
    int32_t ptidx(int32_t i, int32_t j) const { return j * (wd + 1) + i; }
    posflt& pt(int32_t i, int32_t j) { return mps[size_t(ptidx(i, j))]; }
    const posflt& pt(int32_t i, int32_t j) const { return mps[size_t(ptidx(i, j))]; }
    // Plane entry (column p, row q) of plane k.
    float& plane(int k, int32_t p, int32_t q) {
        return clr[size_t(k)][size_t(q) * size_t(2 * wd) + size_t(p)];
    }
    float plane(int k, int32_t p, int32_t q) const {
        return clr[size_t(k)][size_t(q) * size_t(2 * wd) + size_t(p)];
    }
};

} // namespace morvane
