// Documents, mesh bundles and mesh drawing colours: the start-up document kinds, working
// copies and their sharing, reference canvases, bundle copies and resizes, colour schemes.
#include "mesh/dtm.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>

using namespace morvane;

namespace {

const QColor aquamarine(127, 255, 212);
const QColor lawngreen(124, 252, 0);

// A picture with bitmap and rows: a file picture when path is non-empty, else a temporary.
std::shared_ptr<imgd> picture(int32_t ix, int32_t iy, const QString& path, const QColor& bg,
                              const QColor& fill) {
    // The background colour goes to the constructor and the fill colour to the bitmap. A test that
    // passes two different colours can therefore tell whether a later pixel came from the
    // picture's content or from its background. The rows are made last because they must match the
    // attached bitmap.
    auto im = std::make_shared<imgd>(ix, iy, path, bg);
    im->attach(newbitmap(ix, iy, fill));
    im->img2hsv();
    return im;
}

// Both this and pixelat() force the alpha byte to opaque, so comparing their results depends on
// red, green and blue alone, whatever alpha the bitmap reports.
QRgb rgb(const QColor& c) {
    return c.rgb() | 0xff000000u;
}

QRgb pixelat(const imgd& im, int x, int y) {
    return im.img->pixel(x, y) | 0xff000000u;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Start-up constructor

TEST(DtmStartup, DestinationWithoutFileName) {
    // No path is given, so the name stays empty and the safe name is a placeholder text. The later
    // checks on im show that naming the working copy does not rename the picture it came from.
    auto im = std::make_shared<imgd>(640, 480, aquamarine);
    im->img2hsv();
    ASSERT_TRUE(im->hasrows());
    dtm d(im, 20, 20, 1);

    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.img, im);
    EXPECT_FALSE(d.mgn.has_value());

    // The composite: named, a working copy with its own bitmap and rows equal to img's.
    ASSERT_TRUE(d.imd);
    EXPECT_EQ(d.imd->name, "Composite.png");
    EXPECT_EQ(d.imd->safe, "Composite.png");
    EXPECT_EQ(d.imd->tmp, 3);
    ASSERT_TRUE(d.imd->img);
    // These compare addresses, not contents: a different bitmap object here, and a different first
    // row below, mean that drawing on the composite cannot change the picture.
    EXPECT_NE(d.imd->img, im->img);
    EXPECT_EQ(pixelat(*d.imd, 320, 240), rgb(aquamarine));
    ASSERT_TRUE(d.imd->hasrows());
    EXPECT_NE(d.imd->hsvptr[0], im->hsvptr[0]);
    // This is the last pixel of a 640 x 480 picture, so a copy that stopped short would show up
    // here.
    EXPECT_EQ(d.imd->hsvptr[479][639], im->hsvptr[479][639]);
    EXPECT_EQ(im->name, "");
    EXPECT_EQ(im->safe, "(temporary)");

    // The intermediate: shares img's bitmap object, owns its rows.
    ASSERT_TRUE(d.imt);
    EXPECT_EQ(d.imt->img, im->img);
    EXPECT_EQ(d.imt->tmp, 3);
    ASSERT_TRUE(d.imt->hasrows());
    EXPECT_NE(d.imt->hsvptr[0], im->hsvptr[0]);
    EXPECT_EQ(d.imt->hsvptr[100][200], im->hsvptr[100][200]);
    // After this write the picture must still agree with the composite, which holds its own copy
    // of the same original value. If the intermediate shared rows with the picture, the two would
    // now differ.
    d.imt->hsvptr[100][200] = hsvclr{1, 2, 3, 0};
    EXPECT_EQ(im->hsvptr[100][200], d.imd->hsvptr[100][200]);

    // The bundle: a 20 x 20 destination mesh laid at step 19, with its derived data.
    ASSERT_TRUE(d.msh);
    const mshbs& m = d.msh->msh;
    EXPECT_EQ(m.wd, 20);
    EXPECT_EQ(m.ht, 20);
    EXPECT_EQ(m.type, 1);
    EXPECT_TRUE(m.hasmask());
    // The grid is centred on the picture: 320 - 10 * 19 = 130 and 240 - 10 * 19 = 50. The far
    // corner is 20 steps further on, at 130 + 380 = 510 and 50 + 380 = 430.
    EXPECT_EQ(m.pt(0, 0), (posflt{130, 50}));
    EXPECT_EQ(m.pt(1, 0) - m.pt(0, 0), (posflt{19, 0}));
    EXPECT_EQ(m.pt(20, 20), (posflt{510, 430}));
    EXPECT_EQ(m.name, "mesh.msh");
    EXPECT_EQ(m.comm, "(Composite.png)");
    EXPECT_EQ(d.msh->sel.wd, 20);
    EXPECT_EQ(d.msh->sel.ptsm, 0);

    const mshch& c = d.msh->mch;
    // Each cell is split into two triangles, so 20 x 20 cells give 800 entries.
    ASSERT_EQ(c.mshseu.size(), size_t(800));
    // Triangles are stored in pairs, row by row. Row 10, column 10 starts at 2 * (10 * 20 + 10) =
    // 420, and the first triangle of that pair has its origin at grid point (10, 10).
    const size_t mid = size_t(2 * (10 * 20 + 10));
    EXPECT_EQ(c.mshseu[mid].fwd.org, m.pt(10, 10));
    EXPECT_EQ(c.mshseu[mid].fwd.vx, (posflt{19, 0}));
    EXPECT_EQ(c.mshmsk[mid].ngb[0].y, -1); // soft-mask rays computed: nothing masked nearby
    EXPECT_FLOAT_EQ(c.mshseu[mid].mix.c0, 1.0f);
    EXPECT_FLOAT_EQ(c.clrc[mid].vgain.c0, 1.0f);
}

// The mesh name follows the picture's file; the comment names the working copy.
TEST(DtmStartup, MeshNameAndCommentFromPicture) {
    struct tcase {
        const char* path;
        uint8_t t;
        const char* meshname;
        const char* comm;
        const char* imdname;
    };
    // The cases cross a picture with and without a file with types 0 and 1. The comment wraps the
    // working copy's safe name in brackets, so "(temporary)" ends up in double brackets. Only a
    // type 1 picture without a file gets the composite name; type 0 keeps the empty one.
    const tcase cases[] = {
        {"/pics/photo.jpg", 0, "photo.msh", "(photo.jpg)", "/pics/photo.jpg"},
        {"/pics/back.png", 1, "back.msh", "(back.png)", "/pics/back.png"},
        {"", 0, "mesh.msh", "((temporary))", ""},
        {"", 1, "mesh.msh", "(Composite.png)", "Composite.png"},
    };
    for (const tcase& k : cases) {
        SCOPED_TRACE(k.path);
        SCOPED_TRACE(int(k.t));
        auto im = picture(64, 48, QString::fromUtf8(k.path), lawngreen, lawngreen);
        dtm d(im, 6, 6, k.t);
        EXPECT_EQ(d.msh->msh.name, k.meshname);
        // Only the end of the comment is compared, so text before the bracketed name would be
        // accepted here.
        EXPECT_TRUE(d.msh->msh.comm.endsWith(k.comm)) << d.msh->msh.comm.toStdString();
        EXPECT_EQ(d.imd->name, k.imdname);
        EXPECT_EQ(d.msh->msh.type, k.t);
        EXPECT_EQ(bool(d.imt), k.t == 1);
    }
}

// The bitmap and the rows are separate storage, and either could be shared by mistake. The test
// therefore changes both in the working copy and then checks both in the picture at the same
// pixel.
TEST(DtmStartup, SourceWorkingCopyIsIndependent) {
    auto im = picture(64, 48, "/pics/photo.jpg", lawngreen, lawngreen);
    dtm d(im, 6, 6, 0);
    ASSERT_TRUE(d.imd && d.imd->img && d.imd->hasrows());
    EXPECT_EQ(d.imd->tmp, 3);
    EXPECT_EQ(d.imd->safe, "photo.jpg");
    EXPECT_EQ(im->tmp, 0);
    d.imd->img->fill(Qt::black);
    d.imd->hsvptr[5][5] = hsvclr{1, 2, 3, 0};
    EXPECT_EQ(pixelat(*im, 5, 5), rgb(lawngreen));
    EXPECT_EQ(im->hsvptr[5][5], clr2hsv(lawngreen));
    EXPECT_FALSE(d.msh->msh.hasmask());
}

TEST(DtmStartup, ReferencePlacement) {
    auto pic = picture(300, 200, "/pics/ref.png", lawngreen, lawngreen);
    dtm r(pic, 20, 20, 2);
    EXPECT_EQ(r.img, pic);
    ASSERT_TRUE(r.mgn.has_value());
    // The initial placement is the whole picture at its own size with its corner at the origin.
    EXPECT_EQ(*r.mgn, magnfd(0, 0, 300, 200));
    EXPECT_FALSE(r.msh);
    EXPECT_FALSE(r.imd);

    auto empty = std::make_shared<imgd>(0, 0, lawngreen);
    // A 0 x 0 picture counts as no picture, which tmp shows with 100. This is asserted first
    // because the rest of the test means nothing if the picture is not in that state.
    ASSERT_EQ(empty->tmp, 100);
    dtm e(empty, 20, 20, 2);
    EXPECT_FALSE(e.mgn.has_value());
    EXPECT_FALSE(e.msh);
}

// ---------------------------------------------------------------------------------------------
// Working copies and reference canvases

TEST(DtmMakeimd, DestinationCopiesShareOnlyWhereIntended) {
    // The fields are set by hand on an empty document, so makeimd() is tested apart from the
    // start-up constructor. Unlike the unnamed composite there, a picture with a file passes its
    // full path on to the working copy.
    dtm d;
    d.type = 1;
    d.img = picture(40, 30, "/pics/back.png", aquamarine, aquamarine);
    d.makeimd();
    ASSERT_TRUE(d.imd && d.imt);
    EXPECT_EQ(d.imd->tmp, 3);
    EXPECT_EQ(d.imt->tmp, 3);
    EXPECT_NE(d.imd->img, d.img->img);
    EXPECT_EQ(d.imt->img, d.img->img);
    ASSERT_TRUE(d.imd->hasrows() && d.imt->hasrows());
    EXPECT_NE(d.imd->hsvptr[0], d.img->hsvptr[0]);
    EXPECT_NE(d.imt->hsvptr[0], d.img->hsvptr[0]);
    EXPECT_EQ(d.imd->name, "/pics/back.png");

    dtm s;
    s.type = 0;
    s.img = picture(40, 30, "/pics/photo.jpg", lawngreen, lawngreen);
    s.makeimd();
    EXPECT_TRUE(s.imd);
    EXPECT_FALSE(s.imt);
}

TEST(DtmMakeimd, CanvasTakesSizeFromCanvasAndColourAndNamesFromPicture) {
    // Three colours are in play: this background, the lawngreen content and the aquamarine canvas.
    // The pixel read below can thus be traced to exactly one source, the picture's background.
    const QColor bg(10, 20, 30);
    dtm r;
    r.type = 2;
    r.img = picture(40, 30, "/pics/ref.png", bg, lawngreen);
    const imgd canvas(200, 100, aquamarine);
    r.makeimd(canvas);
    ASSERT_TRUE(r.imd && r.imd->img);
    EXPECT_EQ(r.imd->x, 200);
    EXPECT_EQ(r.imd->y, 100);
    EXPECT_EQ(r.imd->tmp, 3);
    EXPECT_EQ(r.imd->clr, bg);
    // (199, 99) is the last pixel of the canvas and lies well outside the 40 x 30 picture, so it
    // also shows that the bitmap has the canvas size.
    EXPECT_EQ(pixelat(*r.imd, 199, 99), rgb(bg));
    EXPECT_EQ(r.imd->name, "/pics/ref.png");
    EXPECT_EQ(r.imd->safe, "ref.png");
    // The canvas has no rows at this stage; they are there once refmake() has run, as the tests
    // below check.
    EXPECT_FALSE(r.imd->hasrows());
}

// Documents without a picture survive every working-copy operation.
TEST(DtmMakeimd, PlaceholderAndEmptyDocuments) {
    dtm none;
    none.makeimd();
    none.makeimd(imgd(20, 20, aquamarine));
    none.refmake();
    EXPECT_FALSE(none.imd);

    dtm p;
    p.type = 1;
    // A document whose picture is empty differs from one with no picture at all: working copies
    // are still created, but they hold no bitmap. Code that uses them must not take a non-null imd
    // as proof that there are pixels.
    p.img = std::make_shared<imgd>(0, 0, aquamarine);
    p.makeimd();
    ASSERT_TRUE(p.imd && p.imt);
    EXPECT_GE(p.imd->tmp, 100); // still no picture: callers test tmp >= 100
    EXPECT_GE(p.imt->tmp, 100);
    EXPECT_FALSE(p.imd->img);
    p.refmake();

    dtm r;
    r.type = 2;
    r.img = std::make_shared<imgd>(0, 0, aquamarine);
    // The canvas has a real size although the picture is empty, so a bitmap is made. Its colour
    // still comes from the picture object, hence aquamarine and not lawngreen below.
    r.makeimd(imgd(50, 40, lawngreen));
    ASSERT_TRUE(r.imd && r.imd->img);
    r.mgn = magnfd(5, 5, 20, 20); // a placement without a picture to draw
    r.refmake();
    ASSERT_TRUE(r.imd->hasrows());
    EXPECT_EQ(pixelat(*r.imd, 10, 10), rgb(aquamarine));
    EXPECT_EQ(r.imd->hsvptr[10][10], clr2hsv(aquamarine));
}

TEST(DtmRefmake, DrawsAtRoundedPlacementOnClearedCanvas) {
    const QColor bg(0, 0, 128), fill(200, 40, 10);
    dtm r;
    r.type = 2;
    r.img = picture(40, 30, "/pics/ref.png", bg, fill);
    r.makeimd(imgd(200, 100, aquamarine));

    // A first placement elsewhere must not survive the second refmake.
    r.mgn = magnfd(0, 0, 40, 30);
    r.refmake();
    ASSERT_EQ(pixelat(*r.imd, 0, 0), rgb(fill));

    // The corner is rounded to whole pixels, 10.5 to 11 and 20.4 to 20. With a size of 100 x 50
    // the last column is 11 + 99 = 110 and the last row 20 + 49 = 69. The 40 x 30 picture is
    // stretched to fit, which its single colour keeps easy to check.
    r.mgn = magnfd(10.5f, 20.4f, 100, 50); // (11, 20) to (110, 69) inclusive
    r.refmake();
    struct probe {
        int x, y;
        bool inside;
    };
    // The probes take the four corners, a middle point and one pixel beyond each side. (0, 0) was
    // covered by the first placement and must be background again, while (39, 29) was its last
    // pixel but also lies inside the second one.
    const probe probes[] = {
        {11, 20, true},   {110, 20, true}, {11, 69, true},   {110, 69, true},
        {60, 45, true},   {10, 20, false}, {11, 19, false},  {111, 20, false},
        {110, 70, false}, {0, 0, false},   {199, 99, false}, {39, 29, true},
    };
    for (const probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ")");
        const QColor want = p.inside ? fill : bg;
        EXPECT_EQ(pixelat(*r.imd, p.x, p.y), rgb(want));
        ASSERT_TRUE(r.imd->hasrows());
        // The rows must follow the redrawn bitmap. They are indexed by y first, whereas pixelat()
        // takes x first.
        EXPECT_EQ(r.imd->hsvptr[size_t(p.y)][p.x], clr2hsv(want));
    }
    // The picture itself is untouched.
    EXPECT_EQ(pixelat(*r.img, 0, 0), rgb(fill));
}

