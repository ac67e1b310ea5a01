// A piece of work with every kind of content a project holds: the start-up documents, a source
// read from a picture file with margins, a turn and a margin colour, colour planes and a mask
// away from neutral, a selection, two references (one a temporary picture, one sharing the
// file source's picture) with placements, a reference as background and changed settings.
#pragma once

#include "core/imgd.h"
#include "core/imgorigin.h"
#include "mesh/dtm.h"
#include "render/maincore.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <cmath>
#include <memory>

namespace morvane::projectdocs {

// A picture file of w x h with a pattern that every pixel tells apart.
inline QString writepicture(const QString& path, int w, int h, int seed = 0) {
    QImage q(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            q.setPixel(x, y,
                       qRgb((x * 7 + seed * 31) % 256, (y * 5 + x) % 256, (x * y + seed) % 256));
    QDir().mkpath(QFileInfo(path).path());
    q.save(path);
    return path;
}

// The picture the file dialog makes from a file with margins, orientation and margin colour.
inline std::shared_ptr<imgd> filepicture(const QString& path, int w0, int w1, int h0, int h1,
                                         int rt, const QColor& cl) {
    auto bm = loadbitmap(path);
    imgd shell(bm->width(), bm->height(), path, cl);
    shell.attach(bm);
    auto im = std::make_shared<imgd>(shell, w0, w1, h0, h1, rt, cl);
    im->origin = fileorigin(path);
    im->origin->w0 = w0, im->origin->w1 = w1, im->origin->h0 = h0, im->origin->h1 = h1;
    im->origin->rt = rt;
    im->origin->cl = cl;
    return im;
}

// Planes, points and selection away from their start values, the same way for any seed.
inline void rework(dtm& d, int seed) {
    mshbs& m = d.msh->msh;
    for (int k = 0; k < 9; ++k)
        for (size_t i = 0; i < m.clr[size_t(k)].size(); ++i)
            m.clr[size_t(k)][i] +=
                0.05f * float(int((i * 13 + size_t(k) * 7 + size_t(seed)) % 9) - 4);
    for (size_t i = 0; i < m.clr[1].size(); ++i) m.clr[1][i] = float((i + size_t(seed)) % 4);
    for (size_t i = 0; i < m.mps.size(); i += 5) m.mps[i].x += 1.25f + float(seed);
    m.average();
    m.averagebox();
    d.msh->sel.resetsel();
    for (size_t i = 0; i < d.msh->sel.pt.size(); i += 3) d.msh->sel.pt[i] = 1;
    d.msh->sel.checksel();
    d.msh->mch.culmtrx(m);
    if (d.type == 1) d.msh->mch.culmask(m);
    d.msh->mch.culclrca(m);
}

// Fills core with the work; pictures go into folder dir.
inline void build(maincore& core, const QString& dir) {
    core.makestartdocs();
    const int wd = core.dt[1][0]->msh->msh.wd, ht = core.dt[1][0]->msh->msh.ht;

    // Source 1 from a picture file, turned and with margins.
    const QString file = writepicture(dir + QStringLiteral("/pics/photo.png"), 200, 150, 3);
    auto s = std::make_shared<dtm>();
    s->type = 0;
    s->img = filepicture(file, 4, 6, 2, 8, 5, QColor(10, 200, 30));
    s->makeimd();
    s->msh = std::make_shared<mshp>(wd, ht, 0);
    s->msh->msh.mshini(s->img->dx, s->img->dy);
    s->msh->msh.clrini();
    s->msh->msh.name = QStringLiteral("photo.msh");
    s->msh->msh.comm = QStringLiteral("(photo.png)");
    s->imgname = QStringLiteral("[src1/org]") + s->img->safe;
    s->imdname = QStringLiteral("[src1/clr]") + s->imd->safe;
    core.dt[0][1] = s;
    ++core.imgprsnm;
    rework(*s, 1);
    rework(*core.dt[0][0], 2);

    // The destination: a mask over some cells, changed planes.
    dtm& dst = *core.dt[1][0];
    for (size_t i = 0; i < dst.msh->msh.msk.size(); i += 7)
        dst.msh->msh.msk[i] = {15, uint8_t(i % 2 ? 15 : 0)};
    rework(dst, 3);

    // References: a temporary picture, and the file source's picture shared.
    const auto addref = [&](int p, std::shared_ptr<imgd> im, magnfd mg) {
        auto r = std::make_shared<dtm>();
        r->type = 2;
        r->img = std::move(im);
        r->mgn = mg;
        r->makeimd(*dst.imd);
        r->refmake();
        r->msh = dst.msh;
        r->imdname = QStringLiteral("[ref%1]").arg(p) + r->imd->safe;
        core.dt[1][size_t(p)] = r;
        ++core.dstprsnm;
    };
    auto tmp = std::make_shared<imgd>(50, 40, QColor(200, 40, 10));
    addref(1, tmp, magnfd(10.5f, 20.4f, 300, 250));
    addref(3, s->img, magnfd(-5, 7, 120.25f, 99));
    core.dstimgnm = 1;

    core.mskwd = 4;
    core.antialiasch = 1;
    core.thindiffusionch = 0;
    for (auto& d : core.dt[0])
        if (d) core.transfrmca(*d);
    core.transfrma();
}

} // namespace morvane::projectdocs
