// A mesh window: one picture of the slot table at a chosen magnification with the mesh of its
// document drawn over it, the operation panel at the left and the menu strip at the top. The
// class is declared here once; its members are defined by concern in mainform_*.cpp.
#pragma once

#include "core/imgd.h"
#include "core/types.h"
#include "mesh/dtm.h"
#include "render/maincore.h"
#include "ui/imageview.h"
#include "ui/mainform_controls.h"
#include "ui/overlay.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <memory>

class QLabel;
class QMouseEvent;
class QWheelEvent;

namespace morvane {

class maincontroll;

class mainform : public imageview,
                 public overlaystate,
                 public panelcontrols,
                 public menucontrols {
    Q_OBJECT
public:
    mainform(slottable& d, int32_t nm, maincontroll* cn);
    ~mainform() override;

    QLabel* labelTEST = nullptr;

    // Mesh, selection and cell data shown: the displayed document's own, or working copies
    // during a pending edit.
    std::shared_ptr<mshp> dspbundle; // keeps the shown mesh objects alive
    mshbs* dspmsh = nullptr;
    seld* dspsel = nullptr;
    mshch* dspmch = nullptr;

    QImage bmpwait; // the "Wait" sign

    // Display (mainform_view.cpp).
    void mainform_Load();
    int32_t mkbuffer(int32_t ch);
    void dspformimg(int32_t c1, int32_t c3, int32_t c4);
    void makewait();
    void dspwait();
    void mainform_Paint();
    void mainform_Resize() { imgform_Resize(); }
    void mainform_ResizeBegin() { imgform_ResizeBegin(); }
    void mainform_ResizeEnd() { imgform_ResizeEnd(); }
    void mainform_FormClosed();

    // Point buffer and selection statistics (mainform_overlay.cpp, mainform_list.cpp).
    void mshbufcul(int32_t ch);
    void clrmaxcom(int32_t ch);

    // ---- Operation panel and colour pad (mainform_panel.cpp, mainform_pad.cpp) ----
    int32_t trnsftype = 0; // operation type of the panel
    int32_t vclck = 0;     // parameter box last entered or edited
    int32_t dr = 0;        // reference slot being placed
    mshbs oldmsh;          // colour backup of the displayed mesh
    // Working copies of a pending mesh edit; dspmsh and dspsel point at them meanwhile.
    std::unique_ptr<mshbs> wrkmsh;
    std::unique_ptr<seld> wrksel;
    std::array<float, 11> clkclr{0, 0, 0, 0.5f, 6, 60, 0.5f, 0.8f, 0.25f, 0.25f, 0.25f};
    std::array<float, 11> numclr{};
    std::array<std::array<float, 2>, 3> clrv{};
    QImage bmpcntl; // picture of the colour control pad
    void ttypemenu(int32_t ch);
    void trnsfmenu();
    void trnsflabel();
    void trnsfenable();
    void reftext();
    void operationenable();
    void backupclr();
    void resetclr();
    void initclr();
    void transfmsh();
    void transfmshall();
    void clrcontrol();
    // The apply and cancel steps of a pending edit, routed here by the pointer handlers.
    void applyedit();
    void canceledit();
    void makecntl();
    void pictureBoxCNTL_MouseClick(int32_t x, int32_t y);
    // Load steps of the panel (end of mainform_Load) and the connection of its controls.
    void panelload();
    void panelconnect();
    // Handlers of the panel's controls, by box or button number k.
    void comboBoxTransType_SelectedIndexChanged(int32_t n);
    void comboBoxVr_SelectedIndexChanged(int32_t index);
    void textBoxV_Enter(int32_t k);
    void textBoxV_TextChanged(int32_t k);
    void buttonV_Click(int32_t k);
    // Opens a pending mesh edit on working copies, and previews it for box k.
    void openedit();
    void previewedit(int32_t k);
    // Re-renders the displayed document after a colour edit.
    void rendercolour();
    int64_t boxentries = 0;  // entries into a parameter box handled so far
    bool panelquiet = false; // focus moves made by the panel itself are no entries
    // ---- end of operation panel ----

    // ---- Pointer editing and colour ramp (mainform_pointer.cpp, mainform_ramp.cpp) ----
    magnfd oldmgn{};
    void mainform_MouseDown(QMouseEvent* e);
    void mainform_MouseMove(QMouseEvent* e);
    void mainform_MouseUp(QMouseEvent* e);
    void imgform_MouseWheel(QWheelEvent* e);
    // The colour ramp of a left click in a colour operation.
    void clrramp();
    // Qt's pointer events; they call the handlers above. While a button is held Qt sends
    // every pointer event to this window (its implicit grab), which is the gesture's capture.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    // The move handler for window point l with the buttons b held; the wheel replays it after
    // a scroll so that a drag follows the view.
    void pointermove(QPointF l, Qt::MouseButtons b);
    // Hit test of a left press in idle mode at clkps[0]: grid index, local coordinates, mode.
    void pointerhit();
    // ---- end of pointer editing ----
    // Menu check marks in line with the window and the program-wide settings.
    void menuchecks();

    // ---- Menu commands (mainform_menu.cpp) ----
    // ---- end of menu commands ----

    // ---- File commands (mainform_file.cpp) ----
    // ---- end of file commands ----

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    // Hooks of the shared view.
    void redraw(int32_t c1, int32_t c3) override { dspformimg(c1, c3, 0); }
    void pointsrebuild(int32_t ch) override { mshbufcul(ch); }
    void viewsized() override { markersizes(); }
    void bindparts() override;
    void clearswitchlabels() override;
    void afterswitch() override;
    void afterrefresh() override;

private:
    void buttonMCL_Click();
    void builddisplay();
};

} // namespace morvane
