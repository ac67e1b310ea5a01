// Every kind of edit through the edit session, without windows: after an undo every picture
// and the model are bit for bit what they were before the edit, after a redo what they were
// after it.
#include "edit/editor.h"

#include "operations/catalogue.h"
#include "operations/gridops.h"
#include "operations/maskops.h"
#include "operations/stepfields.h"
#include "operations/transform.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvane {
namespace {

// A picture with a bitmap and rows of a scrambled pattern, named like a file.
std::shared_ptr<imgd> photo(int32_t w, int32_t h, uint32_t seed, const QString& name) {
    auto im = std::make_shared<imgd>(w, h, QColor(0, 0, 0));
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(im->img->scanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ seed;
            row[x] = 0xff000000u | (((v >> 3) & 0xff) << 16) | (uint32_t(x * 255 / w) << 8) |
                     uint32_t(y * 255 / h);
        }
    }
    im->img2hsv();
    im->tmp = 0;
    im->name = name;
    im->safe = name;
    return im;
}

std::shared_ptr<dtm> newdoc(uint8_t type, std::shared_ptr<imgd> im) {
    auto d = std::make_shared<dtm>();
    d->type = type;
    if (type == 2) d->mgn = magnfd(20, 10, im->dx, im->dy);
    d->img = std::move(im);
    return d;
}

std::vector<uint8_t> bytesof(const imgd* im) {
    std::vector<uint8_t> v;
    if (!im) return v;
    for (int32_t y = 0; y < im->y && size_t(y) < im->hsvptr.size(); ++y) {
        const auto* r = reinterpret_cast<const uint8_t*>(im->hsvptr[size_t(y)]);
        v.insert(v.end(), r, r + size_t(im->x) * sizeof(hsvclr));
    }
    if (im->img && !im->img->isNull())
        for (int32_t y = 0; y < im->img->height(); ++y) {
            const uchar* r = im->img->constScanLine(y);
            v.insert(v.end(), r, r + size_t(im->img->width()) * 4);
        }
    return v;
}

// Everything an undo must give back: every picture of every slot, the meshes, the selection
// flags, the placements, the counters and settings.
struct world {
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<std::vector<float>> meshes;
    std::vector<std::vector<uint8_t>> selections;
    // Every bundle's triangle records: maps, boxes, rays, polynomials and the statistics.
    std::vector<std::vector<uint8_t>> records;
    std::vector<float> other;
    std::vector<const void*> docs;
    bool operator==(const world&) const = default;
};

// Which parts of two worlds differ, for the failure message.
std::string differences(const world& a, const world& b) {
    std::ostringstream r;
    const auto part = [&r](const char* n, const auto& x, const auto& y) {
        if (x.size() != y.size()) {
            r << n << " count; ";
            return;
        }
        for (size_t k = 0; k < x.size(); ++k)
            if (!(x[k] == y[k])) {
                r << n << ' ' << k;
                if constexpr (std::is_same_v<std::decay_t<decltype(x[k])>, std::vector<uint8_t>>) {
                    size_t i = 0;
                    while (i < std::min(x[k].size(), y[k].size()) && x[k][i] == y[k][i]) ++i;
                    r << " (size " << x[k].size() << "/" << y[k].size() << ", first at " << i
                      << ")";
                }
                r << "; ";
            }
    };
    part("picture", a.pictures, b.pictures);
    part("mesh", a.meshes, b.meshes);
    part("selection", a.selections, b.selections);
    part("triangle records", a.records, b.records);
    if (a.other != b.other) {
        r << "placements, counters or settings:";
        for (size_t k = 0; k < std::min(a.other.size(), b.other.size()); ++k)
            r << ' ' << a.other[k] << '/' << b.other[k];
        r << "; ";
    }
    if (a.docs != b.docs) r << "documents; ";
    return r.str();
}

world lookat(const editor& ed) {
    world w;
    for (const auto& row : ed.dt)
        for (const auto& d : row) {
            w.docs.push_back(d.get());
            if (!d) continue;
            w.pictures.push_back(bytesof(d->img.get()));
            w.pictures.push_back(bytesof(d->imd.get()));
            w.pictures.push_back(bytesof(d->imt.get()));
            if (d->mgn) w.other.insert(w.other.end(), {d->mgn->x, d->mgn->y, d->mgn->w, d->mgn->h});
            if (!d->msh) continue;
            const mshbs& m = d->msh->msh;
            std::vector<float> v{float(m.wd), float(m.ht)};
            for (posflt p : m.mps) v.insert(v.end(), {p.x, p.y});
            for (posbyt b : m.msk) v.insert(v.end(), {float(b.x), float(b.y)});
            for (const auto& c : m.clr) v.insert(v.end(), c.begin(), c.end());
            w.meshes.push_back(std::move(v));
            w.selections.push_back(d->msh->sel.pt);
            w.selections.push_back(d->msh->sel.rd);
            const mshch& c = d->msh->mch;
            std::vector<uint8_t> r;
            const auto add = [&r](const auto& v) {
                const auto* b = reinterpret_cast<const uint8_t*>(v.data());
                r.insert(r.end(), b, b + v.size() * sizeof(v[0]));
            };
            add(c.mshset);
            add(c.mshmsk);
            add(c.mshseu);
            add(c.clrc);
            w.records.push_back(std::move(r));
        }
    w.other.insert(w.other.end(),
                   {float(ed.core.imgprsnm), float(ed.core.dstprsnm), float(ed.core.dstimgnm),
                    ed.core.mskwd, float(ed.core.antialiasch), float(ed.core.thindiffusionch)});
    return w;
}

// Selects the points of the cells [i0, i1) x [j0, j1) of a bundle (no step: a selection).
void selectcells(mshp& b, int32_t i0, int32_t i1, int32_t j0, int32_t j1) {
    for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i) b.sel.pt[size_t(b.sel.ptidx(i, j))] = 100;
    b.refresh(mshp::rfselection | mshp::rfsummary);
}

opparams params(int32_t vclck, std::initializer_list<float> p) {
    opparams prm;
    size_t k = 0;
    for (float v : p) prm.p[k++] = v;
    prm.vclck = vclck;
    return prm;
}

// The start-up documents, a second source and a reference, a selection in the first source
// and in the destination, and no steps yet. Drawn: the start-up documents come through the
// session, which then knows its pictures as drawn whole.
void startsession(editor& ed, bool drawn = false) {
    if (drawn)
        ed.startdocs();
    else
        ed.core.makestartdocs();
    ASSERT_GE(ed.addsource(newdoc(0, photo(320, 240, 7, QStringLiteral("b.png"))), -1), 0);
    ASSERT_GE(ed.addreference(newdoc(2, photo(200, 150, 9, QStringLiteral("r.png"))), -1), 0);
    ed.hist.clear();
    selectcells(*ed.dt[0][0]->msh, 4, 9, 5, 8);
    selectcells(*ed.dt[1][0]->msh, 6, 10, 6, 9);
}

class session : public ::testing::Test {
  protected:
    void SetUp() override { startsession(ed); }
    dtm& src(int32_t p) { return *ed.dt[0][size_t(p)]; }
    dtm& dst() { return *ed.dt[1][0]; }
    std::vector<uint8_t> dragged(const dtm& d, int32_t i, int32_t j) {
        std::vector<uint8_t> w(d.msh->msh.mps.size(), 0);
        w[size_t(d.msh->msh.ptidx(i, j))] = 1;
        return w;
    }
    editor ed;
};

struct editcase {
    const char* name;
    const char* stepname;
    std::function<void(editor&)> edit;
    // What the case needs before the edit, if anything (no step).
    std::function<void(editor&)> prepare = {};
};

