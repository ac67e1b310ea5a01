// A mesh window: one picture of the slot table at a chosen magnification with the mesh of its
// document drawn over it, the operation panel at the left and the menu strip at the top. The
// class is declared here once; its members are defined by concern in mainform_*.cpp.
#pragma once

#include "core/imgd.h"
#include "core/types.h"
#include "mesh/dtm.h"
#include "render/maincore.h"
#include "ui/mainform_controls.h"
#include "ui/overlay.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

class QComboBox;
class QMouseEvent;
class QWheelEvent;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QTimer;

namespace morvane {

class maincontroll;

class mainform : public QWidget, public overlaystate, public panelcontrols, public menucontrols {
    Q_OBJECT
public:
    mainform(slottable& d, int32_t nm, maincontroll* cn);
    ~mainform() override;

    slottable& dt;
    int32_t frmnm;      // window number 0 .. winmax - 1
    maincontroll* pfrm; // the main control window

    // Display controls.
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
    QLabel* labelTEST = nullptr;
    QScrollBar* hScrollBar1 = nullptr;
    QScrollBar* vScrollBar1 = nullptr;

    // Displayed document: row and slot, the document, the picture shown, and the mesh,
    // selection and cell data shown (the document's own, or working copies during an edit).
    int32_t dq = 1, dp = 0;
    std::shared_ptr<dtm> dspdt;
    std::shared_ptr<imgd> dspimg;
    std::shared_ptr<mshp> dspbundle; // keeps the shown mesh objects alive
    mshbs* dspmsh = nullptr;
    seld* dspsel = nullptr;
    mshch* dspmch = nullptr;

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
    QImage bmpwait;    // the "Wait" sign
    std::array<std::array<posflt, imgmax>, 2> imgps{}; // view centre per slot
    std::array<std::array<double, imgmax>, 2> imgmg{}; // magnification per slot
    static constexpr double dc02 = 0.02, dc05 = 0.05, dc10 = 0.1, dc20 = 0.2, dc40 = 0.4;
    int32_t wdszch = 0; // 0 idle, 4 resize drag running, 5 a drag changed the layout

    // Pointer state.
    std::array<posflt, 4> clkpsd{};
    float whlmgnf = 1.0f / 24;
    float whlstp = 0;

    // Counts full buffer redraws (mkbuffer); tests read it.
    int64_t bufferdraws = 0;

    // Display (mainform_view.cpp).
    void mainform_Load();
    int32_t checkwinsize(int32_t c1);
    void setimgsize(int32_t ch);
    void setimgpos();
    int32_t setbufpos(int32_t c1);
    void limitbufpos();
    int32_t mkbuffer(int32_t ch);
    void dspformimg(int32_t c1, int32_t c3, int32_t c4);
    void makewait();
    void dspwait();
    // Increment of the magnification control for a value.
    static double mgnfincrement(double v);
    // Sets dcmmg, dspmg and the control from a magnification without running the handler.
    void setmagnification(double v);

    // Point buffer, picture list, announcements, statistics (mainform_overlay.cpp,
    // mainform_list.cpp).
    void mshbufcul(int32_t ch);
    void clrmaxcom(int32_t ch);
    void writecombo();
    void switchimg(int32_t ch);
    void switchcoordinate();
    void combonew(int32_t q, int32_t p, int32_t c);
    void redraweach(int32_t q, int32_t p, int32_t c);
    // Binds dspdt, dspimg and the mesh parts to the document of list entry 0.
    void bindentry();
    // Label of list entry k.
    QString entrylabel(int32_t k) const;

    // Operation panel hooks; the panel's behaviour refreshes itself through these.
    int32_t trnsftype = 0; // operation type of the panel
    mshbs oldmsh;          // colour backup of the displayed mesh
    void ttypemenu(int32_t ch);
    void trnsfenable();
    void backupclr();
    // Menu check marks in line with the window and the program-wide settings.
    void menuchecks();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private slots:
    void buttonMCL_Click();
    void numericUpDownMgnf_ValueChanged(double v);
    void hScrollBar1_Scroll(int v);
    void vScrollBar1_Scroll(int v);
    void comboBoxImg_SelectedIndexChanged(int index);
    void buttonSwitchImg_Click();
    void buttonSwitch3rd_Click();
    void buttonSwitchDst_Click();

public:
    // Window events by their handler names; Qt's events call them.
    void mainform_Paint();
    void mainform_Resize();
    void mainform_ResizeBegin();
    void mainform_ResizeEnd();
    void mainform_FormClosed();

private:
    void builddisplay();
    // Sets a scroll bar's range and value without running its handler.
    void setscroll(QScrollBar* b, bool on, int32_t m, int32_t large, int32_t value);
    bool loaded = false;
    bool closed = false;
    Qt::WindowStates laststate = Qt::WindowNoState;
    QTimer* resizeend = nullptr;  // ends a resize drag when the size has rested
};

} // namespace morvane
