// The history's bounds and the picture boxes its steps keep.
#include "edit/history.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cstring>
#include <memory>

namespace morvane {
namespace {

step named(const QString& n, size_t bytes) {
    step s;
    s.name = n;
    s.bytes = bytes;
    return s;
}

// A null step becomes "-", so a missing undo or redo step shows as a failed comparison and not as
// a null dereference.
QString name(const step* s) {
    return s ? s->name : QStringLiteral("-");
}

TEST(History, KeepsAtMostItsStepsOldestDroppedFirst) {
    history h;
    EXPECT_EQ(h.maxsteps(), 100u);
    EXPECT_EQ(h.maxbytes(), size_t(1) << 30);
    h.setlimits(3, 1000);
    // Five steps of 10 bytes stay far below 1000 bytes, so only the step bound acts: 0 and 1 go,
    // while 2, 3 and 4 remain with 30 bytes.
    for (int k = 0; k < 5; ++k) h.push(named(QString::number(k), 10));
    EXPECT_EQ(h.size(), 3u);
    EXPECT_EQ(h.bytes(), 30u);
    EXPECT_EQ(name(h.undostep()), QStringLiteral("4"));
    // Undoing drops nothing. After two calls step 2 is the next to undo; after the third none is
    // left and the same step 2 is the first to redo.
    h.undone();
    h.undone();
    EXPECT_EQ(name(h.undostep()), QStringLiteral("2"));
    h.undone();
    EXPECT_FALSE(h.canundo());
    EXPECT_EQ(name(h.redostep()), QStringLiteral("2"));
}

TEST(History, ByteBoundDropsOldStepsButKeepsTheNewestAlone) {
    history h;
    h.setlimits(100, 100);
    h.push(named(QStringLiteral("a"), 40));
    h.push(named(QStringLiteral("b"), 40));
    // The third step brings the sum to 120, over the bound of 100, so a goes and 80 bytes remain.
    h.push(named(QStringLiteral("c"), 40));
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h.bytes(), 80u);
    // At 500 bytes this step breaks the bound by itself: b and c go, but the newest step stays
    // whatever its size.
    h.push(named(QStringLiteral("big"), 500));
    EXPECT_EQ(h.size(), 1u);
    EXPECT_EQ(name(h.undostep()), QStringLiteral("big"));
    // Lowering the bounds trims at once; no steps at all keeps none.
    h.push(named(QStringLiteral("d"), 1));
    h.setlimits(0, 100);
    EXPECT_EQ(h.size(), 0u);
    EXPECT_FALSE(h.canundo());
}

TEST(History, ANewStepDropsWhatCouldBeRedone) {
    history h;
    h.push(named(QStringLiteral("a"), 10));
    h.push(named(QStringLiteral("b"), 10));
    // This makes b the step to redo. Pushing c then replaces it, which leaves a and c with 10 + 10
    // bytes.
    h.undone();
    ASSERT_TRUE(h.canredo());
    h.push(named(QStringLiteral("c"), 10));
    EXPECT_FALSE(h.canredo());
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h.bytes(), 20u);
    EXPECT_EQ(name(h.undostep()), QStringLiteral("c"));
}

TEST(PixelBox, GrabAndPutClipToThePicture) {
    imgd im(40, 30, QColor(10, 20, 30));
    im.img2hsv();
    const pixelbox all = grabbox(im, -5, -5, 100, 100, true);
    EXPECT_EQ(all.x0, 0);
    EXPECT_EQ(all.y1, 30);
    EXPECT_EQ(all.bits.size(), size_t(40 * 30));

    // The box stores its pixels row by row: row 7, column 11 is entry 7 * 40 + 11 = 291. HSV
    // values and bitmap are changed separately because putbox must restore both.
    im.hsvptr[7][11].v += 1;
    reinterpret_cast<uint32_t*>(im.img->scanLine(20))[3] = 0xff123456u;
    putbox(im, all);
    EXPECT_EQ(im.hsvptr[7][11].v, all.hsv[size_t(7 * 40 + 11)].v);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(im.img->constScanLine(20))[3],
              all.bits[size_t(20 * 40 + 3)]);
    // A box that no longer fits the picture is not put.
    imgd small(10, 10, QColor(0, 0, 0));
    small.img2hsv();
    const float was = small.hsvptr[0][0].v;
    putbox(small, all);
    EXPECT_EQ(small.hsvptr[0][0].v, was);
    EXPECT_EQ(small.hsvptr[9][9].v, was);
}

TEST(SparePool, ExchangesPixelsAndTakesBackWhatStepsLetGo) {
    auto pool = std::make_shared<sparepool>();
    imgd im(64, 48, QColor(10, 20, 30));
    im.img2hsv();
    const QImage* bitmap = im.img.get();
    const hsvclr was = im.hsvptr[5][6];
    const uint32_t wasbit = reinterpret_cast<const uint32_t*>(im.img->constScanLine(5))[6];

    std::shared_ptr<imgd> s = pool->take(im, true);
    ASSERT_TRUE(s);
    ASSERT_TRUE(im.swappixels(*s, true));
    // The picture keeps its bitmap object; the spare holds the pixels it had.
    EXPECT_EQ(im.img.get(), bitmap);
    EXPECT_EQ(std::memcmp(&s->hsvptr[5][6], &was, sizeof(hsvclr)), 0);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(s->img->constScanLine(5))[6], wasbit);
    ASSERT_TRUE(im.swappixels(*s, true));
    EXPECT_EQ(std::memcmp(&im.hsvptr[5][6], &was, sizeof(hsvclr)), 0);

    // Let go, the pixels are kept and handed out again for a picture of that size only.
    const imgd* spare = s.get();
    // Dropping the last owner is what hands the pixels back to the pool. The address in spare is
    // kept only for comparing.
    s.reset();
    EXPECT_EQ(pool->size(), 1u);
    imgd other(32, 48, QColor(0, 0, 0));
    other.img2hsv();
    EXPECT_FALSE(im.swappixels(other, false));
    std::shared_ptr<imgd> t = pool->take(other, true);
    EXPECT_NE(t.get(), spare);
    EXPECT_EQ(pool->size(), 1u);
    std::shared_ptr<imgd> u = pool->take(im, true);
    EXPECT_EQ(u.get(), spare);
    EXPECT_EQ(pool->size(), 0u);
    // Beyond its bound the pool keeps nothing.
    pool->setlimit(100);
    // One 64 x 48 bitmap alone needs 64 * 48 * 4 = 12288 bytes, far over the limit of 100, so
    // neither picture is kept.
    u.reset();
    t.reset();
    EXPECT_EQ(pool->size(), 0u);
    EXPECT_EQ(pool->bytes(), 0u);
}

} // namespace
} // namespace morvane
