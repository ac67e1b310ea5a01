// An image-only window: any picture of the slot table at any magnification, without a mesh
// and without editing, and a measuring tool: a left drag draws a line and reports its vector,
// length and angle in image pixels. The view, the picture list and the announcements are
// imageview's; this window adds the measuring line and the pointer handling.
#pragma once

#include "core/types.h"
#include "ui/imageview.h"

#include <QColor>
#include <QPointF>

#include <cstdint>

class QMouseEvent;
class QWheelEvent;

namespace morvane {

class maincontroll;

class viewform : public imageview {
    Q_OBJECT
  public:
    viewform(slottable& d, int32_t nm, maincontroll* cn);
    ~viewform() override;

    // Colour of the measuring line and its index in the line colour cycle.
    QColor lnclr;
    uint8_t lnclrnm = 1;
    // The line colours by index.
    static QColor linecolour(int32_t k);

    void viewform_Load();
    // Draws the buffer when c1 = 1 (cleared first when c2 = 1) and shows the view.
    void dspformimg(int32_t c1, int32_t c2);
    void viewform_Paint();
    void viewform_Resize() { imgform_Resize(); }
    void viewform_ResizeBegin() { imgform_ResizeBegin(); }
    void viewform_ResizeEnd() { imgform_ResizeEnd(); }
    void viewform_FormClosed();
    // Re-centres the buffer for c1 = 1; any other value only when the view has left it.
    int32_t setbufpos(int32_t c1) override;

    void buttonMCL_Click();
    void viewform_MouseDown(QMouseEvent* e);
    void viewform_MouseMove(QMouseEvent* e);
    void viewform_MouseUp(QMouseEvent* e);
    void imgform_MouseWheel(QWheelEvent* e);

  protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // While a button is held Qt sends every pointer event to this window (its implicit grab),
    // which keeps a measurement going when the pointer leaves the window.
    void mousePressEvent(QMouseEvent* e) override { viewform_MouseDown(e); }
    void mouseMoveEvent(QMouseEvent* e) override { viewform_MouseMove(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { viewform_MouseUp(e); }
    void wheelEvent(QWheelEvent* e) override { imgform_MouseWheel(e); }

    // Hooks of the shared view.
    void redraw(int32_t c1, int32_t c3) override { dspformimg(c1, c3); }
    void bindparts() override;
    void beforeswitch() override;
    bool concernsreplace(int32_t q, int32_t p) const override;
    bool concernsstrongly(int32_t q, int32_t p) const override;

  private:
    // The pointer at window point l: area point A, and image point I.
    struct pointerpos {
        posint a;
        posflt i;
    };
    pointerpos locate(QPointF l) const;
    bool inpicture(posflt i) const;
    // Labels: the position (or "(-----,-----)" outside the picture), the pixel readout
    // (empty outside), the measurement of clkpsd.
    void positionlabel(posflt i, bool always);
    void readoutlabels(posflt i);
    void measurelabels();
    // Labels after a move or a wheel step at image point i.
    void movelabels(posflt i);

    posint shown{1, 0}; // list entry the window was last bound to
    bool inpaint = false;
    bool linedrawn = false; // the buffer holds a measuring line
};

} // namespace morvane
