// Keys and frames: the end frames are the keys' composites, a middle frame is the composite of
// the blend set by hand, chains and easing place the keys, mismatched keys are named, the morph
// preset, and the export's names, files and cancelling.
#include "edit/framexport.h"
#include "edit/sequence.h"
#include "tests/guiapp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to sit in QString's
// own namespace, which these macros open when Qt is built inside one. With it a failed EXPECT_EQ
// on strings prints the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace morvane {
namespace {

// A w x h picture of stripes and a gradient in the given tint, so that a warp shows.
std::shared_ptr<imgd> picture(int32_t w, int32_t h, int tint) {
    // Format_RGB32 keeps one QRgb for each pixel, which is what allows the cast of scanLine and
    // the direct writes below.
    auto bm = std::make_shared<QImage>(w, h, QImage::Format_RGB32);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(bm->scanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            // s is 0 or 90 by blocks 5 wide and 7 high: (5, 0) gives 90, while (5, 7) gives (1 +
            // 1) % 2 = 0. The hard edges make a small shift of the mesh change pixels.
            const int s = ((x / 5 + y / 7) % 2) * 90;
            row[x] = qRgb((40 + s + tint * 60) % 256, (3 * x + tint * 30) % 256, (2 * y + s) % 256);
        }
    }
    auto im = std::make_shared<imgd>(w, h, QString(), QColor(0, 0, 0));
    im->attach(bm);
    im->img2hsv();
    return im;
}

// Two sources and the destination with 6 x 5 meshes over 96 x 72 pictures.
std::unique_ptr<maincore> work() {
    auto mc = std::make_unique<maincore>();
    mc->dt[0][0] = std::make_shared<dtm>(picture(96, 72, 0), 6, 5, uint8_t(0));
    mc->dt[0][1] = std::make_shared<dtm>(picture(96, 72, 1), 6, 5, uint8_t(0));
    mc->dt[1][0] = std::make_shared<dtm>(picture(96, 72, 2), 6, 5, uint8_t(1));
    // The documents are put into their slots by hand, so the counts must be set to match: two
    // sources and one destination. ApplyInPlaceOrAnew expects the same 2 and 1 from an engine
    // filled by applykey.
    mc->imgprsnm = 2;
    mc->dstprsnm = 1;
    // Each source present goes through transfrmca before the single transfrma call; renderall
    // keeps the same order.
    for (auto& s : mc->dt[0])
        if (s) mc->transfrmca(*s);
    mc->transfrma();
    return mc;
}

// Brings the data derived from a mesh up to date after its points or planes were written directly:
// the averages first, then the mch tables that are computed from the mesh. culmask runs only for
// type 1, the type work() gives the destination. A helper that writes mps or clr must end with
// this call, as bend and fillplane do.
void recompute(dtm& d) {
    mshbs& m = d.msh->msh;
    m.average();
    m.averagebox();
    d.msh->mch.culmtrx(m);
    if (d.type == 1) d.msh->mch.culmask(m);
    d.msh->mch.culclrca(m);
}

// Moves the points of a document by f and recomputes.
template <typename F> void bend(dtm& d, F f) {
    mshbs& m = d.msh->msh;
    // Points outnumber cells by one each way, hence <= in both loops: a mesh of 6 x 5 cells has 7
    // x 6 points. f gets the column and row and returns an offset, not a new position.
    for (int32_t j = 0; j <= m.ht; ++j)
        for (int32_t i = 0; i <= m.wd; ++i) m.pt(i, j) = m.pt(i, j) + f(i, j);
    recompute(d);
}

// Sets one whole colour plane to a single value; k indexes clr, whose planes run from 0 to 8.
void fillplane(dtm& d, int k, float v) {
    std::fill(d.msh->msh.clr[size_t(k)].begin(), d.msh->msh.clr[size_t(k)].end(), v);
    recompute(d);
}

void renderall(maincore& mc) {
    for (auto& s : mc.dt[0])
        if (s) mc.transfrmca(*s);
    mc.transfrma();
}

// Alpha is masked off, so only red, green and blue count. Two null pictures have equal sizes, so
// the isNull test is what keeps a comparison of nothing with nothing from passing.
bool samepixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff)) return false;
    return true;
}