// A colour constant on the first source's selection to start from, taken as no step.
void colourfirst(editor& ed) {
    ed.colourset(QStringLiteral("x"), *ed.dt[0][0], 0, 0, 3, 3, params(0, {30, 0, 0, 0, 0, 0}), -1);
    ed.hist.clear();
}

// A pending operation of types 0..2 as the panel opens it: working copies of the document.
struct working {
    mshbs msh;
    seld sel;
    working(const editor& ed, const dtm& d)
        : msh(maskworkcopy(d.msh->msh, ed.dt[1][0]->msh->msh)), sel(d.msh->sel) {}
};

const posbyt* dstmask(const editor& ed, const dtm& d) {
    const mshbs& m = ed.dt[1][0]->msh->msh;
    return m.hasmask() && m.msk.size() == d.msh->msh.mps.size() ? m.msk.data() : nullptr;
}

// Every picture drawn whole through the session (F5 on each source), so that the next edit
// finds pictures a full render made.
void drawnwhole(editor& ed) {
    for (const auto& d : ed.dt[0])
        if (d) ed.redraw(d.get(), 0);
}

// A drag of a destination point, taken as no step: the pictures are left by a drag render.
void dragfirst(editor& ed) {
    dtm& d = *ed.dt[1][0];
    std::vector<uint8_t> w(d.msh->msh.mps.size(), 0);
    w[size_t(d.msh->msh.ptidx(9, 8))] = 1;
    ed.movepoints(d, 1, 0, {4, 3}, w, posint{9, 8}, -1);
    ed.hist.clear();
}

void selectall(mshp& b) {
    std::fill(b.sel.pt.begin(), b.sel.pt.end(), uint8_t(100));
    b.refresh(mshp::rfselection | mshp::rfsummary);
}

// "Move-Size" of the whole destination mesh.
void movewhole(editor& ed) {
    dtm& d = *ed.dt[1][0];
    mshbs wm(d.msh->msh, 3);
    seld ws(d.msh->sel);
    for (posflt& p : wm.mps) p += posflt{6, -5};
    ed.transform(QStringLiteral("Move-Size"), d, 1, 0, wm, ws, -1);
}

// "Insert Mesh" over every mesh of the table, applied from the destination.
void insertmesh(editor& ed) {
    dtm& d = *ed.dt[1][0];
    working k(ed, d);
    const opparams prm = params(0, {1, 2, 0, 0, 0, 0});
    transfmsheachmk(gridvariant::insert, k.msh, k.sel, d, dstmask(ed, d), d.msh->sel, prm);
    ed.gridedit(QStringLiteral("Insert Mesh"), gridvariant::insert, d, 1, 0, k.msh, prm, -1);
}

