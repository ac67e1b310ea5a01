// Fuzzes the .msh reader: any bytes must give a sound mesh, and a mesh that has cells must
// save and read back to the same grid.
#include "mesh/mshbs.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// A private folder for the input file and the saved copy.
const QString& scratchdir() {
    static const QString dir = [] {
        char tmpl[] = "/tmp/mshfile_fuzz.XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d) std::abort();
        return QString::fromLocal8Bit(d);
    }();
    return dir;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void checksound(const morvane::mshbs& m) {
    check(m.type == 3, "type 3");
    for (const auto& plane : m.clr) check(plane.empty(), "no colour planes");
    if (m.hascells()) {
        check(m.wd > 0 && m.ht > 0, "positive counts");
        const size_t n = (size_t(m.wd) + 1) * (size_t(m.ht) + 1);
        check(m.mps.size() == n, "point count");
        check(m.msk.size() == n, "mask count");
    } else {
        check(m.msk.empty(), "no mask without points");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile f(scratchdir() + "/in.msh");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const morvane::mshbs m(scratchdir() + "/in.msh");
    checksound(m);
    if (!m.hascells()) return 0;

    morvane::mshbs w = m;
    w.name = scratchdir() + "/out.msh";
    check(w.savemsh(), "save");
    const morvane::mshbs r(w.name);
    checksound(r);
    check(r.wd == m.wd && r.ht == m.ht, "same counts after a round trip");
    check(r.msk.size() == m.msk.size(), "same mask size after a round trip");
    for (size_t k = 0; k < m.msk.size(); ++k) {
        // Flags 0..15 survive; others are folded by the code range of the file.
        if (m.msk[k].x < 16 && m.msk[k].y < 16) check(r.msk[k] == m.msk[k], "same mask");
    }
    return 0;
}