// Key A is the work; key B has the destination bent, source 1 shifted, colour planes changed
// (mix rates included) and, besides, a mask and settings that a frame must not take.
struct twokeys {
    // The initializer runs before the constructor body, so the engine is complete when takekey
    // first reads it. Both keys come from this one engine, a before the edits and b after them;
    // afterwards the engine itself still stands at b's state.
    std::unique_ptr<maincore> mc = work();
    seqkey a, b;
    twokeys() {
        a = takekey(*mc, QStringLiteral("A"));
        // The offset grows with column and row: point (2, 3) moves by (4.8, 0) and the corner (6,
        // 5) by (24, 6).
        bend(*mc->dt[1][0], [](int32_t i, int32_t j) {
            return posflt{float(i * j) * 0.8f, float(i) * 1.5f - 3};
        });
        bend(*mc->dt[0][1], [](int32_t i, int32_t) { return posflt{float(i % 2) * 2.5f, 1.25f}; });
        fillplane(*mc->dt[0][0], 0, 0.25f);
        fillplane(*mc->dt[1][0], 2, 30.0f);
        fillplane(*mc->dt[0][1], 4, 0.5f);
        mc->dt[1][0]->msh->msh.msk[8] = posbyt{1, 1};
        mc->mskwd = 5;
        b = takekey(*mc, QStringLiteral("B"));
    }
};

TEST(Sequence, EndFramesAreTheKeysComposites) {
    twokeys k;
    sequence s;
    s.keys = {k.a, k.b};
    s.frames = 7;
    ASSERT_EQ(s.check(), QString());

    maincore ea, eb;
    applykey(ea, k.a);
    applykey(eb, k.b);
    // One renderer serves all three render calls in this test, so the return from frame 6 to frame
    // 0 also shows that nothing of the later frame stays behind.
    framerender fr(s);
    EXPECT_TRUE(samepixels(fr.render(0), composite(ea)));
    const QImage last = fr.render(6);
    // The last frame is B's meshes with A's mask and settings.
    EXPECT_FALSE(samepixels(last, composite(eb)));
    // Builds the expected last frame: B's meshes and planes, but A's mskwd and mask. The mesh is
    // copied before its mask is replaced, because the key holds it by pointer and a write through
    // that pointer could reach k.b as well.
    seqkey bwithamask = k.b;
    bwithamask.mskwd = k.a.mskwd;
    auto m = std::make_shared<mshbs>(*bwithamask.doc(1, 0)->msh);
    m->msk = k.a.doc(1, 0)->msh->msk;
    bwithamask.doc(1, 0)->msh = m;
    maincore ec;
    applykey(ec, bwithamask);
    EXPECT_TRUE(samepixels(last, composite(ec)));
    // Going back to frame 0 on the same engine gives A again.
    EXPECT_TRUE(samepixels(fr.render(0), composite(ea)));
}

TEST(Sequence, MiddleFrameIsTheBlendSetByHand) {
    for (easing e : {easing::linear, easing::smooth}) {
        twokeys k;
        // B is given A's mask and mskwd, so the two keys differ only in what a frame blends and
        // the hand-made work needs no special case for the mask.
        k.b.mskwd = k.a.mskwd;
        auto m = std::make_shared<mshbs>(*k.b.doc(1, 0)->msh);
        m->msk = k.a.doc(1, 0)->msh->msk;
        k.b.doc(1, 0)->msh = m;
        sequence s;
        s.keys = {k.a, k.b};
        s.frames = 5;
        s.ease = e;
        framerender fr(s);
        // Frame 1 of 5 lies at 1 / (5 - 1) = 0.25 between the two keys. Smooth easing turns that
        // into 0.0625 * 2.5 = 0.15625, so the two passes of the loop expect different pictures.
        const QImage frame = fr.render(1);

        // The work of key A, its meshes moved by hand to the blend at the eased time.
        const float t = e == easing::linear ? 0.25f : 0.25f * 0.25f * (3 - 2 * 0.25f);
        // A fresh work supplies the engine, and each of its documents then takes key A's picture
        // and the blended mesh. Nothing from the sequence code is used for the blend, which keeps
        // the expected picture independent of it.
        auto hand = work();
        for (int32_t q = 0; q < 2; ++q)
            for (int32_t p = 0; p < imgmax; ++p) {
                dtm* d = hand->dt[size_t(q)][size_t(p)].get();
                if (!d) continue;
                d->img = k.a.doc(q, p)->img;
                d->makeimd();
                mshbs& hm = d->msh->msh;
                const mshbs& ma = *k.a.doc(q, p)->msh;
                const mshbs& mb = *k.b.doc(q, p)->msh;
                // A value both keys share stays as it is.
                auto blend = [t](float u, float v) { return u == v ? u : (1 - t) * u + t * v; };
                for (size_t i = 0; i < hm.mps.size(); ++i)
                    hm.mps[i] = {blend(ma.mps[i].x, mb.mps[i].x), blend(ma.mps[i].y, mb.mps[i].y)};
                for (size_t pl = 0; pl < 9; ++pl)
                    for (size_t i = 0; i < hm.clr[pl].size(); ++i)
                        hm.clr[pl][i] = blend(ma.clr[pl][i], mb.clr[pl][i]);
                // Must follow both loops, since the averages and mch tables have to come from the
                // blended points and planes, and must precede renderall.
                recompute(*d);
            }
        renderall(*hand);
        EXPECT_TRUE(samepixels(frame, composite(*hand))) << int(e);
        maincore ea;
        applykey(ea, k.a);
        // Guards against a frame that merely repeats key A, which a blend without effect would
        // give.
        EXPECT_FALSE(samepixels(frame, composite(ea)));
    }
}

