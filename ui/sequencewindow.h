// The "Sequence" window: keys of a morph sequence, the frame count and easing, a slider that
// shows a frame in the mesh windows, and the export of the frames as numbered pictures.
#pragma once

#include "edit/framexport.h"
#include "edit/sequence.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;

namespace morvane {

class maincontroll;

class sequencewindow : public QWidget {
    Q_OBJECT
  public:
    explicit sequencewindow(maincontroll& mc, QWidget* parent = nullptr);

    // The sequence as the window holds it.
    sequence seq;

    QListWidget* listKeys = nullptr;
    QPushButton* buttonAdd = nullptr;     // "Add Current"
    QPushButton* buttonSet = nullptr;     // "Set Current"
    QPushButton* buttonProject = nullptr; // "From Project..."
    QPushButton* buttonShow = nullptr;    // "Show"
    QPushButton* buttonUp = nullptr;
    QPushButton* buttonDown = nullptr;
    QPushButton* buttonRemove = nullptr;
    QPushButton* buttonMorph = nullptr; // "Morph src0 -> src1"
    QPushButton* buttonBack = nullptr;  // "Back to Work"
    QSpinBox* spinFrames = nullptr;
    QComboBox* comboEase = nullptr;
    QSlider* sliderFrame = nullptr;
    QLabel* labelFrame = nullptr;
    QLineEdit* textPattern = nullptr;
    QPushButton* buttonExport = nullptr; // "Export..."
    QLabel* labelStatus = nullptr;

    // Shows frame f in the work and the mesh windows; false (with the reason in the status
    // line) when the sequence cannot be shown.
    bool showframe(int32_t f);
    // Exports every frame into folder by the window's name pattern, with a cancellable
    // progress bar; the outcome is also in the status line.
    exportresult exportto(const QString& folder);
    // Milliseconds the last shown frame took.
    double lastms = 0;

    // Replaceable choosers, so tests drive the window without native dialogs.
    static inline QString (*choosefolder)(QWidget* parent) = nullptr;
    static inline QString (*chooseproject)(QWidget* parent) = nullptr;
    // Called with the progress dialog's cancel while an export runs; tests use it.
    static inline bool (*exportprogress)(int32_t done, int32_t total) = nullptr;

  private slots:
    void buttonAdd_Click();
    void buttonSet_Click();
    void buttonProject_Click();
    void buttonShow_Click();
    void buttonUp_Click();
    void buttonDown_Click();
    void buttonRemove_Click();
    void buttonMorph_Click();
    void buttonBack_Click();
    void buttonExport_Click();
    void spinFrames_ValueChanged(int v);
    void comboEase_SelectedIndexChanged(int i);
    void sliderFrame_ValueChanged(int v);
    void sliderFrame_Released();

  private:
    maincontroll& mc;
    // The work as it was before the window first showed a frame or key in it.
    std::optional<seqkey> saved;
    // The state the window last put into the work, to see whether the user edited since.
    std::optional<seqkey> shown;
    bool pending = false; // a slider value waits to be shown
    int32_t keycount = 0; // for the names of new keys

    // Puts k into the work and tells the windows; false with the reason in the status line.
    bool showstate(const seqkey& k);
    void refreshlist(int32_t select);
    void refreshslider();
    void status(const QString& s);
    int32_t selectedkey() const;
    seqkey current(const QString& name) const;
};

} // namespace morvane
