// Tests of the formula variants of "Transform": invariants of each shape and lattice map, the
// frame and its arrows, the range guard, untouched unselected points, and the commit.
#include "operations/transform.h"

#include "mesh/dtm.h"
#include "mesh/mshbs.h"
#include "mesh/mshch.h"
#include "mesh/seld.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace morvane {
namespace {

using xv = xformvariant;
using params = std::array<float, 6>;

// Fed in as a parameter to check that an undefined input either leaves the points alone (Ellipse)
// or ends in the guard corner (Move-Size).
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// Where the range guard puts a point when either coordinate is below -150000 or is NaN. Both
// coordinates are replaced together, so the cases compare against it exactly, without a tolerance.
constexpr posflt lowcorner{-150000.0f, -150000.0f};

// Points (x0 + step i, y0 + step j), each moved by up to `jitter` in both directions.
mshbs gridmesh(int32_t wd, int32_t ht, float x0, float y0, float step, float jitter = 0,
               unsigned seed = 1) {
    // The mesh has wd x ht cells and therefore (wd + 1) x (ht + 1) points, which is why the loops
    // here and in the tests run up to and including wd and ht.
    mshbs m(wd, ht, 1);
    // The generator is seeded per call, so two calls with the same arguments give identical
    // meshes. The Ellipse comparison of two edits depends on this.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> jit(-jitter, jitter);
    for (int32_t j = 0; j <= ht; ++j)
        for (int32_t i = 0; i <= wd; ++i)
            m.pt(i, j) = {x0 + step * float(i) + (jitter > 0 ? jit(gen) : 0.0f),
                          y0 + step * float(j) + (jitter > 0 ? jit(gen) : 0.0f)};
    // The fit and the box are computed from the point positions, so these calls must come after
    // the points are filled in.
    m.average();
    m.averagebox();
    return m;
}

// A pending edit on a document mesh: the document's selection with its summaries, and the
// working copies of mesh and selection as the panel opens them.
struct edit {
    // The members are initialised in declaration order and docsel is built from doc, so doc has to
    // stay declared before it.
    mshbs doc;
    seld docsel;
    seld worksel;
    mshbs work;

    // Takes the mesh by value and asks the predicate about each point (i, j). The order matters:
    // flags first, then the summaries derived from them, and the working copies last, so that they
    // start out with finished data.
    edit(mshbs m, const std::function<bool(int32_t, int32_t)>& selected)
        : doc(std::move(m)), docsel(doc) {
        for (int32_t j = 0; j <= doc.ht; ++j)
            for (int32_t i = 0; i <= doc.wd; ++i)
                docsel.pt[size_t(docsel.ptidx(i, j))] = selected(i, j) ? 1 : 0;
        // The summaries read the flags set above. Without these calls the box in savgbox and the
        // lattice in savg[0], which the tests use for their expected values, would not belong to
        // this selection.
        docsel.checksel();
        docsel.selaveragebox(doc);
        docsel.selaverage(doc);
        worksel = seld(docsel);
        work = mshbs(doc, 3);
    }

    // Applies one variant with the six panel values and leaves the result in work. The document
    // mesh and selection stay as the reference, so a test can compare work with doc afterwards,
    // and a second run starts again from the document's points. The returned request holds the
    // arrows and the submesh value; g is passed on for the arrows.
    overlayreq run(xv v, params p, float g = 2) {
        opparams prm;
        for (int k = 0; k < 6; ++k) prm.p[k] = p[size_t(k)];
        return transformpoints(v, doc, docsel, worksel, prm, g, work);
    }