TEST(Sequence, EasingAndChains) {
    EXPECT_EQ(ease(easing::linear, 0.3f), 0.3f);
    EXPECT_EQ(ease(easing::smooth, 0.0f), 0.0f);
    EXPECT_EQ(ease(easing::smooth, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(ease(easing::smooth, 0.5f), 0.5f);
    EXPECT_LT(ease(easing::smooth, 0.1f), 0.1f);
    EXPECT_GT(ease(easing::smooth, 0.9f), 0.9f);

    sequence s;
    // framepos needs only the number of keys, so empty ones will do. The position along the chain
    // is f * (keys - 1) / (frames - 1): with 4 frames, frame 1 is at 2/3, pair 0, and frame 2 at
    // 4/3, pair 1 with t = 1/3. A frame exactly on the middle key opens the next pair with t = 0,
    // but the last frame stays in the last pair with t = 1, as no pair follows.
    s.keys.resize(3);
    struct {
        int32_t frames, f, pair;
        float t;
    } cases[] = {
        {5, 0, 0, 0},        {5, 1, 0, 0.5f},     {5, 2, 1, 0}, {5, 3, 1, 0.5f}, {5, 4, 1, 1},
        {4, 1, 0, 2.0f / 3}, {4, 2, 1, 1.0f / 3}, {2, 0, 0, 0}, {2, 1, 1, 1},
    };
    for (const auto& c : cases) {
        s.frames = c.frames;
        // Neither start value occurs in the table, so a result that framepos failed to write shows
        // up.
        int32_t pair = -1;
        float t = -1;
        s.framepos(c.f, pair, t);
        EXPECT_EQ(pair, c.pair) << c.frames << " " << c.f;
        EXPECT_FLOAT_EQ(t, c.t) << c.frames << " " << c.f;
    }

    // The key in the middle of a chain of three over five frames is frame 2 exactly.
    twokeys k;
    seqkey mid = blendkeys(k.a, k.b, 0.5f);
    s.keys = {k.a, k.b, mid};
    s.frames = 5;
    // Frame 2 of 5 is at 2 * 2 / 4 = 1, exactly key k.b. The points are compared without
    // tolerance, so the key's values must come through unrounded.
    const seqkey f2 = s.frame(2);
    EXPECT_EQ(f2.doc(1, 0)->msh->mps, k.b.doc(1, 0)->msh->mps);
    EXPECT_EQ(f2.doc(0, 1)->msh->clr[4], k.b.doc(0, 1)->msh->clr[4]);
    const seqkey f4 = s.frame(4);
    EXPECT_EQ(f4.doc(1, 0)->msh->mps, mid.doc(1, 0)->msh->mps);
}

TEST(Sequence, MismatchedKeysAreNamed) {
    twokeys k;
    seqkey nosrc = k.b;
    nosrc.docs.erase(nosrc.docs.begin() + 1); // source 1
    seqkey small = k.b;
    small.doc(0, 0)->msh = std::make_shared<mshbs>(4, 4, 0);
    struct {
        const seqkey* b;
        const char* text;
    } cases[] = {
        {&nosrc, "Key 1 has source 1 but key 2 has not."},
        {&small, "Source 0 has 6 x 5 cells in key 1 but 4 x 4 in key 2."},
    };
    // The last two arguments are the numbers the message gives the keys; they do not pick keys.
    for (const auto& c : cases) EXPECT_EQ(keymismatch(k.a, *c.b, 1, 2), QString::fromUtf8(c.text));
    EXPECT_EQ(keymismatch(k.a, k.b, 1, 2), QString());

    sequence s;
    s.keys = {k.a, k.b, small};
    // The first pair matches, so the fault is found in the second, and check numbers the keys from
    // one: 2 and 3.
    EXPECT_EQ(s.check(), QStringLiteral("Source 0 has 6 x 5 cells in key 2 but 4 x 4 in key 3."));
    // A single key leaves no pair to blend, so check must refuse it.
    s.keys = {k.a};
    EXPECT_FALSE(s.check().isEmpty());
}

TEST(Sequence, MorphPreset) {
    auto mc = work();
    bend(*mc->dt[0][1], [](int32_t i, int32_t j) { return posflt{float(j), float(i) * 0.5f}; });
    // Gives the destination's plane 3 a value set by the test, so the comparison below would
    // notice a key that reset it.
    fillplane(*mc->dt[1][0], 3, 1.2f);
    seqkey a, b;
    QString why;
    ASSERT_TRUE(morphkeys(*mc, a, b, &why)) << why.toStdString();
    // These references point into the engine's documents. s1 must not be used after source 1 is
    // reset at the end of the test.
    const auto& s0 = mc->dt[0][0]->msh->msh;
    const auto& s1 = mc->dt[0][1]->msh->msh;
    // The destination takes source 0's points in the first key and source 1's in the second, while
    // plane 0 of the sources crosses from 1 and 0 to 0 and 1.
    EXPECT_EQ(a.doc(1, 0)->msh->mps, s0.mps);
    EXPECT_EQ(b.doc(1, 0)->msh->mps, s1.mps);
    for (const seqkey* k : {&a, &b}) {
        const bool isa = k == &a;
        for (float v : k->doc(0, 0)->msh->clr[0]) EXPECT_EQ(v, isa ? 1.0f : 0.0f);
        for (float v : k->doc(0, 1)->msh->clr[0]) EXPECT_EQ(v, isa ? 0.0f : 1.0f);
        // The rest is the work as it is.
        EXPECT_EQ(k->doc(0, 0)->msh->mps, s0.mps);
        EXPECT_EQ(k->doc(0, 1)->msh->mps, s1.mps);
        EXPECT_EQ(k->doc(1, 0)->msh->clr[3], mc->dt[1][0]->msh->msh.clr[3]);
        EXPECT_EQ(k->doc(1, 0)->msh->msk, mc->dt[1][0]->msh->msh.msk);
    }
    // The work itself is untouched.
    for (float v : s1.clr[0]) EXPECT_EQ(v, 1.0f);

    mc->dt[0][1].reset();
    EXPECT_FALSE(morphkeys(*mc, a, b, &why));
    EXPECT_EQ(why, QStringLiteral("The morph needs source 0 and source 1."));
}

// Applying a key to an engine that holds its documents changes the meshes in place and leaves
// the document objects; a key of other pictures replaces them.
TEST(Sequence, ApplyInPlaceOrAnew) {
    twokeys k;
    // Copies the pointers, not the documents, so the later comparison tells whether the same
    // objects are still in their slots. The engine is at B's state here, which gives applykey real
    // changes to make.
    const auto before = k.mc->dt;
    applied r = applykey(*k.mc, k.a);
    EXPECT_FALSE(r.rebuilt);
    EXPECT_EQ(k.mc->dt, before);
    EXPECT_EQ(k.mc->mskwd, k.a.mskwd);
    maincore ea;
    EXPECT_TRUE(applykey(ea, k.a).rebuilt);
    EXPECT_EQ(ea.imgprsnm, 2);
    EXPECT_EQ(ea.dstprsnm, 1);
    EXPECT_TRUE(samepixels(composite(*k.mc), composite(ea)));
}

TEST(Framexport, Patterns) {
    struct {
        const char* pattern;
        const char* fault; // empty: usable
        int32_t f;
        const char* name;
    } cases[] = {
        {"frame%04d.png", "", 7, "frame0007.png"},
        {"f%d.jpg", "", 123, "f123.jpg"},
        {"a%%b%3d.bmp", "", 5, "a%b  5.bmp"},
        {"out/x%02d.png", "", 100, "out/x100.png"},
        {"frame.png", "the name pattern has no number field such as %04d", 0, ""},
        {"%d%d.png", "the name pattern has more than one number field", 0, ""},
        {"frame%04d.gif", "the name pattern must end in .png, .jpg or .bmp", 0, ""},
        {"frame%s.png", "a % in the name pattern must be %d, %Nd, %0Nd or %%", 0, ""},
        {"frame%12d.png", "a % in the name pattern must be %d, %Nd, %0Nd or %%", 0, ""},
        {"", "the name pattern is empty", 0, ""},
    };
    // framename is tried only on patterns that patternfault accepts. A field's width is a minimum:
    // %3d pads 5 with two spaces, and %02d still writes 100 in full.
    for (const auto& c : cases) {
        const QString p = QString::fromUtf8(c.pattern);
        EXPECT_EQ(patternfault(p), QString::fromUtf8(c.fault)) << c.pattern;
        if (!*c.fault) {
            EXPECT_EQ(framename(p, c.f), QString::fromUtf8(c.name)) << c.pattern;
        }
    }
}

// Every picture file in the folder decodes whole; no temporary file is left.
void expectwhole(const QString& dir, int32_t n) {
    // QDir::Files leaves folders out of the count. A leftover or missing file makes the count
    // differ from n, and the message then lists what is there.
    const QStringList all = QDir(dir).entryList(QDir::Files);
    EXPECT_EQ(all.size(), n) << all.join(QLatin1Char(' ')).toStdString();
    for (const QString& f : all) {
        QImageReader r(dir + QLatin1Char('/') + f);
        EXPECT_FALSE(r.read().isNull()) << f.toStdString();
    }
}

TEST(Framexport, WritesEveryFrameOfTheRange) {
    twokeys k;
    sequence s;
    s.keys = {k.a, k.b};
    s.frames = 9;
    QTemporaryDir dir;
    const QString pat = dir.path() + QStringLiteral("/f%03d.png");
    int32_t calls = 0, lastdone = -1;
    const exportresult r = exportframes(
        s, pat, 2, 6,
        [&](int32_t done, int32_t total) {
            // The total is the size of the range, 2 to 6 inclusive, and not the sequence's nine
            // frames. The done count may repeat between calls but must not fall.
            EXPECT_EQ(total, 5);
            EXPECT_GE(done, lastdone);
            lastdone = done;
            ++calls;
            return true;
        },
        3);
    EXPECT_TRUE(r.ok()) << r.summary().toStdString();
    EXPECT_EQ(r.written, 5);
    // upto is a frame number and written a count, so they differ here because the range starts at
    // 2.
    EXPECT_EQ(r.upto, 6);
    EXPECT_EQ(lastdone, 5);
    EXPECT_GT(calls, 0);
    expectwhole(dir.path(), 5);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/f001.png")));
    // The files hold the frames.
    framerender fr(s);
    // PNG is lossless, so the file can be held against a fresh render pixel by pixel.
    EXPECT_TRUE(samepixels(QImage(dir.path() + QStringLiteral("/f004.png")), fr.render(4)));
    EXPECT_EQ(r.summary(), QStringLiteral("5 of 5 frames written (frames 2 to 6)."));
}

TEST(Framexport, CancelKeepsOnlyWholeFiles) {
    twokeys k;
    sequence s;
    s.keys = {k.a, k.b};
    s.frames = 40;
    QTemporaryDir dir;
    const QString pat = dir.path() + QStringLiteral("/f%03d.png");
    int32_t asked = 0;
    const exportresult r = exportframes(
        s, pat, 0, 39,
        [&](int32_t done, int32_t) {
            // Returning false asks for the cancel, here once three frames are done. The limit of
            // 200 calls ends the export even if done never gets that far.
            ++asked;
            return done < 3 && asked < 200;
        },
        4);
    EXPECT_TRUE(r.cancelled);
    EXPECT_LT(r.written, 40);
    // The exact number written is left open between 1 and 39; what must hold is that the folder
    // has just as many files as the result reports.
    EXPECT_GE(r.written, 1);
    expectwhole(dir.path(), r.written);
    EXPECT_TRUE(r.summary().startsWith(QStringLiteral("Export cancelled; ")));
    EXPECT_TRUE(r.summary().contains(QStringLiteral(" of 40 frames written")));
}

TEST(Framexport, FailedWriteSaysHowFarItGot) {
    twokeys k;
    sequence s;
    s.keys = {k.a, k.b};
    s.frames = 12;
    QTemporaryDir dir;
    // A folder where frame 5's file should go: that frame cannot be written.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("f005.png")));
    // Frames 0 to 4 come before the blocked one, so five are written and upto is 4. The null
    // callback shows that progress reports are optional.
    const exportresult r =
        exportframes(s, dir.path() + QStringLiteral("/f%03d.png"), 0, 11, nullptr, 1);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failed, 5);
    EXPECT_EQ(r.upto, 4);
    EXPECT_EQ(r.written, 5);
    EXPECT_TRUE(r.summary().startsWith(QStringLiteral("Frame 5 could not be written (")))
        << r.summary().toStdString();
    EXPECT_TRUE(r.summary().endsWith(QStringLiteral("5 of 12 frames written (frames 0 to 4).")))
        << r.summary().toStdString();
    QDir(dir.path()).rmdir(QStringLiteral("f005.png"));
    // Exactly five files also means that none of frames 6 to 11 was left in the folder after the
    // failure.
    expectwhole(dir.path(), 5);
}

} // namespace
} // namespace morvane