const editcase cases[] = {
    {"DragSourcePoint", "Move point",
     [](editor& ed) {
         dtm& d = *ed.dt[0][0];
         std::vector<uint8_t> w(d.msh->msh.mps.size(), 0);
         w[size_t(d.msh->msh.ptidx(6, 6))] = 1;
         ed.movepoints(d, 0, 0, {7.5f, -4.25f}, w, posint{6, 6}, -1);
     }},
    {"DragSecondSourcePoint", "Move point",
     [](editor& ed) {
         dtm& d = *ed.dt[0][1];
         std::vector<uint8_t> w(d.msh->msh.mps.size(), 0);
         w[size_t(d.msh->msh.ptidx(12, 3))] = 1;
         ed.movepoints(d, 0, 1, {-5, 6.5f}, w, posint{12, 3}, -1);
     }},
    {"DragDestinationPoint", "Move point",
     [](editor& ed) {
         dtm& d = *ed.dt[1][0];
         std::vector<uint8_t> w(d.msh->msh.mps.size(), 0);
         w[size_t(d.msh->msh.ptidx(8, 7))] = 1;
         ed.movepoints(d, 1, 0, {-6, 9}, w, posint{8, 7}, -1);
     }},
    {"DragCornerPoint", "Move point",
     [](editor& ed) {
         dtm& d = *ed.dt[1][0];
         std::vector<uint8_t> w(d.msh->msh.mps.size(), 0);
         w[0] = 1;
         ed.movepoints(d, 1, 0, {-12, -7}, w, posint{0, 0}, -1);
     }},
    {"MoveSourceSelection", "Move points",
     [](editor& ed) {
         dtm& d = *ed.dt[0][0];
         std::vector<uint8_t> w(d.msh->sel.pt.begin(), d.msh->sel.pt.end());
         ed.movepoints(d, 0, 0, {11, 5}, w, std::nullopt, -1);
     }},
    {"MoveDestinationSelection", "Move points",
     [](editor& ed) {
         dtm& d = *ed.dt[1][0];
         std::vector<uint8_t> w(d.msh->sel.pt.begin(), d.msh->sel.pt.end());
         ed.movepoints(d, 1, 0, {-9, 3}, w, std::nullopt, -1);
     }},
    {"ScaleRotateSource", "Scale-Rotate",
     [](editor& ed) {
         dtm& d = *ed.dt[0][0];
         working k(ed, d);
         transformpoints(xformvariant::scalerotate, d.msh->msh, d.msh->sel, k.sel,
                         params(5, {0, 0, 1.2f, 1.1f, 0, 15}), 7, k.msh);
         ed.transform(QStringLiteral("Scale-Rotate"), d, 0, 0, k.msh, k.sel, -1);
     }},
    {"MoveSizeDestination", "Move-Size",
     [](editor& ed) {
         dtm& d = *ed.dt[1][0];
         working k(ed, d);
         transformpoints(xformvariant::movesize, d.msh->msh, d.msh->sel, k.sel,
                         params(0, {14, -8, 0, 0, 0, 0}), 7, k.msh);
         ed.transform(QStringLiteral("Move-Size"), d, 1, 0, k.msh, k.sel, -1);
     }},
    {"InsertMeshOverAllMeshes", "Insert Mesh",
     [](editor& ed) {
         insertmesh(ed);
         ASSERT_NE(ed.dt[0][1]->msh->msh.wd, 20);
     }},
    {"AddDelMeshOverAllMeshes", "Add-Del Mesh",
     [](editor& ed) {
         dtm& d = *ed.dt[0][0];
         working k(ed, d);
         const opparams prm = params(0, {0, 2, 0, -3, 0, 0});
         transfmsheachmk(gridvariant::adddel, k.msh, k.sel, d, dstmask(ed, d), d.msh->sel, prm);
         ed.gridedit(QStringLiteral("Add-Del Mesh"), gridvariant::adddel, d, 0, 0, k.msh, prm, -1);
     }},
    {"MaskOnFromDestination", "Mask-on",
     [](editor& ed) {
         dtm& d = *ed.dt[1][0];
         working k(ed, d);
         maskpreview(maskon, k.sel, dstmask(ed, d), k.msh);
         ed.maskedit(QStringLiteral("Mask-on"), d, 1, 0, k.msh, -1);
     }},
    {"ColourConstantOnSource", "Brightness",
     [](editor& ed) {
         ed.colourset(QStringLiteral("Brightness"), *ed.dt[0][0], 0, 0, 3, 3,
                      params(0, {40, 0.5f, 0.5f, 0, 0, 0}), -1);
     }},
    {"ColourPadStepOnSource", "Colour step",
     [](editor& ed) {
         dtm& d = *ed.dt[0][0];
         stepfield f;
         ASSERT_TRUE(padstep(10, 10, 5, 0, 0, d.msh->sel, d.msh->msh, f));
         ed.colourstep(QStringLiteral("Colour step"), d, 0, 0, 5, 0, &f, -1);
     }},
    {"ColourRampOnDestination", "Colour ramp",
     [](editor& ed) {
         dtm& d = *ed.dt[1][0];
         stepfield f;
         const posflt c = d.msh->sel.savgbox[0];
         ASSERT_TRUE(rampstep({c.x + 30, c.y + 10}, 5, 0, d.msh->sel, d.msh->msh, f));
         ed.colourstep(QStringLiteral("Colour ramp"), d, 1, 0, 5, 0, &f, -1);
     }},
    {"JoinCornersOnSource", "Join corners",
     [](editor& ed) {
         ed.colourjoin(QStringLiteral("Join corners"), *ed.dt[0][0], 0, 0, 3, 0, -1);
     },
     [](editor& ed) {
         // Corners of neighbouring cells that disagree at the selected points.
         mshp& b = *ed.dt[0][0]->msh;
         for (int32_t j = 10; j < 16; ++j)
             for (int32_t i = 8; i < 18; i += 2) b.msh.plane(3, i, j) += 0.25f * float(i - j);
         b.refresh(mshp::rfcolour);
     }},
    {"InitColourOnSource", "Init colour",
     [](editor& ed) {
         mshbs backup;
         ed.colourreset(QStringLiteral("Init colour"), *ed.dt[0][0], 0, 0, backup, true, -1);
     },
     colourfirst},
    {"PlaceReference", "Place reference",
     [](editor& ed) { ed.placereference(1, magnfd(-15, 40, 260, 190), -1); }},
    {"ReferenceAsBackground", "Background", [](editor& ed) { ed.background(1, -1); }},
    {"SoftenEdge", "Soften edge", [](editor& ed) { ed.maskwidth(6, -1); }},
    {"AntiAlias", "Anti-alias", [](editor& ed) { ed.antialset(1, -1); }},
    {"ThinDiffusion", "Thin diffusion", [](editor& ed) { ed.thindifset(0, -1); }},
    {"AddSource", "Add source",
     [](editor& ed) {
         ASSERT_EQ(ed.addsource(newdoc(0, photo(180, 120, 3, QStringLiteral("c.png"))), -1), 2);
     }},
    {"AddReference", "Add reference",
     [](editor& ed) {
         ASSERT_EQ(ed.addreference(newdoc(2, photo(90, 60, 5, QStringLiteral("s.png"))), -1), 2);
     }},
    {"ReplaceSourcePicture", "Replace picture",
     [](editor& ed) {
         dtm& d = *ed.dt[0][1];
         ed.begin(QStringLiteral("Replace picture"));
         d.img = photo(300, 200, 11, QStringLiteral("d.png"));
         ed.replacedpicture(d, 0, 1, -1);
         ed.commit();
     }},
    {"ReplaceBackground", "Replace picture",
     [](editor& ed) {
         dtm& d = *ed.dt[1][0];
         ed.begin(QStringLiteral("Replace picture"));
         d.img = photo(500, 400, 13, QStringLiteral("e.png"));
         ed.replacedpicture(d, 1, 0, -1);
         ed.commit();
     }},
    {"DeleteSource", "Delete picture", [](editor& ed) { ASSERT_TRUE(ed.deletepicture(0, 1, -1)); }},
    {"DeleteShownReference", "Delete picture",
     [](editor& ed) { ASSERT_TRUE(ed.deletepicture(1, 1, -1)); },
     [](editor& ed) {
         ed.background(1, -1);
         ed.hist.clear();
     }},
    {"ReplacePictureAsOneCall", "Replace picture",
     [](editor& ed) {
         ed.replacepicture(*ed.dt[0][1], 0, 1, photo(260, 180, 17, QStringLiteral("f.png")), -1);
     }},
    {"ReplaceFirstSourceWithAFreshMesh", "Replace picture",
     [](editor& ed) {
         ed.replacepicture(*ed.dt[0][0], 0, 0, photo(400, 300, 19, QStringLiteral("g.png")), -1,
                           true);
         ASSERT_EQ(ed.dt[0][0]->msh->msh.name, QStringLiteral("g.msh"));
     }},
    {"ReplaceReferencePicture", "Replace picture",
     [](editor& ed) {
         ed.replacepicture(*ed.dt[1][1], 1, 1, photo(70, 40, 23, QStringLiteral("h.png")), -1);
         ASSERT_EQ(*ed.dt[1][1]->mgn, magnfd(0, 0, 70, 40));
     }},
    {"ReferenceDraggedAndPlaced", "Place reference",
     [](editor& ed) {
         const magnfd m = *ed.dt[1][1]->mgn;
         ed.previewreference(1, m + posflt{5, 3});
         ed.previewreference(1, m + posflt{12, -7});
         ASSERT_FALSE(ed.canundo());
         ed.placereference(1, m + posflt{12, -7}, -1);
     }},
    {"LoadMeshFileWithMargins", "Load mesh",
     [](editor& ed) {
         // Two columns more on the left, one row less at the bottom, the file's points.
         dtm& d = *ed.dt[0][0];
         meshload m;
         m.lf = 2;
         m.dw = -1;
         m.mesh = mshbs(d.msh->msh, 2, 0, 0, -1, 1);
         for (posflt& p : m.mesh.mps) p = {p.x * 0.95f + 6, p.y * 1.02f - 3};
         m.mesh.name = QStringLiteral("file.msh");
         ed.loadmesh(d, m, -1);
         ASSERT_EQ(ed.dt[1][0]->msh->msh.wd, 22);
         ASSERT_EQ(ed.dt[1][1]->msh, ed.dt[1][0]->msh);
     }},
    // The same edits where the pictures before came from other renders than the usual start.
    {"DragAfterADragRender", "Move point",
     [](editor& ed) {
         dtm& d = *ed.dt[1][0];
         std::vector<uint8_t> w(d.msh->msh.mps.size(), 0);
         w[size_t(d.msh->msh.ptidx(10, 8))] = 1;
         ed.movepoints(d, 1, 0, {-5, 2.5f}, w, posint{10, 8}, -1);
     },
     dragfirst},
    {"WholeMeshTransformAfterFullRenders", "Move-Size", movewhole,
     [](editor& ed) {
         selectall(*ed.dt[1][0]->msh);
         drawnwhole(ed);
     }},
    {"WholeMeshTransformAfterADrag", "Move-Size", movewhole,
     [](editor& ed) {
         drawnwhole(ed);
         dragfirst(ed);
         selectall(*ed.dt[1][0]->msh);
     }},
    {"WholeSourceTransformAfterFullRenders", "Scale-Rotate",
     [](editor& ed) {
         dtm& d = *ed.dt[0][0];
         working k(ed, d);
         transformpoints(xformvariant::scalerotate, d.msh->msh, d.msh->sel, k.sel,
                         params(5, {0, 0, 0.9f, 1.05f, 0, -8}), 7, k.msh);
         ed.transform(QStringLiteral("Scale-Rotate"), d, 0, 0, k.msh, k.sel, -1);
     },
     [](editor& ed) {
         selectall(*ed.dt[0][0]->msh);
         drawnwhole(ed);
     }},
    {"InsertMeshAfterFullRenders", "Insert Mesh", insertmesh, drawnwhole},
    {"SoftenEdgeAfterADrag", "Soften edge", [](editor& ed) { ed.maskwidth(5, -1); }, dragfirst},
    {"LoadMesh", "Load mesh",
     [](editor& ed) {
         ed.begin(QStringLiteral("Load mesh"));
         dtm& d = *ed.dt[0][0];
         mshbs m(d.msh->msh);
         for (posflt& p : m.mps) p = {p.x * 0.9f + 12, p.y * 1.05f - 4};
         d.msh = std::make_shared<mshp>(std::move(m));
         d.msh->refresh();
         ed.meshesloaded(-1);
         ed.commit();
     }},
};