    bool sel(int32_t i, int32_t j) const { return worksel.pt[size_t(worksel.ptidx(i, j))] != 0; }
    // Centre and size of the box around the selected points, as selaveragebox left them. With a
    // jittered mesh they are not round numbers, so tests read them here instead of computing them
    // from the grid step.
    posflt c() const { return docsel.savgbox[0]; }
    posflt size() const { return docsel.savgbox[1]; }
};

// Predicate that selects the whole mesh, so that the selection box is the box of all the points.
bool all(int32_t, int32_t) {
    return true;
}

// The tolerance applies to each coordinate separately, so the distance between the two points may
// reach about 1.4 x tol. With tol 0 the coordinates must be equal, and a NaN in either point
// fails.
void expectnear(posflt a, posflt b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
}

std::string at(int32_t i, int32_t j) {
    return "point (" + std::to_string(i) + ", " + std::to_string(j) + ")";
}

// --- Parameter sets that must leave every selected point where it is --------------------------

struct identitycase {
    // One parameter set for the identity test. The tolerance is 0 where the variant is expected to
    // leave the points exactly as they are, and small where the identity comes out of arithmetic
    // that rounds.
    const char* name;
    xv v;
    params p;
    float tol;
};

// Many cases carry non-zero origin factors and a turned frame on purpose: with neutral main
// parameters the moves to the origin and back, and the turn into the frame and out of it, must
// cancel. A sign error in one of them would show up here as a shift.
TEST(TransformIdentity, NeutralParametersLeaveEveryPoint) {
    const identitycase cases[] = {
        {"Scale-Rotate 1, 1, 0", xv::scalerotate, {1, 1, 0, 0.3f, -0.7f, 25}, 1e-3f},
        // rdpdg is a little larger than pi/180, so a full turn overshoots by about 1.5e-5 rad.
        {"Scale-Rotate full turn", xv::scalerotate, {1, 1, 360, -1, 1, 40}, 1e-2f},
        {"Parallelogram 0, 0", xv::parallelogram, {0, 0, 0, 0.5f, 0.5f, 33}, 1e-3f},
        {"Trapezoid1 1, 1, 0", xv::trapezoid1, {1, 1, 0, -0.4f, 0.8f, 70}, 1e-3f},
        {"Trapezoid2 0, 0, 1", xv::trapezoid2, {0, 0, 1, 0.6f, -1, 15}, 1e-3f},
        {"Perspective angles 0", xv::perspective, {0, 0, 5, 0.2f, 0.2f, 50}, 1e-3f},
        {"FanShape central angle 0", xv::fanshape, {0, 30, 0, 0.5f, 0.5f, 10}, 0},
        {"FanShape radius beyond 999000", xv::fanshape, {1e-6f, 30, 0, 0.5f, 0.5f, 10}, 0},
        {"Cylinder all 0", xv::cylinder, {0, 0, 0, 0.3f, 0.3f, 20}, 1e-3f},
        {"Cylinder defaults -0, 0", xv::cylinder, {-0.0f, 0, 0, 0, 0, 0}, 1e-3f},
        {"Ellipse dLeft 10 dRight 5", xv::ellipse, {10, 5, 0, 0.4f, 0.1f, 5}, 0},
        {"Ellipse half difference NaN", xv::ellipse, {nan, 5, 0, 0, 0, 0}, 0},
        {"Array Mesh factors 1", xv::arraymesh, {1, 1, 0, 0, 0, 30}, 1e-3f},
        {"Lean Mesh 0, 0", xv::leanmesh, {0, 0, 0, 0, 0, 45}, 1e-3f},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Jittered points, with a border of unselected ones around the selection. The loop below
        // covers the whole mesh, so it also checks that the border is not touched.
        edit e(gridmesh(9, 7, 120, 80, 17, 4),
               [](int32_t i, int32_t j) { return i >= 2 && i <= 7 && j >= 1 && j <= 6; });
        e.run(tc.v, tc.p);
        for (int32_t j = 0; j <= e.doc.ht; ++j)
            for (int32_t i = 0; i <= e.doc.wd; ++i)
                expectnear(e.work.pt(i, j), e.doc.pt(i, j), tc.tol, at(i, j));
    }
}

// --- Move-Size ---------------------------------------------------------------------------------

TEST(TransformMoveSize, ShiftsAndResizesAboutTheOrigin) {
    // The size factors are relative to the box and are turned into pixel sizes for the run,
    // because Move-Size takes the wanted width and height in pixels in p[2] and p[3]. Its origin
    // factors sit in p[4] and p[5].
    struct {
        const char* name;
        float movex, movey, sizexfactor, sizeyfactor, ox, oy;
    } cases[] = {
        {"moveX 5 at defaults", 5, 0, 1, 1, 0, 0},
        {"moveY -3 with origin on the corner", 0, -3, 1, 1, 1, 1},
        {"double width about the left edge", 0, 0, 2, 1, -1, 0},
        {"half height about the bottom edge", 2, 1, 1, 0.5f, 0.3f, 1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        edit e(gridmesh(6, 5, 50, 40, 12, 2), all);
        // Taken before the run from the jittered points. A case such as double width therefore
        // means 2 x the measured width, not 2 x the nominal 72 pixels.
        const posflt c = e.c(), s = e.size();
        e.run(xv::movesize,
              {tc.movex, tc.movey, s.x * tc.sizexfactor, s.y * tc.sizeyfactor, tc.ox, tc.oy});
        // An origin factor of -1 or 1 is a box edge and 0 is the centre. For double width about
        // the left edge, ox = -1 gives o.x = c.x - s.x / 2: a point on that edge stays, and one on
        // the right edge, s.x away, ends 2 x s.x away.
        const posflt o = c + posflt{s.x * tc.ox / 2, s.y * tc.oy / 2};
        for (int32_t j = 0; j <= e.doc.ht; ++j)
            for (int32_t i = 0; i <= e.doc.wd; ++i) {
                const posflt p = e.doc.pt(i, j);
                const posflt want{o.x + (p.x - o.x) * tc.sizexfactor + tc.movex,
                                  o.y + (p.y - o.y) * tc.sizeyfactor + tc.movey};
                expectnear(e.work.pt(i, j), want, 1e-3f, at(i, j));
            }
    }
}

TEST(TransformMoveSize, FlatBoxSideCountsAsOnePixel) {
    // All selected points on one row: the box height is 0 and is taken as 1, so "sizeY pix" 1
    // keeps the row and nothing is divided by zero.
    edit e(gridmesh(6, 5, 50, 40, 12), [](int32_t, int32_t j) { return j == 2; });
    // The wanted width equals the present one and the wanted height 1 equals the substituted
    // height, so both scale factors are 1 and the row has to stay in place.
    e.run(xv::movesize, {0, 0, e.size().x, 1, 0, 0});
    for (int32_t i = 0; i <= e.doc.wd; ++i)
        expectnear(e.work.pt(i, 2), e.doc.pt(i, 2), 1e-3f, at(i, 2));
}

// --- Scale-Rotate and Parallelogram ------------------------------------------------------------

TEST(TransformScaleRotate, QuarterTurnAboutTheCentre) {
    // Points (100 + 10 i, 200 + 10 j): the centre is (110, 210), so (120, 210) = c + (10, 0).
    edit e(gridmesh(2, 2, 100, 200, 10), all);
    // Exact comparison is possible because the coordinates are small whole numbers. The
    // hand-computed targets below rest on this centre.
    ASSERT_EQ(e.c(), (posflt{110, 210}));
    e.run(xv::scalerotate, {1, 1, 90, 0, 0, 0});
    // Image y grows downwards, so a positive angle turns the x axis towards positive y: the point
    // to the right of the centre ends below it.
    expectnear(e.work.pt(2, 1), {110, 220}, 1e-4f, "c + (10, 0)");
    for (int32_t j = 0; j <= 2; ++j)
        for (int32_t i = 0; i <= 2; ++i) {
            // A quarter turn maps the offset (x, y) to (-y, x). Point (0, 0) has the offset (-10,
            // -10) and must end at c + (10, -10).
            const posflt d = e.doc.pt(i, j) - e.c();
            expectnear(e.work.pt(i, j), e.c() + posflt{-d.y, d.x}, 1e-4f, at(i, j));
        }
}

// The origin factors (-1, -1) select the upper-left corner of the box, which is grid point (0, 0)
// because this mesh has no jitter. The fixed point must not depend on the scale, the angle or the
// turn of the frame.
TEST(TransformScaleRotate, OriginFactorsMinusOneKeepTheUpperLeftCorner) {
    const params ps[] = {
        {2, 0.5f, 30, -1, -1, 20}, {0.3f, 3, -75, -1, -1, 0}, {-1, 1, 180, -1, -1, 290}};
    for (const auto& p : ps) {
        edit e(gridmesh(5, 4, 30, 60, 20), all);
        e.run(xv::scalerotate, p);
        expectnear(e.work.pt(0, 0), e.doc.pt(0, 0), 1e-3f, "upper-left corner");
        // Without this check a transform that does nothing would pass. It also holds for the third
        // set: the mirror and the half turn together are a mirror about the frame's x axis, which
        // still moves the opposite corner.
        EXPECT_GT(
            std::hypot(e.work.pt(5, 4).x - e.doc.pt(5, 4).x, e.work.pt(5, 4).y - e.doc.pt(5, 4).y),
            1.0f)
            << "the opposite corner moves";
    }
}

TEST(TransformScaleRotate, ScaleActsAlongTheTurnedAxes) {
    // Frame turned by 90 degrees: "scaleX" stretches the image's y direction.
    edit e(gridmesh(2, 2, 100, 200, 10), all);
    // With no rotation of its own, the run shows only the effect of the frame: factor 3 takes the
    // offset (0, 10) to (0, 30), while the offset (10, 0) lies along the frame's y axis, where the
    // factor is 1.
    e.run(xv::scalerotate, {3, 1, 0, 0, 0, 90});
    expectnear(e.work.pt(1, 2), e.c() + posflt{0, 30}, 1e-3f, "c + (0, 10)");
    expectnear(e.work.pt(2, 1), e.c() + posflt{10, 0}, 1e-3f, "c + (10, 0)");
}

// The variant shears and does not rotate: at 45 degrees the offset (10, 0) becomes (10, 10) and
// keeps its x part, where a rotation would give about (7.1, 7.1). Each angle acts on one axis
// only, so every angle is tried on a point of both axes.
TEST(TransformParallelogram, AxisAnglesShearTheAxes) {
    struct {
        float ax, ay;
        int32_t i, j;
        posflt want; // offset from the centre
    } cases[] = {
        {45, 0, 2, 1, {10, 10}},  // c + (10, 0): the x axis turns down by 45 degrees
        {45, 0, 1, 2, {0, 10}},   // the y axis stays
        {0, 45, 1, 2, {-10, 10}}, // c + (0, 10): the y axis leans left
        {0, 45, 2, 1, {10, 0}},
    };
    for (const auto& tc : cases) {
        edit e(gridmesh(2, 2, 100, 200, 10), all);
        e.run(xv::parallelogram, {tc.ax, tc.ay, 0, 0, 0, 0});
        expectnear(e.work.pt(tc.i, tc.j), e.c() + tc.want, 1e-3f, at(tc.i, tc.j));
    }
}

// --- Trapezoids --------------------------------------------------------------------------------

TEST(TransformTrapezoid, EdgeFactorsAndAngles) {
    // 6 x 4 cells of 10 pixels: w = 30, h = 20 about the centre.
    struct {
        // Width factors of the top and bottom edges, and an angle that shifts the two edges in
        // opposite directions. Bottom factor 0 is a valid extreme: the whole bottom row collapses
        // onto the centre column.
        float top, bottom, tilt;
    } t1[] = {{0.5f, 1.5f, 0}, {2, 0, 0}, {1, 1, 20}, {0.8f, 1.2f, -35}};
    for (const auto& tc : t1) {
        edit e(gridmesh(6, 4, 100, 100, 10), all);
        e.run(xv::trapezoid1, {tc.top, tc.bottom, tc.tilt, 0, 0, 0});
        const posflt c = e.c();
        // Horizontal shift of the edges, half height x tan(tilt). At 20 degrees it is about 7.28,
        // so the top row moves right by that much and the bottom row left. At -35 degrees the
        // directions are reversed.
        const double sh = 20 * std::tan(double(tc.tilt) * rdpdg);
        for (int32_t i = 0; i <= 6; ++i) {
            // The rows keep their y and each point is scaled from its own offset. With top 0.8 and
            // tilt -35 the upper-left point goes from -30 to -24, then to about -38 after the
            // shift of -14.
            const float dx = e.doc.pt(i, 0).x - c.x;
            expectnear(e.work.pt(i, 0), {float(c.x + dx * tc.top + sh), c.y - 20}, 1e-3f,
                       "top " + at(i, 0));
            expectnear(e.work.pt(i, 4), {float(c.x + dx * tc.bottom - sh), c.y + 20}, 1e-3f,
                       "bottom " + at(i, 4));
        }
    }
    struct {
        // Lean angles of the left and right edges, and a factor on the width at the centre row.
        // Equal angles keep the edges parallel; opposite ones, as in the first case, make the two
        // edges converge towards the top.
        float left, right, width;
    } t2[] = {{20, -20, 1}, {0, 30, 0.5f}, {-10, -10, 2}};
    for (const auto& tc : t2) {
        edit e(gridmesh(6, 4, 100, 100, 10), all);
        e.run(xv::trapezoid2, {tc.left, tc.right, tc.width, 0, 0, 0});
        const posflt c = e.c();
        const double tl = std::tan(double(tc.left) * rdpdg);
        const double tr = std::tan(double(tc.right) * rdpdg);
        for (int32_t j = 0; j <= 4; ++j) {
            // Signed distance from the centre row, where the lean has no effect. For 20, -20, 1
            // the top row has dy = -20: the left edge goes to -30 + 7.28 = -22.72 and the right
            // edge to 22.72, while the bottom row spreads to -37.28 and 37.28.
            const double dy = e.doc.pt(0, j).y - c.y;
            expectnear(e.work.pt(0, j), {float(c.x - 30 * tc.width - tl * dy), e.doc.pt(0, j).y},
                       1e-3f, "left " + at(0, j));
            expectnear(e.work.pt(6, j), {float(c.x + 30 * tc.width - tr * dy), e.doc.pt(6, j).y},
                       1e-3f, "right " + at(6, j));
        }
    }
}

// These variants shape the selection about its centre and then translate it so that the origin is
// back where it was, hence one test for all of them.
TEST(TransformAboutCentre, OriginStaysFixed) {
    // The origin (1/4 right, bottom edge) is a grid point; the translation keeps it in place
    // in a turned frame.
    for (xv v : {xv::trapezoid1, xv::trapezoid2, xv::fanshape, xv::cylinder, xv::ellipse}) {
        SCOPED_TRACE(int(v));
        // The box runs from (100, 100) to (180, 140) with centre (140, 120). Factors 0.5 and 1 put
        // the origin at (140 + 20, 120 + 20) = (160, 140), which is point (6, 4).
        edit e(gridmesh(8, 4, 100, 100, 10), all);
        e.run(v, {0.4f, 1.7f, 0.6f, 0.5f, 1, 25});
        expectnear(e.work.pt(6, 4), e.doc.pt(6, 4), 1e-3f, "origin point");
    }
}

// --- Perspective -------------------------------------------------------------------------------

TEST(TransformPerspective, OriginRowStaysWhenOnlyTilted) {
    // With Angle2 0 the points on the origin's row keep their place; the others move.
    edit e(gridmesh(6, 4, 100, 100, 10), all);
    // Angle1 is 30 and Distance 5; half the box width is 30, so D = 300. A row dy below the origin
    // is scaled in x by 300 cos 30 / (300 cos 30 + dy sin 30): about 0.963 for the bottom row and
    // 1.04 for the top row, and exactly 1 for dy = 0.
    e.run(xv::perspective, {30, 0, 5, 0, 0, 0});
    for (int32_t i = 0; i <= 6; ++i) expectnear(e.work.pt(i, 2), e.doc.pt(i, 2), 1e-3f, at(i, 2));
    // Guards against a result in which nothing moves. By the factor 1.04 the corner goes from -30
    // to about -31.2.
    EXPECT_GT(std::fabs(e.work.pt(0, 0).x - e.doc.pt(0, 0).x), 0.5f);
    // Rows on the positive y side of the origin narrow, those on the other side widen.
    EXPECT_LT(e.work.pt(6, 4).x - e.work.pt(0, 4).x, e.work.pt(6, 0).x - e.work.pt(0, 0).x);
}

// The last case fixes the order of the two tilts, Angle1 first and Angle2 on its result. With D =
// 80 the offset (20, -10) has den = 69.28 - 5 = 64.28 and becomes (21.56, -12.45). Then e = 1 -
// 0.5 x 12.45 / 80 = 0.922, and x / e and y cos 30 / e give (23.37, -11.69).
TEST(TransformPerspective, ValuesComputedByHand) {
    // Box from (80, 40) to (120, 60): c = (100, 50), w = 20, so "Distance" d gives D = 40 d.
    struct {
        float a1, a2, dist;
        int32_t i, j;
        posflt want; // offset from the centre
    } cases[] = {
        {0, 30, 5, 3, 2, {9.75610f, 8.44902f}},     // (10, 10): e = 1 + sin 30 x 10 / 200
        {0, -30, 5, 0, 2, {-20.51282f, 8.88231f}},  // (-20, 10): the other tilt widens
        {30, 0, 5, 3, 2, {9.71942f, 11.22303f}},    // (10, 10): den = 200 cos 30 + 10 sin 30
        {30, 30, 2, 4, 0, {23.37371f, -11.68686f}}, // (20, -10)
    };
    for (const auto& tc : cases) {
        edit e(gridmesh(4, 2, 80, 40, 10), all);
        e.run(xv::perspective, {tc.a1, tc.a2, tc.dist, 0, 0, 0});
        expectnear(e.work.pt(tc.i, tc.j), e.c() + tc.want, 2e-4f, at(tc.i, tc.j));
    }
}

TEST(TransformPerspective, ZeroDistanceEndsInTheGuardCorner) {
    // Distance 0: every denominator that is zero takes its replacement, but 0/0 remains in the
    // vertical term, so the selected points go to the guard corner instead of becoming NaN.
    for (float a1 : {0.0f, 30.0f}) {
        // Two columns stay unselected, to show that the guard replaces only selected points even
        // when the whole computation has broken down.
        edit e(gridmesh(6, 4, 100, 100, 10), [](int32_t i, int32_t) { return i < 4; });
        e.run(xv::perspective, {a1, 20, 0, 0, 0, 0});
        for (int32_t j = 0; j <= 4; ++j)
            for (int32_t i = 0; i <= 6; ++i)
                EXPECT_EQ(e.work.pt(i, j), i < 4 ? lowcorner : e.doc.pt(i, j)) << at(i, j);
    }
}

// --- FanShape ----------------------------------------------------------------------------------

TEST(TransformFanShape, ColumnsBecomeArcsAboutTheFanCentre) {
    // The cases cover a positive, a negative and a large central angle. Their fan radii are about
    // 38.2, -57.3 and 12.7, and the last one is smaller than half the width of the box.
    struct {
        float central, tilt;
    } cases[] = {{30, 0}, {-20, 15}, {90, -40}};
    for (const auto& tc : cases) {
        edit e(gridmesh(6, 4, 100, 100, 10), all);
        e.run(xv::fanshape, {tc.central, tc.tilt, 0, 0, 0, 0});
        const posflt c = e.c();
        // The fan radius is the half height divided by the central angle in radians, so that the
        // centre column keeps its length as an arc. Its sign is that of the angle and decides on
        // which side the fan centre lies.
        const double h = 20, rho = h / double(tc.central * rdpdg);
        const double tau = double(tc.tilt) * rdpdg;
        // The fan centre lies at distance rho from the box centre, against the tilted x direction.
        // With a negative rho the same formula puts it on the other side.
        const double fx = c.x - rho * std::cos(tau), fy = c.y - rho * std::sin(tau);
        for (int32_t j = 0; j <= 4; ++j)
            for (int32_t i = 0; i <= 6; ++i) {
                const posflt q = e.work.pt(i, j);
                // Each column keeps its horizontal offset as a difference in radius. For the 90
                // degree case the left column has 12.73 - 30 = -17.27: it lies beyond the fan
                // centre, so the distance is compared with the absolute value.
                const double r = rho + (e.doc.pt(i, j).x - c.x);
                EXPECT_NEAR(std::hypot(q.x - fx, q.y - fy), std::fabs(r), 1e-2) << at(i, j);
            }
        // The top and bottom edges span the angles tilt - central and tilt + central.
        for (int32_t j : {0, 4}) {
            // Column 3 is the centre column, whose radius is rho itself. The distance check above
            // cannot see where on its arc a point lies, so the angle is checked separately.
            const posflt q = e.work.pt(3, j);
            // With a negative radius the vector from the fan centre points the opposite way.
            // Flipping it makes the angle comparable; the wanted values run from -130 to 50
            // degrees, so atan2 does not wrap.
            const double sign = rho > 0 ? 1 : -1;
            const double ang = std::atan2(sign * (q.y - fy), sign * (q.x - fx));
            const double want = (tc.tilt + (j == 0 ? -tc.central : tc.central)) * double(rdpdg);
            EXPECT_NEAR(ang, want, 1e-4) << at(3, j);
        }
    }
}

// --- Cylinder and Ellipse ----------------------------------------------------------------------

TEST(TransformBulge, EdgesStayAndTheMiddleRowMovesByDLeftAndDRight) {
    // With the origin on the top edge and no tilt, the top and bottom rows stay and the middle
    // row moves right by dLeft at the left edge and dRight at the right edge. Ellipse with both
    // values 0 behaves as a half difference of 0.2, that is dLeft -0.2 and dRight 0.2.
    struct {
        // The Ellipse cases all have dright above dleft, or both 0: as the identity cases show, a
        // negative half difference such as (5 - 10) / 2 leaves the points alone.
        const char* name;
        xv v;
        float dleft, dright, wantleft, wantright;
    } cases[] = {
        {"Cylinder 3, 7", xv::cylinder, 3, 7, 3, 7},
        {"Cylinder -4, 2", xv::cylinder, -4, 2, -4, 2},
        {"Cylinder 5, -5", xv::cylinder, 5, -5, 5, -5},
        {"Ellipse 2, 6", xv::ellipse, 2, 6, 2, 6},
        {"Ellipse -1, 4", xv::ellipse, -1, 4, -1, 4},
        {"Ellipse -0, 0", xv::ellipse, -0.0f, 0, -0.2f, 0.2f},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        edit e(gridmesh(6, 4, 100, 100, 10), all);
        // The origin factor -1 in y pins the top edge. With the origin on the middle row, that row
        // would be held instead and the edges would move.
        e.run(tc.v, {tc.dleft, tc.dright, 0, 0.4f, -1, 0});
        for (int32_t i = 0; i <= 6; ++i) {
            expectnear(e.work.pt(i, 0), e.doc.pt(i, 0), 2e-3f, "top " + at(i, 0));
            expectnear(e.work.pt(i, 4), e.doc.pt(i, 4), 2e-3f, "bottom " + at(i, 4));
        }
        expectnear(e.work.pt(0, 2), e.doc.pt(0, 2) + posflt{tc.wantleft, 0}, 2e-3f, "left");
        expectnear(e.work.pt(6, 2), e.doc.pt(6, 2) + posflt{tc.wantright, 0}, 2e-3f, "right");
        // The shift varies linearly along the middle row, so the centre column gets the mean of
        // the two edge values: 5 for 3 and 7, and 0 for 5 and -5.
        expectnear(e.work.pt(3, 2), e.doc.pt(3, 2) + posflt{(tc.wantleft + tc.wantright) / 2, 0},
                   2e-3f, "centre");
    }
}

TEST(TransformEllipse, BothZeroMatchesHalfDifferencePointTwo) {
    // Both edits use the default seed, so they start from the same jittered points and their
    // results can be compared directly.
    edit a(gridmesh(7, 5, 60, 90, 13, 3), all), b(gridmesh(7, 5, 60, 90, 13, 3), all);
    a.run(xv::ellipse, {-0.0f, 0, 0, 0.7f, -0.2f, 35});
    b.run(xv::ellipse, {-0.2f, 0.2f, 0, 0.7f, -0.2f, 35});
    for (int32_t j = 0; j <= 5; ++j)
        for (int32_t i = 0; i <= 7; ++i) {
            expectnear(a.work.pt(i, j), b.work.pt(i, j), 1e-4f, at(i, j));
            // Needed because two runs that both left the points alone would agree as well.
            EXPECT_NE(a.work.pt(i, j), a.doc.pt(i, j)) << "points move: " << at(i, j);
        }
}

TEST(TransformEllipse, OriginFarOutsideSendsTheSelectionToTheGuardCorner) {
    edit e(gridmesh(6, 4, 100, 100, 10), [](int32_t i, int32_t j) { return i + j > 3; });
    // Factor 30 in y puts the origin 30 half heights, or 600 pixels, below the centre of the 40
    // pixel high box. Each selected point must then end in the same corner, and the unselected
    // ones must keep their exact positions.
    e.run(xv::ellipse, {0, 6, 0, 0, 30, 0});
    for (int32_t j = 0; j <= 4; ++j)
        for (int32_t i = 0; i <= 6; ++i)
            EXPECT_EQ(e.work.pt(i, j), i + j > 3 ? lowcorner : e.doc.pt(i, j)) << at(i, j);
}

// --- Lattice variants --------------------------------------------------------------------------

TEST(TransformRectangleMesh, ReproducesTheStartGridFromItsStep) {
    // A selected block of an initial grid, laid out again with the grid's own step, comes back
    // unchanged whatever the origin factors, even when the document's points were disturbed
    // only outside the block.
    const params origins[] = {{0, 0}, {0, 0, 0, -1, -1}, {0, 0, 0, 1, 0.5f}, {0, 0, 0, 3, -2}};
    // Only entries 3 and 4 of each set are used; the steps come from the grid. Factors beyond 1
    // place the origin outside the box, which must not change the result either.
    for (const auto& o : origins) {
        mshbs grid(12, 9, 1);
        grid.mshini(640, 480);
        // The same value is passed for both lattice steps, so the test relies on mshini laying out
        // square cells.
        const float step = grid.pt(1, 0).x - grid.pt(0, 0).x;
        mshbs disturbed(grid);
        // Column 0 is outside the block, which starts at column 2. If the lattice were anchored to
        // the mesh's first points instead of the selection, the block would come back shifted by
        // this disturbance.
        for (int32_t j = 0; j <= 9; ++j) disturbed.pt(0, j) += posflt{-5, 7};
        auto block = [](int32_t i, int32_t j) { return i >= 2 && i <= 9 && j >= 3 && j <= 8; };
        edit e(disturbed, block);
        // Box 5 holds 37 although the rotation in p[2] is 0. The unchanged block shows that this
        // value does not turn the lattice itself.
        e.run(xv::rectanglemesh, {step, step, 0, o[3], o[4], 37});
        for (int32_t j = 0; j <= 9; ++j)
            for (int32_t i = 0; i <= 12; ++i)
                expectnear(e.work.pt(i, j), block(i, j) ? grid.pt(i, j) : disturbed.pt(i, j), 1e-3f,
                           at(i, j));
    }
}

TEST(TransformRectangleMesh, RotateAngleTurnsTheLatticeSteps) {
    // The points are jittered, yet the steps below must be regular: the new positions come from
    // the lattice and not from the old spacing.
    edit e(gridmesh(5, 5, 80, 80, 9, 3, 7), all);
    e.run(xv::rectanglemesh, {12, 8, 90, 0, 0, 0});
    for (int32_t j = 0; j < 5; ++j)
        for (int32_t i = 0; i < 5; ++i) {
            // A quarter turn takes the step (12, 0) to (0, 12) and (0, 8) to (-8, 0). The loops
            // stop one short of the last point because each check looks at the next column and the
            // next row.
            expectnear(e.work.pt(i + 1, j) - e.work.pt(i, j), {0, 12}, 1e-3f, "x step " + at(i, j));
            expectnear(e.work.pt(i, j + 1) - e.work.pt(i, j), {-8, 0}, 1e-3f, "y step " + at(i, j));
        }
}

TEST(TransformArrayMesh, FactorsPullTowardTheFittedLattice) {
    struct {
        const char* name;
        float fx, fy, angle;
        // Receives the document's point p and its lattice point g. A factor is the share of the
        // distance from the lattice that remains, so 0 gives g, 1 gives p and 0.5 the midpoint.
        std::function<posflt(posflt p, posflt g)> want;
    } cases[] = {
        {"factors 0 give the lattice", 0, 0, 30, [](posflt, posflt g) { return g; }},
        {"factors 0.5 give the midpoint", 0.5f, 0.5f, 70,
         [](posflt p, posflt g) { return (p + g) / 2; }},
        {"x snapped, y kept", 0, 1, 0,
         [](posflt p, posflt g) {
             return posflt{g.x, p.y};
         }},
        {"turned frame: y snapped", 0, 1, 90,
         [](posflt p, posflt g) {
             return posflt{p.x, g.y};
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        edit e(gridmesh(8, 6, 40, 30, 15, 5, 3), all);
        // With equal factors the frame angle must not matter, which is why the first two cases use
        // arbitrary angles. At 90 degrees the x factor acts along image y, so the pair 0, 1 snaps
        // y and keeps x.
        const overlayreq ov = e.run(xv::arraymesh, {tc.fx, tc.fy, 0, 0, 0, tc.angle});
        EXPECT_EQ(ov.submesh, 2);
        // The affine fit of the selection maps grid indices to pixels, so multiply(i, j) is the
        // regular position of point (i, j). It is read from the document's selection, which the
        // run leaves as it was.
        const mtrxdt lat = e.docsel.savg[0];
        // A selection without a proper fit, such as points on one line, would make the comparison
        // meaningless, so the test stops here.
        ASSERT_NE(lat.det, 0.0f);
        for (int32_t j = 0; j <= 6; ++j)
            for (int32_t i = 0; i <= 8; ++i)
                expectnear(e.work.pt(i, j),
                           tc.want(e.doc.pt(i, j), lat.multiply(float(i), float(j))), 1e-3f,
                           at(i, j));
    }
}

TEST(TransformLeanMesh, BoxEdgesStayWhileTheInteriorLeans) {
    struct {
        float fx, fy;
    } cases[] = {{30, 0}, {-50, 0}, {0, 80}, {40, -20}};
    for (const auto& tc : cases) {
        edit e(gridmesh(8, 6, 100, 100, 10), all);
        const overlayreq ov = e.run(xv::leanmesh, {tc.fx, tc.fy, 0, 0, 0, 0});
        EXPECT_EQ(ov.submesh, 1);
        for (int32_t j = 0; j <= 6; ++j)
            for (int32_t i = 0; i <= 8; ++i) {
                // Columns 0 and 8 must keep x and rows 0 and 6 must keep y; the other coordinate
                // may change there. The order checks make sure that no point passes its neighbour,
                // which would fold the mesh.
                const posflt p = e.doc.pt(i, j), q = e.work.pt(i, j);
                if (i == 0 || i == 8) {
                    EXPECT_NEAR(q.x, p.x, 1e-3) << at(i, j);
                }
                if (j == 0 || j == 6) {
                    EXPECT_NEAR(q.y, p.y, 1e-3) << at(i, j);
                }
                if (i < 8) {
                    EXPECT_LT(q.x, e.work.pt(i + 1, j).x) << "order kept " << at(i, j);
                }
                if (j < 6) {
                    EXPECT_LT(q.y, e.work.pt(i, j + 1).y) << "order kept " << at(i, j);
                }
            }
        // Point (4, 3) is the centre of the box. The paired checks fix the direction of the lean:
        // a positive factor moves it by more than 0.5, a negative one by less than -0.5, and with
        // factor 0 it has to stay between the two.
        const posflt mid = e.work.pt(4, 3) - e.doc.pt(4, 3);
        EXPECT_EQ(mid.x > 0.5f, tc.fx > 0);
        EXPECT_EQ(mid.x < -0.5f, tc.fx < 0);
        EXPECT_EQ(mid.y > 0.5f, tc.fy > 0);
        EXPECT_EQ(mid.y < -0.5f, tc.fy < 0);
    }
}

// --- Overlay -----------------------------------------------------------------------------------

TEST(TransformOverlay, ArrowsComputedByHand) {
    // Selected box from (80, 40) to (120, 60): c = (100, 50), S = (40, 20); g = 2.
    struct {
        const char* name;
        xv v;
        params p;
        // Five points per arrow: tail, tip, the two barbs and the tip again. In the first case the
        // arrow along x reaches 10 beyond the box on both sides, from 70 to 130. Its barbs lie 6
        // behind the tip and 3.2 to each side, those of the second arrow 6 behind and 1.8 to each
        // side, so the two can be told apart.
        std::array<posflt, 10> want;
    } cases[] = {
        {"frame at 0 degrees, origin in the centre",
         xv::scalerotate,
         {1, 1, 0, 0, 0, 0},
         {{{70, 50},
           {130, 50},
           {124, 53.2f},
           {124, 46.8f},
           {130, 50},
           {100, 30},
           {100, 70},
           {101.8f, 64},
           {98.2f, 64},
           {100, 70}}}},
        // Turned by 90 degrees: w = 10, h = 20, u = (0, 1), n = (-1, 0).
        {"frame at 90 degrees",
         xv::parallelogram,
         {0, 0, 0, 0, 0, 90},
         {{{100, 30},
           {100, 70},
           {96.8f, 64},
           {103.2f, 64},
           {100, 70},
           {130, 50},
           {70, 50},
           {76, 51.8f},
           {76, 48.2f},
           {70, 50}}}},
        // Move-Size takes its origin from boxes 4 and 5 and never turns.
        {"Move-Size origin on the right edge",
         xv::movesize,
         {0, 0, 40, 20, 1, -1},
         {{{90, 40},
           {150, 40},
           {144, 43.2f},
           {144, 36.8f},
           {150, 40},
           {120, 20},
           {120, 60},
           {121.8f, 54},
           {118.2f, 54},
           {120, 60}}}},
        // Rectangle Mesh: angle from the hidden box 5, origin from boxes 3 and 4.
        {"Rectangle Mesh",
         xv::rectanglemesh,
         {10, 10, 0, -1, 0, 0},
         {{{50, 50},
           {110, 50},
           {104, 53.2f},
           {104, 46.8f},
           {110, 50},
           {80, 30},
           {80, 70},
           {81.8f, 64},
           {78.2f, 64},
           {80, 70}}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        edit e(gridmesh(4, 2, 80, 40, 10), all);
        const overlayreq ov = e.run(tc.v, tc.p, 2);
        EXPECT_EQ(ov.submesh, 1);
        // The order of the points is part of the result, so every index is compared and not just
        // the set of positions.
        for (size_t k = 0; k < 10; ++k)
            expectnear(ov.arrow[k], tc.want[k], 2e-4f, "arrow " + std::to_string(k));
    }
}

// --- Range guard -------------------------------------------------------------------------------

TEST(TransformRangeGuard, ReplacesBothCoordinatesTogether) {
    constexpr posflt highcorner{150000.0f, 150000.0f};
    struct {
        float movex, movey;
        // The low corner wins when the coordinates violate opposite limits, as in (-200000,
        // 200000), and NaN counts as low. Only a point that is too large, with nothing too small
        // or undefined, goes to the high corner.
        posflt want;
    } cases[] = {
        {200000, 0, highcorner}, {-200000, 0, lowcorner},      {0, 200000, highcorner},
        {0, -200000, lowcorner}, {-200000, 200000, lowcorner}, {200000, -200000, lowcorner},
        {nan, 0, lowcorner},     {0, nan, lowcorner},          {1e38f, 1e38f, highcorner},
    };
    for (const auto& tc : cases) {
        edit e(gridmesh(3, 3, 10, 10, 10), [](int32_t i, int32_t) { return i == 1; });
        // One selected column has a box width of 0, so sizeX is 0 as well. All its points lie on
        // the centre's x, so the x scale has nothing to act on and the move alone decides the
        // outcome.
        const posflt s = e.size();
        e.run(xv::movesize, {tc.movex, tc.movey, s.x, s.y, 0, 0});
        for (int32_t j = 0; j <= 3; ++j)
            for (int32_t i = 0; i <= 3; ++i)
                EXPECT_EQ(e.work.pt(i, j), i == 1 ? tc.want : e.doc.pt(i, j))
                    << tc.movex << ", " << tc.movey << ": " << at(i, j);
    }
}

// --- Every variant -----------------------------------------------------------------------------

TEST(TransformAllVariants, OnlySelectedPointsAreWrittenAndRunsDoNotAccumulate) {
    // A fixed seed makes every trial repeatable; the trace message names the trial and the variant
    // that failed.
    std::mt19937 gen(20240611);
    std::uniform_int_distribution<int32_t> dim(mshmin, 20);
    std::uniform_real_distribution<float> par(-100, 100), fac(-2, 2), ang(0, 360), un(0, 1);
    for (int trial = 0; trial < 15; ++trial) {
        const int32_t wd = dim(gen), ht = dim(gen);
        // Between 10 and 90 percent of the points are selected, so sparse and dense selections
        // both occur.
        const float prob = 0.1f + 0.8f * un(gen);
        std::vector<uint8_t> flags(size_t((wd + 1) * (ht + 1)));
        for (auto& f : flags) f = un(gen) < prob;
        // Three points off one grid line, so that the selection has a fitted lattice.
        flags[0] = flags[size_t(wd + 2)] = flags[size_t(2 * wd + 3)] = 1;
        // One mesh per trial, shared by all the variants. Each edit takes its own copy, so the
        // variants cannot influence each other.
        const mshbs doc =
            gridmesh(wd, ht, 500 * un(gen), 500 * un(gen), 5 + 20 * un(gen), 4 * un(gen), gen());
        for (int32_t v = 0; v < 12; ++v) {
            params p;
            for (float& x : p) x = par(gen);
            p[3] = fac(gen);
            p[4] = fac(gen);
            p[5] = ang(gen);
            // Variant 0 keeps its origin factors in boxes 4 and 5, so these are drawn again from
            // the small factor range. The comma puts both assignments under the condition;
            // splitting them into two statements without braces would change box 5 for every
            // variant.
            if (v == 0) p[4] = fac(gen), p[5] = fac(gen);
            SCOPED_TRACE("trial " + std::to_string(trial) + " variant " + std::to_string(v));
            edit e(doc, [&](int32_t i, int32_t j) { return flags[size_t(j * (wd + 1) + i)] != 0; });
            // Mark the unselected points of the working copy and scramble the selected ones.
            for (size_t k = 0; k < flags.size(); ++k)
                e.work.mps[k] = flags[k] ? posflt{float(k), -1} : posflt{-7, float(k)};
            e.run(xformvariant(v), p);
            const std::vector<posflt> first = e.work.mps;
            for (size_t k = 0; k < flags.size(); ++k) {
                const posflt q = first[k];
                if (!flags[k]) {
                    // The marker must survive, not the document's position: an unselected point
                    // may not even be rewritten with its original value.
                    EXPECT_EQ(q, (posflt{-7, float(k)})) << "unselected point " << k;
                } else {
                    // The limits themselves are allowed, since guarded points sit exactly on them.
                    // A NaN fails each comparison, so this also checks that no undefined position
                    // gets through.
                    EXPECT_TRUE(q.x >= -150000 && q.x <= 150000 && q.y >= -150000 && q.y <= 150000)
                        << "point " << k << " at " << q.x << ", " << q.y;
                }
            }
            // The working copy now holds transformed points. Identical results show that the
            // positions are computed from the document each time, so dragging a parameter in the
            // panel does not add up its steps.
            e.run(xformvariant(v), p);
            EXPECT_EQ(e.work.mps, first) << "a second run gives the same positions";
        }
    }
}

TEST(TransformAllVariants, MismatchedWorkingCopyIsLeftAlone) {
    edit e(gridmesh(6, 6, 10, 10, 10), all);
    // One column wider than the document, so its points cannot be matched by index. The run must
    // then write nothing and report submesh 0.
    mshbs other = gridmesh(7, 6, 0, 0, 1);
    const std::vector<posflt> before = other.mps;
    opparams prm;
    prm.p[0] = 2;
    for (int32_t v = 0; v < 12; ++v) {
        const overlayreq ov =
            transformpoints(xformvariant(v), e.doc, e.docsel, e.worksel, prm, 2, other);
        EXPECT_EQ(ov.submesh, 0);
        EXPECT_EQ(other.mps, before);
    }
}

// --- Commit ------------------------------------------------------------------------------------

TEST(TransformCommit, DocumentTakesThePointsAndTheSelection) {
    mshp doc(gridmesh(6, 5, 30, 40, 12, 2));
    // The mask and one colour value are set to something recognisable, so that the later
    // comparisons would notice if the commit replaced more than the point positions.
    for (auto& m : doc.msh.msk) m = {1, 0};
    doc.msh.clr[3][5] = 0.25f;
    // Selects row 1, seven points. The summaries and triangle maps computed next belong to the old
    // positions, so any of them left stale by the commit will differ from the fresh ones below.
    for (int32_t i = 0; i <= 6; ++i) doc.sel.pt[size_t(doc.sel.ptidx(i, 1))] = 1;
    doc.sel.checksel();
    doc.sel.selaveragebox(doc.msh);
    doc.sel.selaverage(doc.msh);
    doc.mch.culmtrx(doc.msh);
    const mshbs original = doc.msh;

    seld worksel(doc.sel);
    mshbs work(doc.msh, 3);
    worksel.pt[size_t(worksel.ptidx(3, 3))] = 1; // the working selection differs
    opparams prm;
    prm.p[0] = 2;
    prm.p[1] = 2;
    prm.p[2] = 30;
    transformpoints(xv::scalerotate, doc.msh, doc.sel, worksel, prm, 2, work);
    // Copied before the commit, because afterwards the working copy no longer holds these
    // positions.
    const std::vector<posflt> moved = work.mps;

    ASSERT_TRUE(committransform(doc, work, worksel));
    EXPECT_EQ(doc.msh.mps, moved);
    // The commit exchanges the positions instead of copying them, so the caller gets the old
    // points back in its working copy.
    EXPECT_EQ(work.mps, original.mps) << "the working copy holds the old points";
    EXPECT_EQ(doc.msh.msk, original.msk);
    EXPECT_EQ(doc.msh.clr, original.clr);

    // Selection: the working flags, with every summary recomputed on the new points.
    EXPECT_EQ(doc.sel.ptsm, 8);
    // Built from the flags alone and the same sequence of calls as in the edit fixture. The same
    // computation on the same points must give equal results, so no tolerance is used.
    seld fresh(doc.msh);
    fresh.pt = doc.sel.pt;
    fresh.checksel();
    fresh.selaveragebox(doc.msh);
    fresh.selaverage(doc.msh);
    EXPECT_EQ(doc.sel.tr, fresh.tr);
    EXPECT_EQ(doc.sel.rd, fresh.rd);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(doc.sel.savgbox[k], fresh.savgbox[k]);
    EXPECT_EQ(doc.sel.savg[0], fresh.savg[0]);

    // Mesh fit and box, and triangle maps, of the new points.
    mshbs refit(doc.msh);
    // The copy brings the document's fit and box with it; computing both again makes the
    // comparison independent of what the commit stored.
    refit.average();
    refit.averagebox();
    EXPECT_EQ(doc.msh.avg[0], refit.avg[0]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(doc.msh.avgbox[k], refit.avgbox[k]);
    mshch maps(doc.msh);
    maps.culmtrx(doc.msh);
    // The forward map is compared in one set of triangles and the inverse map in the other, for
    // every triangle of the mesh.
    for (int32_t t = 0; t < maps.ntri(); ++t) {
        EXPECT_EQ(doc.mch.mshseu[size_t(t)].fwd, maps.mshseu[size_t(t)].fwd) << "triangle " << t;
        EXPECT_EQ(doc.mch.mshset[size_t(t)].inv, maps.mshset[size_t(t)].inv) << "triangle " << t;
    }
}

TEST(TransformCommit, RefusesAWorkingCopyOfAnotherSize) {
    mshp doc(gridmesh(6, 5, 30, 40, 12));
    const std::vector<posflt> before = doc.msh.mps;
    mshbs work = gridmesh(5, 5, 0, 0, 1);
    // Built from the small mesh, so the working pair is consistent in itself and differs only from
    // the document. The refusal must come before any point is exchanged, which the unchanged
    // positions confirm.
    seld worksel(work);
    EXPECT_FALSE(committransform(doc, work, worksel));
    EXPECT_EQ(doc.msh.mps, before);
}

} // namespace
} // namespace morvane
