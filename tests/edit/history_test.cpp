// The history's bounds and the picture boxes its steps keep.
#include "edit/history.h"

#include <gtest/gtest.h>

#include <QColor>

namespace morvane {
namespace {

step named(const QString& n, size_t bytes) {
    step s;
    s.name = n;
    s.bytes = bytes;
    return s;
}

QString name(const step* s) {
    return s ? s->name : QStringLiteral("-");
}

TEST(History, KeepsAtMostItsStepsOldestDroppedFirst) {
    history h;
    EXPECT_EQ(h.maxsteps(), 100u);
    EXPECT_EQ(h.maxbytes(), size_t(1) << 30);
    h.setlimits(3, 1000);
    for (int k = 0; k < 5; ++k) h.push(named(QString::number(k), 10));
    EXPECT_EQ(h.size(), 3u);
    EXPECT_EQ(h.bytes(), 30u);
    EXPECT_EQ(name(h.undostep()), QStringLiteral("4"));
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
    h.push(named(QStringLiteral("c"), 40));
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h.bytes(), 80u);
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
    h.undone();
    ASSERT_TRUE(h.canredo());
    h.push(named(QStringLiteral("c"), 10));
    EXPECT_FALSE(h.canredo());
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h.bytes(), 20u);
    EXPECT_EQ(name(h.undostep()), QStringLiteral("c"));
}

TEST(PixelBox, GrabPutAndChangedBoxClipToThePicture) {
    imgd im(40, 30, QColor(10, 20, 30));
    im.img2hsv();
    const pixelbox all = grabbox(im, -5, -5, 100, 100, true);
    EXPECT_EQ(all.x0, 0);
    EXPECT_EQ(all.y1, 30);
    EXPECT_EQ(all.bits.size(), size_t(40 * 30));

    im.hsvptr[7][11].v += 1;
    reinterpret_cast<uint32_t*>(im.img->scanLine(20))[3] = 0xff123456u;
    int32_t x0, y0, x1, y1;
    changedbox(im, all, true, x0, y0, x1, y1);
    EXPECT_EQ(x0, 3);
    EXPECT_EQ(y0, 7);
    EXPECT_EQ(x1, 12);
    EXPECT_EQ(y1, 21);
    // Without the bitmap only the row entry counts.
    changedbox(im, all, false, x0, y0, x1, y1);
    EXPECT_EQ(x0, 11);
    EXPECT_EQ(y1, 8);

    putbox(im, all);
    changedbox(im, all, true, x0, y0, x1, y1);
    EXPECT_EQ(x0, x1);
    // A box that no longer fits the picture is not put.
    imgd small(10, 10, QColor(0, 0, 0));
    small.img2hsv();
    const float was = small.hsvptr[0][0].v;
    putbox(small, all);
    EXPECT_EQ(small.hsvptr[0][0].v, was);
    EXPECT_EQ(small.hsvptr[9][9].v, was);
}

} // namespace
} // namespace morvane