// ---------------------------------------------------------------------------------------------
// Mesh bundles

namespace {

// A laid-out 4 x 3 source bundle with its derived data.
std::unique_ptr<mshp> laidbundle(int32_t t) {
    // The order matters: points and colour planes are filled first, because the two mch calls
    // derive the cell data from them.
    auto p = std::make_unique<mshp>(4, 3, t);
    p->msh.mshini(100, 100);
    p->msh.clrini();
    p->mch.culmtrx(p->msh);
    p->mch.culclrca(p->msh);
    return p;
}

} // namespace

TEST(Mshp, ConstructorsSizeAllThree) {
    mshp a(5, 4, 1);
    EXPECT_EQ(a.msh.wd, 5);
    EXPECT_EQ(a.msh.ht, 4);
    EXPECT_EQ(a.sel.wd, 5);
    EXPECT_EQ(a.sel.ht, 4);
    EXPECT_EQ(a.mch.wd, 5);
    EXPECT_EQ(a.mch.ht, 4);
    EXPECT_EQ(a.mch.type, 1);
    // Selection flags belong to grid points, not cells: (5 + 1) * (4 + 1) = 30.
    EXPECT_EQ(a.sel.pt.size(), size_t(30));

    mshbs m(3, 2, 0);
    m.mshini(60, 40);
    // The point is read before the move, since m may no longer hold its points afterwards.
    const posflt p11 = m.pt(1, 1);
    mshp b(std::move(m));
    EXPECT_EQ(b.msh.wd, 3);
    EXPECT_EQ(b.msh.pt(1, 1), p11);
    EXPECT_EQ(b.sel.pt.size(), size_t(12));
    EXPECT_EQ(b.mch.ntri(), 12);
}