// Each kind of edit from both starts.
class edits : public session, public ::testing::WithParamInterface<std::tuple<editcase, bool>> {
  protected:
    void SetUp() override { startsession(ed, drawn()); }
    const editcase& kind() const { return std::get<0>(GetParam()); }
    bool drawn() const { return std::get<1>(GetParam()); }
};

TEST_P(edits, UndoGivesBackTheWorldBeforeAndRedoTheWorldAfter) {
    const editcase& c = kind();
    if (c.prepare) c.prepare(ed);
    const world before = lookat(ed);
    c.edit(ed);
    if (HasFatalFailure()) return;
    const world after = lookat(ed);
    ASSERT_FALSE(after == before) << "the edit changed nothing";
    ASSERT_TRUE(ed.canundo());
    EXPECT_EQ(ed.hist.size(), 1u);
    EXPECT_EQ(ed.undoname(), QString::fromUtf8(c.stepname));

    // Twice there and back: a step stays whole after it was used.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ed.undo());
        EXPECT_TRUE(lookat(ed) == before)
            << "undo, round " << round << ": " << differences(lookat(ed), before);
        EXPECT_FALSE(ed.canundo());
        EXPECT_EQ(ed.redoname(), QString::fromUtf8(c.stepname));
        ASSERT_TRUE(ed.redo());
        EXPECT_TRUE(lookat(ed) == after)
            << "redo, round " << round << ": " << differences(lookat(ed), after);
        EXPECT_FALSE(ed.canredo());
    }
}

TEST_P(edits, EditsAfterAnUndoRenderAsOnAModelThatWasNeverEdited) {
    // The same follow-up edit on the restored session and on a fresh one gives the same
    // pictures: the restored model and the per-triangle data are the ones before the edit.
    const editcase& c = kind();
    editor fresh;
    startsession(fresh, drawn());
    if (c.prepare) {
        c.prepare(ed);
        c.prepare(fresh);
    }
    const auto followup = [](editor& e) {
        dtm& d = *e.dt[1][0];
        std::vector<uint8_t> w(d.msh->sel.pt.begin(), d.msh->sel.pt.end());
        e.movepoints(d, 1, 0, {3, 2}, w, std::nullopt, -1);
        for (const auto& s : e.dt[0])
            if (s) e.core.transfrmca(*s);
        e.core.transfrma();
    };
    c.edit(ed);
    if (HasFatalFailure()) return;
    ed.undo();
    followup(ed);
    followup(fresh);
    world mine = lookat(ed), theirs = lookat(fresh);
    mine.docs.clear();
    theirs.docs.clear();
    EXPECT_TRUE(mine == theirs) << differences(mine, theirs);
}

INSTANTIATE_TEST_SUITE_P(kinds, edits,
                         ::testing::Combine(::testing::ValuesIn(cases), ::testing::Bool()),
                         [](const auto& i) {
                             return std::string(std::get<0>(i.param).name) +
                                    (std::get<1>(i.param) ? "FromDrawnStart" : "");
                         });

// The same edits after a pause: the session copied the composite's pixels first, and the
// steps that can start from the copy keep none of their own. Undo and redo still give back
// every picture bit for bit.
class pausededits : public session, public ::testing::WithParamInterface<editcase> {};

TEST_P(pausededits, UndoAndRedoAfterAPauseGiveBackBothWorlds) {
    const editcase& c = GetParam();
    if (c.prepare) c.prepare(ed);
    ed.settle();
    EXPECT_FALSE(ed.idle()) << "work left after settle";
    const world before = lookat(ed);
    c.edit(ed);
    if (HasFatalFailure()) return;
    const world after = lookat(ed);
    ASSERT_FALSE(after == before) << "the edit changed nothing";
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ed.undo());
        EXPECT_TRUE(lookat(ed) == before)
            << "undo, round " << round << ": " << differences(lookat(ed), before);
        ASSERT_TRUE(ed.redo());
        EXPECT_TRUE(lookat(ed) == after)
            << "redo, round " << round << ": " << differences(lookat(ed), after);
    }
}

INSTANTIATE_TEST_SUITE_P(kinds, pausededits, ::testing::ValuesIn(cases),
                         [](const auto& i) { return std::string(i.param.name); });

// What the steps of the composite hold of its pictures: copies of pixels they start from
// (null where one keeps pixels of its own), and their number of links.
struct heldpixels {
    std::vector<const pixelanchor*> copies;
    std::vector<size_t> links;
    bool ownpixels = false;
};

heldpixels held(const editor& ed, const step& s) {
    heldpixels h;
    const dtm& d = *ed.dt[1][0];
    for (const renderrec& r : s.renders)
        for (const picturechange& c : r.pictures) {
            if (c.im != d.imd && c.im != d.imt) continue;
            if (!c.before.hsv.empty() || c.whole) h.ownpixels = true;
            h.copies.push_back(c.chain ? c.chain->pixels.get() : nullptr);
            h.links.push_back(c.chain ? c.chain->links.size() : 0);
        }
    return h;
}

// From the last of states, undoes (negative) and redoes (positive) as many steps as each move
// says, checking every state on the way.
void walk(editor& ed, const std::vector<world>& states, std::initializer_list<int> moves) {
    size_t at = states.size() - 1;
    for (const int move : moves)
        for (int n = 0; n < std::abs(move); ++n) {
            ASSERT_TRUE(move < 0 ? ed.undo() : ed.redo());
            at = move < 0 ? at - 1 : at + 1;
            EXPECT_TRUE(lookat(ed) == states[at])
                << "at " << at << " after " << move << ": " << differences(lookat(ed), states[at]);
        }
}

TEST_F(session, StepsAfterAPauseKeepNoPixelsOfTheCompositeAndUndoThroughTheCopy) {
    // Pictures left by a drag render (no full render to draw them from), then a pause: drags,
    // a colour step and a moved selection of the destination, and a drag of a source, all from
    // the one copy. Undo and redo walk through them both ways, several times.
    dragfirst(ed);
    ed.settle();
    dtm& d = dst();
    std::vector<world> states{lookat(ed)};
    ed.movepoints(d, 1, 0, {3, 1}, dragged(d, 7, 7), posint{7, 7}, -1);
    states.push_back(lookat(ed));
    ed.movepoints(d, 1, 0, {-2, 4}, dragged(d, 12, 9), posint{12, 9}, -1);
    states.push_back(lookat(ed));
    stepfield f;
    ASSERT_TRUE(padstep(10, 10, 5, 0, 0, d.msh->sel, d.msh->msh, f));
    ed.colourstep(QStringLiteral("Colour step"), d, 1, 0, 5, 0, &f, -1);
    states.push_back(lookat(ed));
    const std::vector<uint8_t> sel(d.msh->sel.pt.begin(), d.msh->sel.pt.end());
    ed.movepoints(d, 1, 0, {2, -3}, sel, std::nullopt, -1);
    states.push_back(lookat(ed));
    ed.movepoints(src(0), 0, 0, {2, 2}, dragged(src(0), 5, 5), posint{5, 5}, -1);
    states.push_back(lookat(ed));
    ASSERT_EQ(ed.hist.size(), 5u);

    const pixelanchor* copy = nullptr;
    for (size_t k = 0; k < ed.hist.size(); ++k) {
        const heldpixels h = held(ed, *ed.hist.stepat(k));
        EXPECT_FALSE(h.ownpixels) << "step " << k;
        ASSERT_EQ(h.copies.size(), 2u) << "step " << k;
        if (!copy) copy = h.copies[0];
        EXPECT_NE(copy, nullptr);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(h.copies[i], copy) << "step " << k;
            EXPECT_EQ(h.links[i], k) << "step " << k;
        }
    }
    // The source's own block is kept as before.
    EXPECT_FALSE(ed.hist.stepat(4)->renders.front().pictures.empty());

    walk(ed, states, {-5, 5, -2, 1, -4, 3, -1, 3});
}

