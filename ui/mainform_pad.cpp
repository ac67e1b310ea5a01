// Mesh window: the colour control pad. Its picture (two columns of ticks: "plus" over "minus"
// on the left, "hill" over "bowl" on the right), its painting, and a click on it, which adds
// one colour step to the selected part of the displayed document and re-renders it.
#include "ui/mainform.h"

#include "operations/colourops.h"
#include "operations/opcommon.h"
#include "operations/stepfields.h"
#include "ui/maincontroll.h"

#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <utility>

namespace morvane {

namespace {

constexpr int padw = 56, padh = 180;

// Paints the pad's picture on the pad widget and reports its clicks.
class padhook : public QObject {
  public:
    padhook(QWidget* pad, const QImage* picture, std::function<void(int, int)> click)
        : QObject(pad), bmp(picture), onclick(std::move(click)) {
        setObjectName(QStringLiteral("padhook"));
        pad->installEventFilter(this);
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) return false;
        switch (e->type()) {
        case QEvent::Paint: {
            QPainter g(w);
            if (!bmp->isNull()) g.drawImage(QPoint(0, 0), *bmp);
            return true;
        }
        case QEvent::MouseButtonPress:
            pressed = true;
            return true;
        case QEvent::MouseButtonRelease: {
            const auto* m = static_cast<QMouseEvent*>(e);
            const QPoint p = m->position().toPoint();
            // A click ends where it began: a release outside the pad is no click.
            if (pressed && w->rect().contains(p)) onclick(p.x(), p.y());
            pressed = false;
            return true;
        }
        default:
            return false;
        }
    }

  private:
    const QImage* bmp;
    std::function<void(int, int)> onclick;
    bool pressed = false;
};

// Text written top to bottom, the letters turned a quarter clockwise, its line box starting at
// (x, y).
void verticaltext(QPainter& g, int x, int y, const QString& s) {
    const QFontMetrics fm(g.font());
    g.save();
    g.translate(x + fm.height(), y);
    g.rotate(90);
    g.drawText(QRect(0, 0, fm.horizontalAdvance(s) + 2, fm.height()), Qt::AlignLeft | Qt::AlignTop,
               s);
    g.restore();
}

} // namespace

void mainform::makecntl() {
    const QColor back = palette().color(QPalette::Window);
    bmpcntl = QImage(padw, padh, QImage::Format_RGB32);
    bmpcntl.fill(back);
    {
        QPainter g(&bmpcntl);
        g.setPen(QPen(Qt::black, 1));
        for (const int x : {0, 30}) {
            g.drawRect(x, 0, 25, 80);
            g.drawRect(x, 79, 25, 80);
            for (int y = 10; y <= 70; y += 10) {
                g.drawLine(x, y, x + 25, y);
                g.drawLine(x, y + 79, x + 25, y + 79);
            }
        }
        for (const QRect& r : {QRect(5, 22, 16, 30), QRect(5, 93, 16, 50), QRect(35, 22, 16, 30),
                               QRect(35, 101, 16, 30)})
            g.fillRect(r, back);
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(12);
        g.setFont(f);
        g.setPen(Qt::blue);
        verticaltext(g, 4, 22, QStringLiteral("plus"));
        verticaltext(g, 4, 94, QStringLiteral("minus"));
        verticaltext(g, 33, 28, QStringLiteral("hill"));
        verticaltext(g, 33, 100, QStringLiteral("bowl"));
    }
    if (pictureBoxCNTL &&
        !pictureBoxCNTL->findChild<QObject*>(QStringLiteral("padhook"), Qt::FindDirectChildrenOnly))
        new padhook(pictureBoxCNTL, &bmpcntl,
                    [this](int x, int y) { pictureBoxCNTL_MouseClick(x, y); });
    if (pictureBoxCNTL) pictureBoxCNTL->update();
}

void mainform::pictureBoxCNTL_MouseClick(int32_t x, int32_t y) {
    // Only a rendered view of a source or the destination with a selected point takes steps.
    if (!dspdt || !dspmsh || !dspsel || !dspmch || !pfrm) return;
    if (dspsel->ptsm <= 0 || dtlst[0].x > kindworking || dspdt->type >= 2) return;
    const int32_t t = trnsftype, vi = comboBoxVr->currentIndex();
    const float p5 = readparam(textBoxV5->text());

    dspwait();
    stepfield q;
    const bool step = padstep(x, y, t, vi, p5, *dspsel, *dspmsh, q);
    pfrm->colourstep(QStringLiteral("Colour step"), *dspdt, dq, dp, t, vi, step ? &q : nullptr,
                     frmnm);
    dspformimg(1, 1, 0);
    clrmaxcom(2);
}

} // namespace morvane