TEST(Mshp, CopyIsDeep) {
    auto a = laidbundle(0);
    a->sel.pt[size_t(a->sel.ptidx(2, 1))] = 1;
    // The flags are written directly, so the counts derived from them have to be refreshed by
    // hand.
    a->sel.checksel();
    const posflt p00 = a->msh.pt(0, 0);

    mshp b(*a);
    EXPECT_EQ(b.msh.pt(0, 0), p00);
    EXPECT_EQ(b.sel.pt[size_t(b.sel.ptidx(2, 1))], 1);
    EXPECT_EQ(b.mch.wd, 4);
    EXPECT_EQ(b.mch.ntri(), 24);

    // One value in each of the points, planes and flags is changed in the copy, because a shared
    // array in any one of them would let the edit reach the original.
    b.msh.pt(0, 0) = {-7, -9};
    b.msh.plane(0, 0, 0) = 0.25f;
    b.sel.pt[size_t(b.sel.ptidx(2, 1))] = 0;
    EXPECT_EQ(a->msh.pt(0, 0), p00);
    EXPECT_FLOAT_EQ(a->msh.plane(0, 0, 0), 1.0f);
    EXPECT_EQ(a->sel.pt[size_t(a->sel.ptidx(2, 1))], 1);
}

TEST(Mshp, ResizeShiftsSelectionAndComputesCellData) {
    auto a = laidbundle(0);
    a->sel.pt[size_t(a->sel.ptidx(1, 1))] = 1;
    a->sel.checksel();

    // The four margins are columns before and after, then rows before and after. One column and
    // one row in front turn 4 x 3 into 5 x 4 and move old point (1, 1) to (2, 2), so its flag must
    // move too and leave (1, 1) clear.
    const mshp b(*a, 1, 0, 1, 0, 1);
    EXPECT_EQ(b.msh.wd, 5);
    EXPECT_EQ(b.msh.ht, 4);
    EXPECT_EQ(b.sel.wd, 5);
    EXPECT_EQ(b.sel.ht, 4);
    EXPECT_EQ(b.sel.pt[size_t(b.sel.ptidx(2, 2))], 1);
    EXPECT_EQ(b.sel.pt[size_t(b.sel.ptidx(1, 1))], 0);
    EXPECT_EQ(b.sel.ptsm, 1); // the flags' derived counts are current

    // Cell data of the new mesh, geometry and colour, ready for rendering.
    ASSERT_EQ(b.mch.ntri(), 40);
    ASSERT_EQ(b.mch.mshseu.size(), size_t(40));
    const posflt step = b.msh.pt(1, 0) - b.msh.pt(0, 0);
    EXPECT_EQ(b.mch.mshseu[0].fwd.org, b.msh.pt(0, 0));
    EXPECT_NEAR(b.mch.mshseu[0].fwd.vx.x, step.x, 1e-3f);
    EXPECT_EQ(b.mch.mshset[0].x0, int32_t(b.msh.pt(0, 0).x));
    const size_t last = size_t(b.mch.ntri() - 1);
    // The second triangle of a cell starts from the corner opposite the first one's. The last
    // triangle, index 39, therefore has its origin at the far corner of the grid, (5, 4).
    EXPECT_EQ(b.mch.mshseu[last].fwd.org, b.msh.pt(5, 4));
    EXPECT_FLOAT_EQ(b.mch.mshseu[0].mix.c0, 1.0f);
    EXPECT_FLOAT_EQ(b.mch.clrc[0].vgain.c0, 1.0f);
    EXPECT_FLOAT_EQ(b.mch.clrc[last].cgain.c0, 1.0f);

    // The original bundle is unchanged.
    EXPECT_EQ(a->msh.wd, 4);
    EXPECT_EQ(a->sel.pt[size_t(a->sel.ptidx(1, 1))], 1);
}