TEST_F(session, ADragKeepsOnlyWhatItChangedAndASelectionBetweenStepsStays) {
    // A drag keeps the points, the selection and the records of the triangles it moved or
    // drew: a small part of the bundle. A selection made between two drags is no step: undoing
    // the second drag gives back the selection it found, undoing the first the one before it,
    // and the redos the selections each drag left, with every record of every bundle.
    dragfirst(ed);
    ed.settle();
    dtm& d = dst();
    const world start = lookat(ed);
    ed.movepoints(d, 1, 0, {3, 1}, dragged(d, 7, 7), posint{7, 7}, -1);
    const world first = lookat(ed);
    const step& s = *ed.hist.undostep();
    ASSERT_FALSE(s.meshes.empty());
    size_t kept = 0;
    for (const meshchange& m : s.meshes) {
        EXPECT_TRUE(m.before->part);
        EXPECT_TRUE(m.after->part);
        kept += m.before->bytes() + m.after->bytes();
    }
    const mshch& c = d.msh->mch;
    const size_t records = c.mshset.size() * sizeof(mshcel) + c.mshmsk.size() * sizeof(mshcem) +
                           c.mshseu.size() * sizeof(mshcen) + c.clrc.size() * sizeof(clrcoef);
    EXPECT_LT(kept, records / 10);

    selectcells(*d.msh, 2, 5, 2, 5);
    const world selected = lookat(ed);
    ed.movepoints(d, 1, 0, {-2, 4}, dragged(d, 12, 9), posint{12, 9}, -1);
    const world second = lookat(ed);
    ASSERT_EQ(ed.hist.size(), 2u);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ed.undo());
        EXPECT_TRUE(lookat(ed) == selected) << differences(lookat(ed), selected);
        ASSERT_TRUE(ed.undo());
        EXPECT_TRUE(lookat(ed) == start) << differences(lookat(ed), start);
        ASSERT_TRUE(ed.redo());
        EXPECT_TRUE(lookat(ed) == first) << differences(lookat(ed), first);
        ASSERT_TRUE(ed.redo());
        EXPECT_TRUE(lookat(ed) == second) << differences(lookat(ed), second);
    }
}

TEST_F(session, MovesBetweenPictureEditsWalkBackAndForthWithTheTable) {
    // Moves of points keep no table of their own; the picture edits around them keep it. Undo
    // and redo walk through all of them, twice, each state with its documents, pictures,
    // meshes, selections and records; two drags in a row share the selection they leave.
    dragfirst(ed);
    ed.settle();
    std::vector<world> states{lookat(ed)};
    const auto drag = [&](int32_t q, posint g, posflt by) {
        dtm& doc = *ed.dt[size_t(q)][0];
        ed.movepoints(doc, q, 0, by, dragged(doc, g.x, g.y), g, -1);
        states.push_back(lookat(ed));
    };
    drag(1, {7, 7}, {3, 1});
    drag(1, {9, 6}, {-1, 2});
    ASSERT_EQ(ed.hist.size(), 2u);
    EXPECT_FALSE(ed.hist.stepat(1)->before);
    EXPECT_EQ(ed.hist.stepat(0)->meshes.front().after->psel,
              ed.hist.stepat(1)->meshes.front().before->psel);
    ASSERT_TRUE(ed.deletepicture(0, 1, -1));
    states.push_back(lookat(ed));
    drag(0, {5, 5}, {2, 2});
    ed.replacepicture(*ed.dt[0][0], 0, 0, photo(400, 300, 19, QStringLiteral("g.png")), -1);
    states.push_back(lookat(ed));
    ed.settle();
    drag(1, {12, 9}, {-2, 4});
    drag(0, {4, 6}, {1, -3});
    ASSERT_EQ(ed.hist.size(), 7u);
    walk(ed, states, {-7, 7, -3, 2, -6, 7});
}

TEST_F(session, AnOlderCopyKeepsOnlyTheBoxesItsStepsNeed) {
    // Drags from one copy, then a drag of a source, which no chain passes: at the next pause a
    // newer copy is made, the older one is cut down to the boxes its steps put back, and the
    // history counts what is left. Undo and redo still go through both.
    dragfirst(ed);
    ed.settle();
    dtm& d = dst();
    std::vector<world> states{lookat(ed)};
    const auto drag = [&](dtm& doc, int32_t q, posint g, posflt by) {
        ed.movepoints(doc, q, 0, by, dragged(doc, g.x, g.y), g, -1);
        states.push_back(lookat(ed));
    };
    drag(d, 1, {7, 7}, {3, 1});
    drag(d, 1, {12, 9}, {-2, 4});
    drag(src(0), 0, {5, 5}, {2, 2});
    ASSERT_EQ(ed.hist.stepat(0)->anchors.size(), 1u);
    const std::weak_ptr<const pixelanchor> older = ed.hist.stepat(0)->anchors[0];
    const size_t whole = older.lock()->bytes();
    const size_t kept = ed.hist.bytes();
    ed.settle();
    ASSERT_FALSE(older.expired());
    EXPECT_FALSE(older.lock()->whole());
    EXPECT_LT(older.lock()->bytes(), whole / 2);
    EXPECT_EQ(ed.hist.bytes(), kept - whole + older.lock()->bytes());
    drag(d, 1, {4, 14}, {5, -2});
    drag(d, 1, {15, 5}, {-3, -3});
    ASSERT_EQ(ed.hist.stepat(3)->anchors.size(), 1u);
    EXPECT_NE(ed.hist.stepat(3)->anchors[0], older.lock());
    for (size_t k = 0; k < ed.hist.size(); ++k)
        EXPECT_FALSE(held(ed, *ed.hist.stepat(k)).ownpixels) << k;

    walk(ed, states, {-5, 5, -3, 1, -3, 2, -1, 4});
}

// What the source renders of a step hold of the source's working picture: the copy they
// come back from, or null where they keep pixels of their own.
std::vector<const pixelanchor*> sourceheld(const step& s) {
    std::vector<const pixelanchor*> v;
    for (const renderrec& r : s.renders)
        if (r.k == renderrec::kind::sourcedrag || r.k == renderrec::kind::sourcering)
            for (const picturechange& c : r.pictures) {
                EXPECT_EQ(c.from != nullptr, c.before.hsv.empty());
                v.push_back(c.from.get());
            }
    return v;
}

