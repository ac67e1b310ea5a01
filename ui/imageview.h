// What the mesh window and the image-only window have in common: one picture of the slot
// table at a chosen magnification in an off-screen buffer larger than the view, scroll bars,
// the magnification box, the picture list with its switching and coordinate modes, and the
// announcements of the other windows. Each window adds what it draws over the picture and how
// it reacts around these steps through the virtual hooks.
#pragma once

#include "core/imgd.h"
#include "core/types.h"
#include "edit/editor.h"
#include "mesh/dtm.h"
#include "render/maincore.h"
#include "ui/gesture.h"
#include "ui/textfit.h"
#include "ui/viewcoords.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPainter;
class QPushButton;
class QScrollBar;
class QTimer;

namespace morvane {

class maincontroll;
struct projectview;

class imageview : public QWidget, public virtual viewcoords {
    Q_OBJECT
  public:
    // design: the client size it opens with; framedmin: the smallest size of the framed window.
    imageview(slottable& d, int32_t nm, maincontroll* cn, QSize design, QSize framedmin);
    ~imageview() override;

    slottable& dt;
    int32_t frmnm;      // window number 0 .. winmax - 1
    maincontroll* pfrm; // the main control window

    // Display controls, placed by the window.
    QPushButton* buttonMCL = nullptr;
    QDoubleSpinBox* numericUpDownMgnf = nullptr;
    QComboBox* comboBoxCoordfix = nullptr;
    QPushButton* buttonSwitchDst = nullptr;
    QPushButton* buttonSwitchImg = nullptr;
    QPushButton* buttonSwitch3rd = nullptr;
    QComboBox* comboBoxImg = nullptr;
    QLabel* labelCoord = nullptr;
    QLabel* labelCodef = nullptr;
    QLabel* labelCogrd = nullptr;
    QLabel* labelCoHue = nullptr;
    QScrollBar* hScrollBar1 = nullptr;
    QScrollBar* vScrollBar1 = nullptr;

    // Displayed document: row and slot, the document and the picture shown.
    int32_t dq = 1, dp = 0;
    std::shared_ptr<dtm> dspdt;
    std::shared_ptr<imgd> dspimg;

    // Picture list: entry k is (kind, slot); entry 0 is on display. Kinds: 0 a source's
    // colour-adjusted picture, 1 a row-1 working picture (composite or reference), 2 a
    // source's loaded picture, 3 the background.
    static constexpr int32_t dtlstmax = 3 * imgmax + 1;
    std::array<posint, dtlstmax> dtlst{};
    int32_t dtlstnm = 0; // entries in use

    // View model.
    QSize wdsz, wdsp, bfsz, wdch, twdsz;
    posint wdpt{0, 0};
    QRect wdrc;
    double dcmmg = 1;  // magnification as a decimal of three places
    posflt dppt{0, 0}; // image point at the picture area's top-left corner
    QSize dporg;       // picture area in image pixels
    QSize cporg;       // buffer in image pixels
    QRectF bdrc;       // buffer part the picture covers
    posint bfpt{0, 0}; // view inside the buffer
    QRect bfrc;        // buffer part shown
    QImage bmpbf;      // off-screen buffer
    std::array<std::array<posflt, imgmax>, 2> imgps{}; // view centre per slot
    std::array<std::array<double, imgmax>, 2> imgmg{}; // magnification per slot
    static constexpr double dc02 = 0.02, dc05 = 0.05, dc10 = 0.1, dc20 = 0.2, dc40 = 0.4;
    int32_t wdszch = 0; // 0 idle, 4 resize drag running, 5 a drag changed the layout

    // Pointer points in image pixels; wheel factors.
    pointerpoints clkpsd{};
    float whlmgnf = 1.0f / 24;
    float whlstp = 0;

    // Counts full buffer redraws; tests read it.
    int64_t bufferdraws = 0;

    int32_t checkwinsize(int32_t c1);
    void setimgsize(int32_t ch);
    void setimgpos();
    virtual int32_t setbufpos(int32_t c1);
    void limitbufpos();
    // Increment of the magnification control for a value.
    static double mgnfincrement(double v);
    // Sets dcmmg, dspmg and the control from a magnification without running the handler.
    void setmagnification(double v);

