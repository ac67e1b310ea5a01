// The modal image and mesh file dialog of the mesh window: adds a new image, replaces the
// displayed document's image, saves its working image, loads a mesh (resizing every other mesh
// to match) or saves the mesh, with a side-by-side preview of the current and the new item.
//
// How a caller uses it:
//
//     filedlgs dlg(doc, mode, mclr, pfrm->dt, dtlst, dtlstnm, pfrm, this);
//     dlg.exec();                       // modal; OK or Cancel closes it
//     if (dlg.cncl != 0) return;        // anything but 0 means nothing was changed
//     // mode 1/2: doc.img is the new picture; mode 11: doc.imd was written;
//     // mode 21: every mesh of the slot table was resized by lf, rt, up, dw and doc's mesh
//     // took the file's points; mode 31: the mesh file was written. Re-render and redraw.
//
// With putsresult cleared, modes 2 and 21 leave the document and the table as they are and
// hand their result back (newimg, loaded), so that the caller makes the edit with it.
//
// Modes: 1 add a new image (doc is a new, empty document whose type the caller has set: 0
// source, 2 reference), 2 load the image of doc, 11 save doc's working image, 21 load a mesh,
// 31 save doc's mesh. The dialog opens (sets its controls and the new item) in the constructor.
//
// The file and colour choices go through the public hooks `choosefile` and `choosecolour`,
// every message box through `tell` and every question through `ask`; they default to the real
// QFileDialog, QColorDialog and QMessageBox, and tests replace them.
#pragma once