TEST_F(session, SourceEditsAfterAPauseComeBackFromACopyOfTheSourcesPicture) {
    // A source being edited: after a pause its working picture is copied too, and a drag or a
    // colour step on it keeps no pixels of the source either; without a pause, or once the
    // engine drew the source for another caller, the step keeps its box.
    dtm& s0 = src(0);
    ed.movepoints(s0, 0, 0, {1, 1}, dragged(s0, 6, 6), posint{6, 6}, -1);
    ed.hist.clear();
    ed.settle();
    std::vector<world> states{lookat(ed)};
    const auto keep = [&] { states.push_back(lookat(ed)); };
    ed.movepoints(s0, 0, 0, {2, 2}, dragged(s0, 5, 5), posint{5, 5}, -1);
    keep();
    const std::vector<const pixelanchor*> first = sourceheld(*ed.hist.undostep());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0], nullptr);
    EXPECT_FALSE(held(ed, *ed.hist.undostep()).ownpixels);
    ed.movepoints(s0, 0, 0, {-3, 1}, dragged(s0, 9, 7), posint{9, 7}, -1);
    keep();
    EXPECT_EQ(sourceheld(*ed.hist.undostep()), (std::vector<const pixelanchor*>{nullptr}));
    ed.settle();
    stepfield f;
    ASSERT_TRUE(padstep(10, 10, 5, 0, 0, s0.msh->sel, s0.msh->msh, f));
    ed.colourstep(QStringLiteral("Colour step"), s0, 0, 0, 5, 0, &f, -1);
    keep();
    const std::vector<const pixelanchor*> ring = sourceheld(*ed.hist.undostep());
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_NE(ring[0], nullptr);
    EXPECT_NE(ring[0], first[0]);
    EXPECT_FALSE(held(ed, *ed.hist.undostep()).ownpixels);
    // The older copy of the source is down to the box its step needs.
    ASSERT_EQ(ed.hist.stepat(0)->anchors.size(), 2u);
    for (const auto& a : ed.hist.stepat(0)->anchors) EXPECT_FALSE(a->whole());

    walk(ed, states, {-3, 3, -2, 1, -2, 3, -1, 1});

    // Drawn by the engine for another caller after the pause: the copy is not used.
    ed.settle();
    s0.msh->msh.pt(12, 10) += posflt{3, -2};
    s0.msh->refresh(mshp::rfpoints);
    ed.core.transfrmcp(s0, posint{12, 10});
    ed.core.transfrmp(posint{12, 10});
    const world drawn = lookat(ed);
    ed.movepoints(s0, 0, 0, {1, -2}, dragged(s0, 4, 9), posint{4, 9}, -1);
    const world last = lookat(ed);
    EXPECT_EQ(sourceheld(*ed.hist.undostep()), (std::vector<const pixelanchor*>{nullptr}));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ed.undo());
        EXPECT_TRUE(lookat(ed) == drawn) << differences(lookat(ed), drawn);
        ASSERT_TRUE(ed.redo());
        EXPECT_TRUE(lookat(ed) == last) << differences(lookat(ed), last);
    }
}

TEST_F(session, ACopyIsNotUsedOnceARenderOutsideTheSessionWroteThePictures) {
    // After the pause, the engine draws the composite for another caller (a sequence, an
    // export): the copy no longer holds the pictures, and the next edit keeps its pixels.
    const std::vector<std::pair<const char*, std::function<void(editor&)>>> outside = {
        {"drag block",
         [](editor& e) {
             dtm& d = *e.dt[1][0];
             d.msh->msh.pt(9, 8) += posflt{-5, 2};
             d.msh->refresh(mshp::rfpoints);
             e.core.transfrmp(posint{9, 8});
         }},
        {"selection ring",
         [](editor& e) {
             dtm& d = *e.dt[1][0];
             for (int32_t j = 6; j <= 9; ++j) d.msh->msh.pt(8, j) += posflt{3, 0};
             d.msh->refresh(mshp::rfpoints);
             e.core.transfrm(d, 1);
         }},
        {"whole picture",
         [](editor& e) {
             e.core.mskwd = 7;
             e.core.transfrma();
         }},
    };
    for (const auto& [name, write] : outside) {
        editor e;
        startsession(e);
        dtm& d = *e.dt[1][0];
        dragfirst(e);
        e.settle();
        write(e);
        const world before = lookat(e);
        e.movepoints(d, 1, 0, {3, 1}, dragged(d, 11, 10), posint{11, 10}, -1);
        const world after = lookat(e);
        const heldpixels h = held(e, *e.hist.undostep());
        EXPECT_TRUE(h.ownpixels) << name;
        for (const pixelanchor* c : h.copies) EXPECT_EQ(c, nullptr) << name;
        ASSERT_TRUE(e.undo());
        EXPECT_TRUE(lookat(e) == before) << name << ": " << differences(lookat(e), before);
        ASSERT_TRUE(e.redo());
        EXPECT_TRUE(lookat(e) == after) << name << ": " << differences(lookat(e), after);
        // The next pause copies the pictures as they are now.
        e.settle();
        e.movepoints(d, 1, 0, {-1, 2}, dragged(d, 5, 12), posint{5, 12}, -1);
        EXPECT_FALSE(held(e, *e.hist.undostep()).ownpixels) << name;
        ASSERT_TRUE(e.undo());
        EXPECT_TRUE(lookat(e) == after) << name << ": " << differences(lookat(e), after);
    }
}

TEST_F(session, ACopySharedByStepsIsCountedOnceAndGoesWithTheLastOfThem) {
    dragfirst(ed);
    ed.settle();
    dtm& d = dst();
    std::vector<world> states{lookat(ed)};
    for (int32_t k = 0; k < 4; ++k) {
        ed.movepoints(d, 1, 0, {2, 1}, dragged(d, 4 + 3 * k, 5 + 2 * k),
                      posint{4 + 3 * k, 5 + 2 * k}, -1);
        states.push_back(lookat(ed));
    }
    ASSERT_EQ(ed.hist.size(), 4u);
    ASSERT_EQ(ed.hist.stepat(0)->anchors.size(), 1u);
    const std::weak_ptr<const pixelanchor> copy = ed.hist.stepat(0)->anchors[0];
    const size_t copybytes = copy.lock()->bytes();
    // Counted by the oldest step that holds it, and by no other.
    const auto check = [&](const char* when) {
        size_t sum = 0, carried = 0;
        for (size_t k = 0; k < ed.hist.size(); ++k) {
            const step& s = *ed.hist.stepat(k);
            EXPECT_EQ(s.anchors, (std::vector<std::shared_ptr<const pixelanchor>>{copy.lock()}))
                << when << ", step " << k;
            EXPECT_EQ(s.carries.size(), k == 0 ? 1u : 0u) << when << ", step " << k;
            sum += s.bytes;
            carried += s.carries.size();
            if (k > 0) {
                EXPECT_LT(s.bytes, copybytes / 4) << when << ", step " << k;
            }
        }
        EXPECT_EQ(ed.hist.bytes(), sum) << when;
        EXPECT_EQ(carried, 1u) << when;
        EXPECT_GT(ed.hist.stepat(0)->bytes, copybytes) << when;
    };
    check("four steps");
    // The byte bound drops the oldest steps; the count passes on with the copy.
    ed.hist.setlimits(history::defaultsteps, ed.hist.bytes() - 1);
    EXPECT_EQ(ed.hist.size(), 3u);
    check("three steps");
    ed.hist.setlimits(history::defaultsteps, 1);
    EXPECT_EQ(ed.hist.size(), 1u);
    check("the newest step alone");
    ASSERT_TRUE(ed.undo());
    EXPECT_TRUE(lookat(ed) == states[3]) << differences(lookat(ed), states[3]);
    ASSERT_TRUE(ed.redo());
    EXPECT_TRUE(lookat(ed) == states[4]) << differences(lookat(ed), states[4]);

    // With no step holding it and a newer copy made, the copy is gone.
    ed.hist.setlimits(history::defaultsteps, history::defaultbytes);
    ed.hist.clear();
    EXPECT_FALSE(copy.expired()) << "the newest copy stays for the next edit";
    ed.movepoints(d, 1, 0, {1, 1}, dragged(d, 6, 6), posint{6, 6}, -1);
    ed.hist.clear();
    ed.settle();
    EXPECT_TRUE(copy.expired());
}