    void writecombo();
    void switchimg(int32_t ch);
    void switchcoordinate();
    void combonew(int32_t q, int32_t p, int32_t c);
    void redraweach(int32_t q, int32_t p, int32_t c);
    // After an undo or a redo: the document bound anew, the list and the view redrawn.
    void followhistory();
    // Binds dspdt and dspimg (and what the window shows with them) to list entry 0.
    void bindentry();
    // Label of list entry k.
    QString entrylabel(int32_t k) const;
    // Takes the view centres and magnifications of a project and shows its list entry.
    void restoreview(posint shows, const std::vector<projectview>& views);

    // Window events by their handler names; Qt's events call them.
    void imgform_Resize();
    void imgform_ResizeBegin();
    void imgform_ResizeEnd();

  protected:
    // Hooks of the window.
    // Draws the buffer (c1 = 1, c3 = 1 with a full clear) and shows the view.
    virtual void redraw(int32_t c1, int32_t c3) = 0;
    // Follows a change of the view with what the window keeps in buffer pixels.
    virtual void pointsrebuild(int32_t /*ch*/) {}
    // After the view extents changed: sizes that depend on the magnification.
    virtual void viewsized() {}
    // After dspdt and dspimg were bound: what else the window shows of the document.
    virtual void bindparts() {}
    // Around a switch of pictures.
    virtual void beforeswitch() {}
    virtual void clearswitchlabels();
    virtual void afterswitch() {}
    // After a redraw for an announcement.
    virtual void afterrefresh() {}
    // Whether a replaced document [q, p] (combonew c = 1) concerns this window.
    virtual bool concernsreplace(int32_t q, int32_t p) const;
    // Whether a re-render of [q, p] concerns this window strongly (it shows the document).
    virtual bool concernsstrongly(int32_t q, int32_t p) const;
    // Whether the end of a resize drag lays out only when the drag changed the layout.
    bool resizeendonlyifchanged = true;
    // An announcement of the edit session: what an edit, another window or an undo changed,
    // followed as far as it concerns this window.
    virtual void noted(const editor::note& n);
    // The window watches the announcements from its first view until it closes.
    void startwatching();
    void stopwatching();

    // First view and list set-up of a newly opened window; the view starts on the composite.
    void loadview();
    // Places the window beside the main control window, the k-th of a cascade.
    void placewindow(int32_t k);
    // Sizes the fonts of the display controls so that their texts fit; the last readout ends
    // at x = readoutend.
    void fitdisplay(int readoutend);
    // The full re-layout of the view after a change of the window's size or state.
    void relayout();
    // Redraw after an announcement.
    void refreshview();
    // Draws the buffer's part of the picture (cppt, cporg of dspimg) scaled into bdrc.
    void drawpicture(QPainter& g) const;
    // Ends the picture area and the anchored controls at the present client size.
    void anchorcontrols();
    // Right and bottom margins of the controls anchored to those edges, from the design size.
    void anchor();
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

    QSize designsize;
    int32_t comboright = 2, hscrollright = 2, vscrollbottom = 2;
    bool loaded = false;
    bool closed = false;

    void numericUpDownMgnf_ValueChanged(double v);
    void hScrollBar1_Scroll(int v);
    void vScrollBar1_Scroll(int v);
    void comboBoxImg_SelectedIndexChanged(int index);
    void buttonSwitchImg_Click();
    void buttonSwitch3rd_Click();
    void buttonSwitchDst_Click();

  private:
    int32_t watchid = 0;
    void scrolled();
    // Sets a scroll bar's range and value without running its handler.
    static void setscroll(QScrollBar* b, bool on, int32_t m, int32_t large, int32_t value);
    Qt::WindowStates laststate = Qt::WindowNoState;
    QTimer* resizeend = nullptr; // ends a resize drag when the size has rested
};

// The colour a picture window's buffer is cleared to.
inline constexpr QColor oldlace(253, 245, 230);

// Size in points of the readouts' fixed-pitch font at the design.
inline constexpr double readoutpointsize = 9.75;

// A window font of a family and a size in points.
QFont uifont(const char* family, double pt);

} // namespace morvane
