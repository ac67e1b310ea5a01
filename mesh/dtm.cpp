// Documents of the slot table, mesh bundles and the mesh drawing colour schemes.
#include "mesh/dtm.h"

#include "core/textfmt.h"

#include <QPainter>
#include <QRect>

#include <utility>

namespace morvane {

// ---------------------------------------------------------------------------------------------
// Mesh bundle

mshp::mshp(int32_t mx, int32_t my, int32_t t) : msh(mx, my, t), sel(msh), mch(msh) {}

mshp::mshp(mshbs m) : msh(std::move(m)), sel(msh), mch(msh) {}

mshp::mshp(const mshp& d) : msh(d.msh), sel(d.sel), mch(msh) {}

mshp::mshp(const mshp& d, int32_t w0, int32_t w1, int32_t h0, int32_t h1, int32_t ch)
    : msh(d.msh, w0, w1, h0, h1, ch), sel(d.sel, w0, w1, h0, h1, 1), mch(msh) {
    refresh(rftriangles | rfcolour);
}

void mshp::refresh(uint32_t parts) {
    if (parts & rffit) {
        msh.average();
        msh.averagebox();
    }
    if (parts & rfselection) sel.checksel();
    if (parts & rftriangles) mch.culmtrx(msh);
    // culmask does nothing for a mesh without a mask (every type but the destination's).
    if (parts & rfmask) mch.culmask(msh);
    // Geometry-only meshes (type 3) carry no colour planes to derive coefficients from.
    if ((parts & rfcolour) && msh.hasplanes()) mch.culclrca(msh);
    if (parts & rfsummary) {
        sel.selaveragebox(msh);
        sel.selaverage(msh);
    }
}

// ---------------------------------------------------------------------------------------------
// Document

namespace {

const QString compositename = QStringLiteral("Composite.png");
const QString newmeshname = QStringLiteral("mesh.msh");

// A working copy of im with its own bitmap and rows (s = 1) or sharing im's bitmap (s = 0).
// A copy that ended without a picture keeps its placeholder code instead of becoming a
// working copy, so that every later test of tmp >= 100 still sees that there is no picture.
std::shared_ptr<imgd> workingcopy(const imgd& im, int32_t s) {
    auto c = std::make_shared<imgd>(im, s, 1);
    if (c->tmp < 100) c->tmp = 3;
    return c;
}

} // namespace

dtm::dtm(std::shared_ptr<imgd> im, int32_t mx, int32_t my, uint8_t t) : type(t) {
    if (!im) im = std::make_shared<imgd>(0, 0, QColor(Qt::black));
    img = std::move(im);
    if (t >= 2) {
        if (img->tmp < 100) mgn = magnfd(0, 0, img->dx, img->dy);
        return;
    }

    imd = workingcopy(*img, 1);
    if (t == 1) {
        imt = workingcopy(*img, 0);
        if (imd->name.isEmpty()) {
            imd->name = compositename;
            imd->safe = compositename;
        }
    }

    msh = std::make_shared<mshp>(mx, my, int32_t(t));
    mshbs& m = msh->msh;
    m.mshini(img->dx, img->dy);
    m.clrini();
    msh->refresh(mshp::rffit | mshp::rftriangles | mshp::rfmask | mshp::rfcolour);
    msh->sel.resetsel();

    if (!img->name.isEmpty() && (m.name.isEmpty() || m.name == newmeshname))
        m.name = getfilenamewithoutextension(img->name) + QStringLiteral(".msh");
    m.comm += QStringLiteral("(") + imd->safe + QStringLiteral(")");
}

void dtm::makeimd() {
    if (!img) return;
    imd = workingcopy(*img, 1);
    if (type == 1) imt = workingcopy(*img, 0);
}

void dtm::makeimd(const imgd& d) {
    if (!img) return;
    imd = std::make_shared<imgd>(d.x, d.y, img->clr);
    if (imd->tmp < 100) imd->tmp = 3;
    imd->name = img->name;
    imd->safe = img->safe;
}

// The canvas is cleared and the picture drawn at its placement with smooth scaling, so that a
// reference shrunk or enlarged for tracing stays pleasant to look at.
void dtm::refmake() {
    if (!imd || !imd->img || imd->img->isNull()) return;
    fillbitmap(*imd->img, imd->clr);
    if (img && img->img && !img->img->isNull() && mgn) {
        const QRect r(roundi(mgn->x), roundi(mgn->y), roundi(mgn->w), roundi(mgn->h));
        if (r.width() > 0 && r.height() > 0) {
            QPainter pt(imd->img.get());
            pt.setRenderHint(QPainter::SmoothPixmapTransform, true);
            pt.drawImage(r, *img->img);
        }
    }
    imd->img2hsv();
}

// ---------------------------------------------------------------------------------------------
// Mesh drawing colours

namespace {

struct scheme {
    QRgb mn1, mn2, rct;
};

constexpr QRgb blue = 0xff0000ff, cyan = 0xff00ffff, magenta = 0xffff00ff, red = 0xffff0000,
               lime = 0xff00ff00, yellow = 0xffffff00, white = 0xffffffff, black = 0xff000000;

constexpr int32_t nschemes = 30;

constexpr scheme schemes[nschemes] = {
    {blue, cyan, magenta},   {lime, yellow, cyan},    {red, magenta, yellow},
    {blue, magenta, cyan},   {lime, cyan, yellow},    {red, yellow, magenta},
    {blue, cyan, white},     {lime, yellow, white},   {red, magenta, white},
    {blue, magenta, white},  {lime, cyan, white},     {red, yellow, white},
    {blue, cyan, black},     {yellow, lime, black},   {magenta, red, black},
    {magenta, blue, black},  {cyan, lime, black},     {yellow, red, black},
    {blue, cyan, red},       {lime, red, blue},       {red, blue, lime},
    {yellow, magenta, lime}, {magenta, cyan, yellow}, {cyan, yellow, magenta},
    {lime, blue, red},       {red, lime, blue},       {blue, red, lime},
    {magenta, yellow, cyan}, {cyan, magenta, yellow}, {yellow, lime, magenta},
};

} // namespace

mshclr::mshclr(int32_t n) : num(n) {
    mshclrset();
}

void mshclr::mshclrset() {
    if (num < 0 || num >= nschemes) return;
    const scheme& s = schemes[num];
    mn1 = QColor::fromRgb(s.mn1);
    mn2 = QColor::fromRgb(s.mn2);
    rct = QColor::fromRgb(s.rct);
}

void mshclr::mshclrinc() {
    num = (num >= 0 && num < nschemes - 1) ? num + 1 : 0;
    mshclrset();
}

} // namespace morvane