TEST_F(session, ACopyBrokenOffByAnEditIsBegunAnew) {
    // The copy is made in parts; an edit before its last part finds none and keeps its
    // pixels, and the copy is begun again from the pictures the edit left.
    dragfirst(ed);
    dtm& d = dst();
    const world start = lookat(ed);
    ASSERT_TRUE(ed.idle()) << "the copy took one call";
    ed.movepoints(d, 1, 0, {3, 1}, dragged(d, 7, 7), posint{7, 7}, -1);
    EXPECT_TRUE(held(ed, *ed.hist.undostep()).ownpixels);
    const world first = lookat(ed);
    size_t calls = 0;
    while (ed.idle()) ++calls;
    EXPECT_GE(calls, 1u);
    ed.movepoints(d, 1, 0, {-2, 2}, dragged(d, 8, 7), posint{8, 7}, -1);
    EXPECT_FALSE(held(ed, *ed.hist.undostep()).ownpixels);
    const world second = lookat(ed);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ed.undo());
        EXPECT_TRUE(lookat(ed) == first) << differences(lookat(ed), first);
        ASSERT_TRUE(ed.undo());
        EXPECT_TRUE(lookat(ed) == start) << differences(lookat(ed), start);
        ASSERT_TRUE(ed.redo());
        ASSERT_TRUE(ed.redo());
        EXPECT_TRUE(lookat(ed) == second) << differences(lookat(ed), second);
    }
    // A history that keeps no steps needs no copies.
    ed.hist.setlimits(0, history::defaultbytes);
    ed.movepoints(d, 1, 0, {1, 1}, dragged(d, 9, 9), posint{9, 9}, -1);
    EXPECT_FALSE(ed.idle());
}

TEST_F(session, StepsUndoInTheirOrderAndANewEditDropsTheRedoSteps) {
    std::vector<world> states{lookat(ed)};
    dtm& d = dst();
    for (int k = 0; k < 3; ++k) {
        ed.movepoints(d, 1, 0, {float(k + 2), 1}, dragged(d, 5 + k, 5), posint{5 + k, 5}, -1);
        states.push_back(lookat(ed));
    }
    for (int k = 3; k > 0; --k) {
        ASSERT_TRUE(ed.undo());
        EXPECT_TRUE(lookat(ed) == states[size_t(k - 1)]) << k;
    }
    EXPECT_FALSE(ed.undo());
    ASSERT_TRUE(ed.redo());
    EXPECT_TRUE(lookat(ed) == states[1]);
    ed.maskwidth(4, -1);
    EXPECT_FALSE(ed.canredo());
    EXPECT_EQ(ed.hist.size(), 2u);
    EXPECT_EQ(ed.undoname(), QStringLiteral("Soften edge"));
}

TEST_F(session, AMixOfEditsUndoesAndRedoesThroughEveryState) {
    // Drags, ring renders, whole rewrites and pictures drawn again, one after the other: each
    // undo gives back the state before its edit, each redo the state after it. A selection is
    // no step, so the whole destination is selected from the start.
    dtm& d = dst();
    selectall(*d.msh);
    std::vector<world> states{lookat(ed)};
    const auto keep = [&] { states.push_back(lookat(ed)); };
    ed.movepoints(d, 1, 0, {3, 1}, dragged(d, 7, 7), posint{7, 7}, -1);
    keep();
    stepfield f;
    ASSERT_TRUE(padstep(10, 10, 5, 0, 0, src(0).msh->sel, src(0).msh->msh, f));
    ed.colourstep(QStringLiteral("Colour step"), src(0), 0, 0, 5, 0, &f, -1);
    keep();
    ed.maskwidth(5, -1);
    keep();
    movewhole(ed);
    keep();
    ed.movepoints(d, 1, 0, {-2, 4}, dragged(d, 12, 9), posint{12, 9}, -1);
    keep();
    ASSERT_GE(ed.addsource(newdoc(0, photo(160, 120, 17, QStringLiteral("f.png"))), -1), 0);
    keep();
    movewhole(ed);
    keep();
    ed.antialset(1, -1);
    keep();
    ASSERT_EQ(ed.hist.size(), states.size() - 1);
    for (size_t k = states.size() - 1; k > 0; --k) {
        ASSERT_TRUE(ed.undo());
        EXPECT_TRUE(lookat(ed) == states[k - 1])
            << "undo to " << k - 1 << ": " << differences(lookat(ed), states[k - 1]);
    }
    for (size_t k = 1; k < states.size(); ++k) {
        ASSERT_TRUE(ed.redo());
        EXPECT_TRUE(lookat(ed) == states[k])
            << "redo to " << k << ": " << differences(lookat(ed), states[k]);
    }
}

TEST_F(session, AfterFullRendersAWholeMeshTransformKeepsNoPixels) {
    editor drawn;
    startsession(drawn, true);
    // From the start-up documents on, the pictures are known as drawn whole.
    selectall(*drawn.dt[1][0]->msh);
    movewhole(drawn);
    for (const renderrec& r : drawn.hist.undostep()->renders)
        for (const picturechange& c : r.pictures) EXPECT_TRUE(c.redraw);

    drawnwhole(ed);
    selectall(*dst().msh);
    movewhole(ed);
    const step* s = ed.hist.undostep();
    ASSERT_NE(s, nullptr);
    for (const renderrec& r : s->renders)
        for (const picturechange& c : r.pictures) {
            EXPECT_TRUE(c.redraw);
            EXPECT_TRUE(c.before.hsv.empty());
        }
    // The undo costs one render of the composite.
    const int64_t renders = ed.core.rendercount;
    ASSERT_TRUE(ed.undo());
    EXPECT_EQ(ed.core.rendercount, renders + 1);
}

TEST_F(session, AfterDragStepsAWholeMeshTransformIsUndoneThroughThem) {
    // Drags and a colour step on the destination after the pictures were drawn whole: the
    // transform keeps no pixels, its undo draws the composite again and then the steps'
    // renders, and every state comes back.
    drawnwhole(ed);
    dtm& d = dst();
    selectcells(*d.msh, 3, 8, 4, 9);
    std::vector<world> states{lookat(ed)};
    ed.movepoints(d, 1, 0, {3, 1}, dragged(d, 7, 7), posint{7, 7}, -1);
    states.push_back(lookat(ed));
    stepfield f;
    ASSERT_TRUE(padstep(10, 10, 5, 0, 0, d.msh->sel, d.msh->msh, f));
    ed.colourstep(QStringLiteral("Colour step"), d, 1, 0, 5, 0, &f, -1);
    states.push_back(lookat(ed));
    ed.movepoints(d, 1, 0, {-4, 2}, dragged(d, 13, 11), posint{13, 11}, -1);
    states.push_back(lookat(ed));
    selectall(*d.msh);
    states.back() = lookat(ed);
    movewhole(ed);
    states.push_back(lookat(ed));
    const step* s = ed.hist.undostep();
    ASSERT_NE(s, nullptr);
    size_t chained = 0;
    for (const renderrec& r : s->renders)
        for (const picturechange& c : r.pictures) {
            EXPECT_TRUE(c.before.hsv.empty());
            chained += c.chain != nullptr;
        }
    EXPECT_EQ(chained, 2u);
    ASSERT_TRUE(ed.undo());
    EXPECT_TRUE(lookat(ed) == states[3]) << differences(lookat(ed), states[3]);
    ASSERT_TRUE(ed.redo());
    EXPECT_TRUE(lookat(ed) == states[4]) << differences(lookat(ed), states[4]);
    ASSERT_TRUE(ed.undo());
    // The steps of the chain undo as before, and redo to the same pictures.
    for (size_t k = 3; k > 0; --k) {
        ASSERT_TRUE(ed.undo());
        EXPECT_TRUE(lookat(ed).pictures == states[k - 1].pictures) << k;
    }
    for (size_t k = 1; k < states.size(); ++k) {
        ASSERT_TRUE(ed.redo());
        EXPECT_TRUE(lookat(ed).pictures == states[k].pictures) << k;
    }
    // A drag of a source breaks the chain: the next transform keeps the pixels.
    ed.movepoints(src(0), 0, 0, {2, 2}, dragged(src(0), 5, 5), posint{5, 5}, -1);
    const world before = lookat(ed);
    movewhole(ed);
    for (const renderrec& r : ed.hist.undostep()->renders)
        for (const picturechange& c : r.pictures) EXPECT_FALSE(c.chain);
    ASSERT_TRUE(ed.undo());
    EXPECT_TRUE(lookat(ed) == before) << differences(lookat(ed), before);
}