TEST(Mshp, ResizeOfGeometryOnlyMesh) {
    // Type 3 has no colour planes, so only geometry is derived before the resize. Two columns more
    // and one row less give 6 x 2 cells and 24 triangles, and the resize must cope without any
    // colour data.
    mshbs m(4, 3, 3);
    m.mshini(100, 100);
    mshp a(std::move(m));
    a.mch.culmtrx(a.msh);
    const mshp b(a, 0, 2, 0, -1, 1);
    EXPECT_EQ(b.msh.wd, 6);
    EXPECT_EQ(b.msh.ht, 2);
    EXPECT_FALSE(b.msh.hasplanes());
    ASSERT_EQ(b.mch.mshseu.size(), size_t(24));
    EXPECT_EQ(b.mch.mshseu[0].fwd.org, b.msh.pt(0, 0));
}

// ---------------------------------------------------------------------------------------------
// Mesh drawing colours

namespace {

const QColor blue(0, 0, 255), cyan(0, 255, 255), magenta(255, 0, 255), red(255, 0, 0),
    lime(0, 255, 0), yellow(255, 255, 0), white(255, 255, 255), black(0, 0, 0);

void expectscheme(const mshclr& c, const QColor& a, const QColor& b, const QColor& r) {
    // The number is not compared here, because the out-of-range case expects valid colours
    // alongside an invalid number.
    EXPECT_EQ(c.mn1, a);
    EXPECT_EQ(c.mn2, b);
    EXPECT_EQ(c.rct, r);
}

} // namespace