#include "core/imgd.h"
#include "core/types.h"
#include "edit/editor.h"
#include "mesh/dtm.h"
#include "mesh/mshbs.h"
#include "render/maincore.h"
#include "ui/imageview.h"

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace morvane {

class maincontroll;

class filedlgs : public QDialog {
    Q_OBJECT
  public:
    // dm: the document worked on; mode: 1, 2, 11, 21 or 31; mclr: the mesh drawing colours;
    // dt: the slot table; dtlst/dtlstnm: the mesh window's picture list (entry 0 on display);
    // pfrm: the main control window, for the counters imgprsnm and dstprsnm (may be null: the
    // whole list is then offered); owner: the window the dialog is centred on.
    filedlgs(dtm& dm, int32_t mode, const mshclr& mclr, slottable& dt,
             const std::array<posint, imageview::dtlstmax>& dtlst, int32_t dtlstnm,
             maincontroll* pfrm, QWidget* owner);
    ~filedlgs() override;

    // Result: 0 after a successful OK, 1 after Cancel, 2 when closed otherwise, 100 while OK
    // is being processed. Anything other than 0 means cancelled.
    int32_t cncl = 2;
    // Column and row margins by which OK of mode 21 resized the meshes (negative: removed).
    int32_t lf = 0, rt = 0, up = 0, dw = 0;
    // Whether OK puts the new picture (mode 2) or the loaded mesh (mode 21) into the document
    // and the table itself; the results are kept either way.
    bool putsresult = true;
    std::shared_ptr<imgd> newimg; // the picture OK made in modes 1 and 2
    meshload loaded;              // the mesh load OK prepared in mode 21

    // File choice behind "Refer-File": given the title and the filter (Qt syntax), returns the
    // chosen path or an empty string when cancelled. The default opens a QFileDialog that starts
    // at the current name in the save modes and does not require the file to exist there.
    std::function<QString(const QString& title, const QString& filter)> choosefile;
    // Colour choice behind "Margin Color": returns the chosen colour, or an invalid QColor when
    // cancelled. The default opens a QColorDialog.
    std::function<QColor(const QColor& start)> choosecolour;
    // Message boxes (caption, text); the default shows a QMessageBox with an OK button.
    std::function<void(QMessageBox::Icon icon, const QString& caption, const QString& text)> tell;
    // Questions (caption, text, the button that goes on); true when the user goes on. The
    // default shows a QMessageBox with that button and "Cancel".
    std::function<bool(const QString& caption, const QString& text, const QString& yes)> ask;

    // State of the chosen item: 0 file read, 1 temporary, 2 another slot's picture, 4 the
    // current item, 5 another slot's working picture, 90 not an image / not a mesh, 100 the
    // file does not exist. 80 and above: nothing usable.
    int32_t cdtn = 100;
    int32_t mrrt = 0;           // orientation code 0..7 of the new image
    QColor tmpclr;              // margin colour, also the colour of a temporary image
    std::shared_ptr<imgd> timg; // picture of the chosen item (owned when cdtn is 0 or 1)
    mshbs dmsh;                 // type-3 copy of the document's mesh (mask from the destination)
    mshbs fmsh;                 // the mesh read from the chosen file
    mshbs tmsh;                 // mesh of the new side; in mode 21 the one that will be loaded
    bool tmshok = false;        // tmsh holds a mesh to show
    QImage bmpbf;               // the preview, wdx0 x wdy0
    QString readwhy;   // why the chosen file cannot be used, when it has a cause of its own
    QString cutnotice; // a mesh file that ends before the points its header announces

    // Preview geometry.
    static constexpr int32_t wdx0 = 426;
    static constexpr int32_t psx0 = 3;
    int32_t psy0 = 63, wdy0 = 274;

    // Controls.
    QLineEdit* textBoxName = nullptr;
    QLabel* labelName = nullptr;
    QLineEdit* textBoxCom1 = nullptr;
    QLabel* labelCom1 = nullptr;
    QLineEdit* textBoxCom2 = nullptr;
    QLabel* labelCom2 = nullptr;
    QPushButton* buttonOk = nullptr;
    QPushButton* buttonCncl = nullptr;
    QPushButton* buttonRffl = nullptr;
    QLineEdit* textBoxMX1 = nullptr;
    QLineEdit* textBoxMX2 = nullptr;
    QLineEdit* textBoxMY1 = nullptr;
    QLineEdit* textBoxMY2 = nullptr;
    QLabel* labelMX1 = nullptr;
    QLabel* labelMX2 = nullptr;
    QLabel* labelMY1 = nullptr;
    QLabel* labelMY2 = nullptr;
    QLabel* labelMGN = nullptr;
    QLabel* labelDT1 = nullptr;
    QLabel* labelDT2 = nullptr;
    QLabel* labelDT3 = nullptr;
    QComboBox* comboBoxBGC = nullptr;
    QLabel* labelBGC = nullptr;
    QPushButton* buttonTmpi = nullptr;
    QPushButton* buttonCrnt = nullptr;
    QComboBox* comboBoxMSH = nullptr;
    QComboBox* comboBoxAnother = nullptr;
    QPushButton* buttonBGC = nullptr;
    QCheckBox* checkBoxMask = nullptr;
    QPushButton* buttonRot = nullptr;
    QPushButton* buttonMir = nullptr;

    // Reads a number box: decimal integer, unreadable or negative gives 0.
    static int32_t readbox(const QString& s);
    // The orientation code after "Rotate" and after "Mirror".
    static int32_t rotated(int32_t c) { return c < 4 ? (c + 1) % 4 : (c == 4 ? 7 : c - 1); }
    static int32_t mirrored(int32_t c) { return (c + 4) % 8; }

    // Redraws the preview bitmap and the size labels, then repaints.
    void drawpreview();
    // Chooses the file at path as "Refer-File" would, without asking: for files named on the
    // command line, dropped or taken from the recent files. The caller then shows the dialog
    // or confirms with buttonOk_Click.
    void choose(const QString& path);

  public slots:
    void buttonOk_Click();
    void buttonCncl_Click();
    void buttonRffl_Click();
    void buttonTmpi_Click();
    void buttonCrnt_Click();
    void buttonBGC_Click();
    void buttonRot_Click();
    void buttonMir_Click();
    void comboBoxAnother_SelectedIndexChanged(int index);
    void textBoxName_TextChanged();
    void margin_TextChanged();
    void comboBoxBGC_SelectedIndexChanged(int index);
    void checkBoxMask_CheckedChanged();
    void comboBoxMSH_SelectedIndexChanged(int index);

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    dtm& dm;
    int32_t flmode;
    const mshclr& mclr;
    slottable& dt;
    std::array<posint, imageview::dtlstmax> dtlst;
    int32_t dtlstnm;
    maincontroll* pfrm;
    int32_t evtstp = 1;

    struct guard; // raises evtstp for its lifetime

    void buildcontrols();
    void filedlgs_Load();
    void layoutmargins();
    void recolourbgc();
    void setname(const QString& s);
    void settext(QLineEdit* box, const QString& s);
    // Reads an image file into timg (cdtn 0), or a phx x phy placeholder (90 or 100).
    void readimage(const QString& path, int32_t phx, int32_t phy);
    // Reads fmsh from path; true when it is a mesh, else cdtn becomes 90 or 100.
    bool readmesh(const QString& path);
    // Mode 31: reads fmsh from path for "Current-Name" (c = 4) or a typed name (c = 0).
    void readsavemesh(const QString& path, int32_t c);
    // Mode 21: builds tmsh from fmsh and dmsh with the shift boxes and the shift type.
    void embed();
    void settimg(std::shared_ptr<imgd> p, int32_t c);
    // The document's picture of the current panel: img in mode 2, imd in mode 11, and in the
    // mesh modes img for a source, imd otherwise.
    imgd* currentpicture() const;
    // Size of the new item in modes 1 and 2: oriented picture plus margins, or the temporary
    // size.
    QSize newsize() const;
    void newsize(int64_t& w, int64_t& h) const;
    // Bytes per pixel the new picture will hold in the document.
    int64_t pixelbytes() const;
    // Whether a new picture of w x h fits the memory budget; else why says why.
    bool newpicturefits(int64_t w, int64_t h, QString* why) const;
    // Tells readwhy when the chosen item is unusable for a cause of its own; false when told.
    bool tellreadwhy();
    // The name a save of the working picture proposes, as an absolute path: its own name,
    // unless a picture of the slot table was read from that file; then a new name beside it.
    QString proposedimage() const;
    // The mesh's name as an absolute path.
    QString proposedmesh() const;
    // Asks before an existing file is replaced; true when it may be written.
    bool mayreplace(const QString& path);
    QString defaultchoosefile(const QString& title, const QString& filter);
    QColor defaultchoosecolour(const QColor& start);
    void defaulttell(QMessageBox::Icon icon, const QString& caption, const QString& text);
    // The OK steps per mode; each sets cncl to 0 on success and returns false when it has
    // already told the user why it failed.
    bool okimage();
    bool oksaveimage();
    bool okloadmesh();
    bool oksavemesh();
    // The file OK reads or writes, for the recent files; empty when it is none.
    QString okfile() const;
};

} // namespace morvane
