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
#include "ui/modes.h"
#include "ui/overlay.h"
#include "ui/recentfiles.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QMouseEvent;
class QWheelEvent;

namespace morvane {

class maincontroll;

class mainform : public imageview, public overlaystate, public panelcontrols, public menucontrols {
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
    // Commits the move of the selected records of the point buffer through the edit session:
    // the drag of one grid point renders only its block, any other move the selection's ring.
    void commitmove(std::optional<posint> drag);
    void clrmaxcom(int32_t ch);

    // Operation panel and colour pad (mainform_panel.cpp, mainform_pad.cpp).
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
    void transfmsh();
    void transfmshall();
    // The apply and cancel steps of a pending edit, routed here by the pointer handlers.
    void applyedit();
    void canceledit();
    // The apply step's work, inside the step applyedit records.
    void applypending();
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
    // Places the displayed reference at m and draws it anew.
    void placereference(const magnfd& m);
    int64_t boxentries = 0;  // entries into a parameter box handled so far
    bool panelquiet = false; // focus moves made by the panel itself are no entries

    // Pointer editing and colour ramp (mainform_pointer.cpp, mainform_ramp.cpp).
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
    // A placement of the displayed reference while the pointer moves or zooms it (drawn, no
    // step), and the step at the release; false when there was no placement to make.
    void previewreference(const magnfd& m);
    bool placedreference();
    // Hit test of a left press in idle mode at clkps.press: grid index, local coordinates, mode.
    void pointerhit();
    // Menu check marks in line with the window and the program-wide settings.
    void menuchecks();

    // Menu commands (mainform_menu.cpp).
    // The anti-alias and thin-diffusion settings as this window's check marks show them; the
    // program-wide values are the main control window's.
    uint8_t antialiasch = 0;
    uint8_t thindiffusionch = 0;
    // Connects every "Select-Grid" and "Display" item and gives the menus their shortcuts;
    // runs once, when the window loads.
    void menuconnect();
    // Selection commands on the selection values of the point buffer. The side routines grow
    // every selected point by n - 1 points towards their side, take one point off the end of
    // each run on their side (minus) or move the selection one point that way (shift).
    void leftadd(int32_t n);
    void rightadd(int32_t n);
    void upsideadd(int32_t n);
    void downsideadd(int32_t n);
    void leftminus();
    void rightminus();
    void upsideminus();
    void downsideminus();
    void leftshift();
    void rightshift();
    void upsideshift();
    void downsideshift();
    void setallselv(int32_t v);
    void invertgrids();
    void invertsquares();
    void unmaskedarea();
    void copysecond();
    // Commits the changed values and shows them.
    void selectiondone();
    // Display settings: check marks of the display modes for meshon = c; the background marks
    // (ch = 1 also enables the items of the reference slots that exist); the soften-edge width,
    // anti-alias and thin diffusion (ch = 2 read from the program, 0 take c, 1 choose here).
    void meshoncheck(int32_t c);
    void meshonset(uint8_t m);
    void pointsizeset(int32_t f);
    void backgroundmenusetting(int32_t ch);
    void backgroundset(int32_t k);
    void sftn(int32_t c, int32_t ch);
    void antialset(int32_t c, int32_t ch);
    void thindifset(int32_t c, int32_t ch);
    // Click handlers of the items.
    void selectAllToolStripMenuItem_Click();
    void releaseAllToolStripMenuItem_Click();
    void inversionToolStripMenuItem_Click();
    void invertionsqToolStripMenuItem_Click();
    void leftallToolStripMenuItem_Click();
    void left20ToolStripMenuItem_Click();
    void left05ToolStripMenuItem_Click();
    void left02toolStripMenuItem_Click();
    void left01ToolStripMenuItem_Click();
    void leftm1ToolStripMenuItem_Click();
    void shiftL1ToolStripMenuItem_Click();
    void rightallToolStripMenuItem_Click();
    void right20ToolStripMenuItem_Click();
    void right05ToolStripMenuItem_Click();
    void right02toolStripMenuItem_Click();
    void right01ToolStripMenuItem_Click();
    void rightm1ToolStripMenuItem_Click();
    void shiftR1ToolStripMenuItem1_Click();
    void upsideallToolStripMenuItem_Click();
    void upside20ToolStripMenuItem_Click();
    void upside05ToolStripMenuItem_Click();
    void upside02toolStripMenuItem_Click();
    void upside01ToolStripMenuItem_Click();
    void upsidem1ToolStripMenuItem_Click();
    void shiftR1ToolStripMenuItem2_Click();
    void downsideallToolStripMenuItem_Click();
    void downside20ToolStripMenuItem_Click();
    void downside05ToolStripMenuItem_Click();
    void downside02toolStripMenuItem_Click();
    void downside01ToolStripMenuItem_Click();
    void downsidem1ToolStripMenuItem_Click();
    void shiftD1ToolStripMenuItem3_Click();
    void unmaskedToolStripMenuItem_Click();
    void copy2ndTo1stToolStripMenuItem_Click();
    void redrawToolStripMenuItem_Click();
    void meshOnToolStripMenuItem_Click();
    void meshon5ToolStripMenuItem_Click();
    void meshon4ToolStripMenuItem_Click();
    void meshon3ToolStripMenuItem_Click();
    void meshon2ToolStripMenuItem_Click();
    void meshon1ToolStripMenuItem_Click();
    void point01ToolStripMenuItem_Click();
    void point02ToolStripMenuItem_Click();
    void point03ToolStripMenuItem_Click();
    void backToolStripMenuItem_Click();
    void ref1ToolStripMenuItem_Click();
    void ref2ToolStripMenuItem_Click();
    void ref3ToolStripMenuItem_Click();
    void edge0ToolStripMenuItem_Click();
    void edge1ToolStripMenuItem_Click();
    void edge2ToolStripMenuItem_Click();
    void edge4ToolStripMenuItem_Click();
    void edge6ToolStripMenuItem_Click();
    void antialiasToolStripMenuItem_Click();
    void thinDifToolStripMenuItem_Click();
    bool menuconnected = false;