TEST(Mshclr, Schemes) {
    struct tcase {
        int32_t num;
        QColor mn1, mn2, rct;
    };
    const tcase cases[] = {
        {0, blue, cyan, magenta},    {1, lime, yellow, cyan},     {5, red, yellow, magenta},
        {11, red, yellow, white},    {13, yellow, lime, black},   {15, magenta, blue, black},
        {19, lime, red, blue},       {22, magenta, cyan, yellow}, {26, blue, red, lime},
        {29, yellow, lime, magenta},
    };
    for (const tcase& k : cases) {
        SCOPED_TRACE(k.num);
        const mshclr c(k.num);
        EXPECT_EQ(c.num, k.num);
        expectscheme(c, k.mn1, k.mn2, k.rct);
    }
}

TEST(Mshclr, IncrementWrapsAndOutOfRangeKeepsColours) {
    // Starting at 28 lets two increments cover both the step to the last scheme, 29, and the wrap
    // to 0.
    mshclr c(28);
    c.mshclrinc();
    EXPECT_EQ(c.num, 29);
    expectscheme(c, yellow, lime, magenta);
    c.mshclrinc();
    EXPECT_EQ(c.num, 0);
    expectscheme(c, blue, cyan, magenta);

    // The values lie just above the range, just below it and far outside. Setting the colours must
    // then leave those of scheme 7 in place.
    for (int32_t bad : {30, -1, 1000}) {
        SCOPED_TRACE(bad);
        mshclr d(7);
        d.num = bad;
        d.mshclrset();
        expectscheme(d, lime, yellow, white);
    }
}