TEST_F(session, StepsTheHistoryDropsGiveTheirPixelsBackForLaterSteps) {
    // Whole rewrites, each exchanging the pictures' pixels; with room for two steps the older
    // ones go, and the steps kept still undo and redo exactly over the pixels handed back.
    ed.hist.setlimits(2, history::defaultbytes);
    std::vector<world> states{lookat(ed)};
    for (int k = 0; k < 5; ++k) {
        ed.maskwidth(3 + k, -1);
        dtm& d = dst();
        ed.movepoints(d, 1, 0, {1, 1}, dragged(d, 4 + k, 6), posint{4 + k, 6}, -1);
        states.push_back(lookat(ed));
    }
    EXPECT_EQ(ed.hist.size(), 2u);
    ASSERT_TRUE(ed.undo());
    ASSERT_TRUE(ed.undo());
    EXPECT_FALSE(ed.undo());
    // Back to the state between the last two rounds' setting and drag.
    ed.redo();
    ed.undo();
    ed.maskwidth(9, -1);
    const world again = lookat(ed);
    ASSERT_TRUE(ed.undo());
    ed.redo();
    EXPECT_TRUE(lookat(ed) == again) << differences(lookat(ed), again);
}

TEST_F(session, NothingChangedAbandonedAndNestedEditsMakeNoExtraSteps) {
    ed.begin(QStringLiteral("Nothing"));
    ed.commit();
    EXPECT_FALSE(ed.canundo());

    ed.begin(QStringLiteral("Dropped"));
    dst().msh->msh.mps[0] += posflt{5, 5};
    ed.abandon();
    dst().msh->msh.mps[0] -= posflt{5, 5};
    EXPECT_FALSE(ed.canundo());

    // While an edit is recorded there is neither undo nor redo; the inner edit is part of
    // the outer step.
    ed.maskwidth(4, -1);
    ed.begin(QStringLiteral("Add source"));
    EXPECT_FALSE(ed.canundo());
    EXPECT_FALSE(ed.undo());
    ed.antialset(1, -1);
    ed.commit();
    EXPECT_EQ(ed.hist.size(), 2u);
    EXPECT_EQ(ed.undoname(), QStringLiteral("Add source"));
}

TEST_F(session, ACancelledReferencePlacementLeavesNoStepAndThePictureAsItWas) {
    const world before = lookat(ed);
    const magnfd m = *ed.dt[1][1]->mgn;
    ed.previewreference(1, m + posflt{30, 20});
    ASSERT_FALSE(lookat(ed) == before);
    ed.cancelreference();
    EXPECT_TRUE(lookat(ed) == before) << differences(lookat(ed), before);
    EXPECT_FALSE(ed.canundo());
    // Placing it where it is makes no step either.
    ed.placereference(1, m, -1);
    EXPECT_FALSE(ed.canundo());
}

TEST_F(session, ColourBackupsAreStepsAndFollowALoadedMesh) {
    mshbs mine, theirs;
    const int32_t a = ed.keepbackup(&mine, [this] { return ed.dt[0][0]; });
    const int32_t b = ed.keepbackup(&theirs, [this] { return ed.dt[1][0]; });
    colourfirst(ed);
    const auto was = mine.clr;
    ed.colourbackup(src(0), mine);
    EXPECT_EQ(ed.undoname(), QStringLiteral("Backup colour"));
    EXPECT_EQ(mine.clr, src(0).msh->msh.clr);
    ed.undo();
    EXPECT_EQ(mine.clr, was);
    ed.redo();
    EXPECT_EQ(mine.clr, src(0).msh->msh.clr);

    // A loaded mesh gives every backup the grid of the mesh its window shows.
    meshload m;
    m.rt = 3;
    m.mesh = mshbs(src(0).msh->msh, 0, 3, 0, 0, 1);
    ed.loadmesh(src(0), m, -1);
    EXPECT_EQ(mine.wd, 23);
    EXPECT_EQ(theirs.wd, 23);
    EXPECT_EQ(mine.clr, src(0).msh->msh.clr);
    EXPECT_EQ(theirs.clr, dst().msh->msh.clr);
    ed.undo();
    EXPECT_EQ(mine.wd, 20);
    EXPECT_EQ(theirs.wd, 0);
    ed.dropbackup(a);
    ed.dropbackup(b);
}

TEST_F(session, ADeletedPictureLivesAsLongAsItsStep) {
    const std::weak_ptr<dtm> gone = ed.dt[0][1];
    ASSERT_TRUE(ed.deletepicture(0, 1, -1));
    EXPECT_FALSE(gone.expired());
    ed.hist.clear();
    EXPECT_TRUE(gone.expired());
}

TEST_F(session, ObserversHearEveryEditOnceAndTheRestoredSlots) {
    std::vector<editor::note> heard;
    const int32_t id = ed.watch([&](const editor::note& n) { heard.push_back(n); });
    ed.movepoints(dst(), 1, 0, {2, 2}, dragged(dst(), 3, 3), posint{3, 3}, 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, editor::notekind::edited);
    EXPECT_EQ(heard[0].nm, 1);

    ASSERT_TRUE(ed.deletepicture(1, 1, 2));
    heard.clear();
    ed.undo();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, editor::notekind::restored);
    EXPECT_EQ(heard[0].added, (std::vector<posint>{{1, 1}}));
    heard.clear();
    ed.redo();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].removed, (std::vector<posint>{{1, 1}}));

    // What each edit tells the windows to follow.
    const auto told = [&](const std::function<void()>& f) {
        heard.clear();
        f();
        return heard.size() == 1 ? heard[0].ch : editor::change::drawn;
    };
    EXPECT_EQ(told([&] { ed.background(0, 3); }), editor::change::drawn);
    EXPECT_EQ(told([&] { ed.addsource(newdoc(0, photo(64, 48, 2, QStringLiteral("n.png"))), 3); }),
              editor::change::added);
    EXPECT_EQ(told([&] { ed.replacepicture(src(2), 0, 2, photo(80, 60, 4, QString()), 3); }),
              editor::change::replaced);
    EXPECT_EQ(told([&] { ed.deletepicture(0, 2, 3); }), editor::change::deleted);
    meshload m;
    m.mesh = mshbs(src(0).msh->msh);
    EXPECT_EQ(told([&] { ed.loadmesh(src(0), m, 3); }), editor::change::allmeshes);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].nm, 3);

    ed.unwatch(id);
    heard.clear();
    ed.maskwidth(2, -1);
    EXPECT_TRUE(heard.empty());
}

TEST_F(session, ADragStepKeepsOnlyTheBlockItRendered) {
    const size_t whole = size_t(dst().imd->x) * size_t(dst().imd->y) * sizeof(hsvclr);
    ed.movepoints(dst(), 1, 0, {3, -2}, dragged(dst(), 10, 10), posint{10, 10}, -1);
    const step* s = ed.hist.undostep();
    ASSERT_NE(s, nullptr);
    size_t kept = 0;
    for (const renderrec& r : s->renders)
        for (const picturechange& c : r.pictures) {
            EXPECT_FALSE(c.whole);
            EXPECT_TRUE(c.after.hsv.empty());
            EXPECT_LT(c.before.hsv.size() * sizeof(hsvclr), whole / 4);
            ++kept;
        }
    EXPECT_GT(kept, 0u);
}

} // namespace
} // namespace morvane