    // Undo and redo (mainform_history.cpp): the "Edit" menu with its keys.
    QMenu* editToolStripMenuItem = nullptr;
    QAction* undoToolStripMenuItem = nullptr;
    QAction* redoToolStripMenuItem = nullptr;
    // Builds the menu and the keys (once).
    void historyconnect();
    // Texts and enabling of the items from the history.
    void editmenu();
    // Whether an operation waits to be applied, and dropping it as a right click does.
    bool pendingedit() const;
    void droppending();
    void undoToolStripMenuItem_Click();
    void redoToolStripMenuItem_Click();
    int32_t backupid = 0; // the colour backup's entry in the edit session
    bool historyconnected = false;

    // File commands (mainform_file.cpp).
    // A new document of the type (0 source, 2 reference) from the file dialog's adding mode, or
    // none when it was cancelled.
    std::shared_ptr<dtm> asknewimage(uint8_t type);
    void loadImageToolStripMenuItem_Click();
    void forSourceToolStripMenuItem_Click();
    void forReferenceToolStripMenuItem_Click();
    void saveImageToolStripMenuItem_Click();
    void deleteImageToolStripMenuItem_Click();
    void loadMeshToolStripMenuItem_Click();
    void saveMeshToolStripMenuItem_Click();
    void openProjectToolStripMenuItem_Click();
    void saveProjectToolStripMenuItem_Click();
    void saveProjectAsToolStripMenuItem_Click();
    // Connects the File items to their handlers (once) and lets image files be dropped here.
    void fileconnect();
    // Adds the image files among paths as new sources, while source slots are free, as
    // "for Source..." would with the file chosen and no margins. Returns how many were added.
    int32_t addsourcefiles(const QStringList& paths);
    // Image files dropped from a file manager become new sources.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool fileconnected = false;
    // Steps 3 to 8 of "for Source...": builds the new source from its picture and shows it.
    void addsource(std::shared_ptr<dtm> dm);
    // Steps 2 to 4 of "Load Image...": the document in row q, slot p takes the new picture
    // (with a fresh mesh laid over it when freshmesh).
    void imageloaded(const std::shared_ptr<dtm>& d, int32_t q, int32_t p, std::shared_ptr<imgd> im,
                     bool freshmesh);
    // Steps 2 to 4 of "Load Mesh...": the mesh load goes onto document d, every slot gets a
    // new mesh bundle.
    void meshloaded(dtm& d, const meshload& m);
    // Files named on the command line, each through its dialog without showing it: the
    // picture at path replaces the picture of source 0 with a fresh mesh laid over it; the
    // mesh file at path is loaded on the destination ("Simple Load", mask included). Both
    // return false, changing nothing, when the file cannot be read.
    bool replacestartpicture(const QString& path);
    bool loaddestmesh(const QString& path);
    // Brings the composite back on display.
    void showcomposite();
    // The "Recent files" submenu of the File menu, and its items: a picture opens the dialog of
    // "for Source...", a mesh that of "Load Mesh...", each with the file chosen; a project
    // opens as "Open Project..." opens it.
    QMenu* recentFilesToolStripMenuItem = nullptr;
    bool canopenrecent(const recentfile& f) const;
    void openrecent(const recentfile& f);
    // The display refresh that ends the file commands; c as in dspformimg.
    void filerefresh(int32_t c);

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
    void noted(const editor::note& n) override;

  private:
    void buttonMCL_Click();
    void builddisplay();
};

} // namespace morvane
