// Helpers shared by the window tests.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include "ui/maincontroll.h"
#include "ui/mainform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace morvane::uitest {

// Answers the next message box that opens with the given button.
inline void answernextbox(QMessageBox::StandardButton b) {
    QTimer::singleShot(0, [b] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->button(b)) box->button(b)->click();
    });
}

// What a message box answered by answernextbox showed.
struct boxseen {
    bool seen = false;
    QString text;
    QString title;
    QPointer<QWidget> parent;
};

// Answers the next message box with the given button and records what it showed.
inline void answernextbox(QMessageBox::StandardButton b, boxseen* seen) {
    QTimer::singleShot(0, [b, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen->seen = true;
        seen->text = box->text();
        seen->title = box->windowTitle();
        seen->parent = box->parentWidget();
        if (box->button(b)) box->button(b)->click();
    });
}

// Whether a scroll bar draws a slider: the pixels along the middle of its groove, between the
// arrow buttons (as long as the bar is thick), are not all alike.
inline bool drawsslider(QScrollBar* b) {
    const QImage g = b->grab().toImage();
    const bool h = b->orientation() == Qt::Horizontal;
    const int len = h ? g.width() : g.height(), thick = h ? g.height() : g.width();
    const auto at = [&g, h, thick](int t) {
        return h ? g.pixel(t, thick / 2) : g.pixel(thick / 2, t);
    };
    for (int t = thick + 2; t < len - thick - 2; ++t)
        if (at(t) != at(thick + 2)) return true;
    return false;
}

// Selects exactly the points of the index rectangle [i0, i1] x [j0, j1] of w's displayed mesh,
// as a rubber band would, and lets the panel follow.
inline void selectpoints(mainform* w, int32_t i0, int32_t i1, int32_t j0, int32_t j1) {
    seld& s = *w->dspsel;
    std::fill(s.pt.begin(), s.pt.end(), uint8_t(0));
    for (int32_t j = j0; j <= j1; ++j)
        for (int32_t i = i0; i <= i1; ++i) s.pt[size_t(s.ptidx(i, j))] = 100;
    s.checksel();
    s.selaveragebox(*w->dspmsh);
    s.selaverage(*w->dspmsh);
    w->mshbufcul(1);
    w->trnsfenable();
}

// Runs the pending deleteLater calls and other posted events.
inline void flushdeletes() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A reference picture of 100 x 50 in one colour, placed at (10, 20) at its own size in row-1
// slot p, counted and announced as the file commands would.
inline std::shared_ptr<dtm> addreference(maincontroll& mc, int32_t p) {
    auto r = std::make_shared<dtm>();
    r->type = 2;
    r->img = std::make_shared<imgd>(100, 50, QColor(0, 0, 128));
    r->img->img->fill(QColor(200, 40, 10));
    r->makeimd(*mc.dt[1][0]->imd);
    r->msh = mc.dt[1][0]->msh;
    r->mgn = magnfd(10, 20, 100, 50);
    r->refmake();
    mc.dt[1][size_t(p)] = r;
    ++mc.core.dstprsnm;
    mc.changeimage(1, p, -1, 2);
    return r;
}

// The running program: the main control window with mesh window No.1, as at start-up.
class programtest : public ::testing::Test {
  protected:
    void SetUp() override {
        mc = std::make_unique<maincontroll>();
        mc->show();
        QApplication::processEvents();
        mf = mc->mflst[0];
        ASSERT_NE(mf, nullptr);
    }
    void TearDown() override {
        for (mainform* w : mc->mflst)
            if (w) w->hide();
        mc.reset();
        flushdeletes();
    }
    std::unique_ptr<maincontroll> mc;
    mainform* mf = nullptr;
};

} // namespace morvane::uitest
