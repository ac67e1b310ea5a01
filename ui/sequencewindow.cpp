// The "Sequence" window: its controls, the keys list, showing frames in the work, and the
// export with its progress bar.
#include "ui/sequencewindow.h"

#include "edit/projectkey.h"
#include "ui/maincontroll.h"
#include "ui/mainform.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace morvane {

namespace {

// Builds a window around a list of keys, each a snapshot of the work, and either puts one computed
// frame of them into the work or writes the frames out as numbered pictures. Handlers change seq
// first and then call refreshlist or refreshslider, which bring the controls back in line with it
// and run seq.check(). Showing goes from the slider or a button through showframe or straight to
// showstate, which keeps the user's work in saved, applies the key and tells the mesh windows.
// shown remembers what was applied last, so that edits made in between are noticed. Exporting
// reads seq alone and leaves the work as it is.
QPushButton* button(const char* text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setAutoDefault(false);
    return b;
}

// Same pictures, meshes and settings in the work as in k?
bool workholds(const maincore& mc, const seqkey& k) {
    if (mc.mskwd != k.mskwd || mc.antialiasch != k.antialiasch ||
        mc.thindiffusionch != k.thindiffusionch || mc.dstimgnm != k.dstimgnm)
        return false;
    for (int32_t q = 0; q < 2; ++q)
        for (int32_t p = 0; p < imgmax; ++p) {
            const dtm* d = mc.dt[size_t(q)][size_t(p)].get();
            const keydoc* kd = k.doc(q, p);
            if (!d || !kd) {
                if (d || kd) return false;
                continue;
            }
            if (d->img != kd->img || d->mgn != kd->mgn) return false;
            // For a document of type 2 the image and mgn decide alone; its mesh is not compared.
            if (kd->type == 2) continue;
            if (!d->msh || !kd->msh) return false;
            const mshbs& m = d->msh->msh;
            if (m.mps != kd->msh->mps || m.clr != kd->msh->clr || m.msk != kd->msh->msk)
                return false;
        }
    return true;
}

// The first slot the work and k occupy differently, named, or empty.
QString otherdocs(const maincore& mc, const seqkey& k) {
    for (int32_t q = 0; q < 2; ++q)
        for (int32_t p = 0; p < imgmax; ++p)
            if (bool(mc.dt[size_t(q)][size_t(p)]) != bool(k.doc(q, p))) {
                if (q == 0) return QStringLiteral("source %1").arg(p);
                return p == 0 ? QStringLiteral("the destination")
                              : QStringLiteral("reference %1").arg(p);
            }
    return {};
}

} // namespace

sequencewindow::sequencewindow(maincontroll& m, QWidget* parent)
    : QWidget(parent, Qt::Window), mc(m) {
    setObjectName(QStringLiteral("sequencewindow"));
    setWindowTitle(QStringLiteral("morvane / Sequence"));
    // Closing only hides the window, so the keys, the saved work and the shown state are still
    // there when it is opened again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    listKeys = new QListWidget(this);
    listKeys->setObjectName(QStringLiteral("listKeys"));
    buttonAdd = button("Add Current", "buttonAdd", this);
    buttonSet = button("Set Current", "buttonSet", this);
    buttonProject = button("From Project...", "buttonProject", this);
    buttonShow = button("Show", "buttonShow", this);
    buttonUp = button("Up", "buttonUp", this);
    buttonDown = button("Down", "buttonDown", this);
    buttonRemove = button("Remove", "buttonRemove", this);
    buttonMorph = button("Morph src0 -> src1", "buttonMorph", this);
    buttonBack = button("Back to Work", "buttonBack", this);
    buttonProject->setEnabled(projectkeys());
    buttonBack->setEnabled(false);

    spinFrames = new QSpinBox(this);
    spinFrames->setObjectName(QStringLiteral("spinFrames"));
    spinFrames->setRange(2, 100000);
    spinFrames->setValue(seq.frames);
    comboEase = new QComboBox(this);
    comboEase->setObjectName(QStringLiteral("comboEase"));
    // The order matters: comboEase_SelectedIndexChanged takes index 1 for smooth and any other
    // index for linear.
    comboEase->addItems({QStringLiteral("linear"), QStringLiteral("smooth in-out")});

    sliderFrame = new QSlider(Qt::Horizontal, this);
    sliderFrame->setObjectName(QStringLiteral("sliderFrame"));
    labelFrame = new QLabel(this);
    labelFrame->setObjectName(QStringLiteral("labelFrame"));
    labelFrame->setMinimumWidth(140);
    textPattern = new QLineEdit(QStringLiteral("frame%04d.png"), this);
    textPattern->setObjectName(QStringLiteral("textPattern"));
    buttonExport = button("Export...", "buttonExport", this);
    labelStatus = new QLabel(this);
    labelStatus->setObjectName(QStringLiteral("labelStatus"));
    labelStatus->setWordWrap(true);

    auto* keys = new QGridLayout;
    keys->addWidget(listKeys, 0, 0, 5, 1);
    keys->addWidget(buttonAdd, 0, 1);
    keys->addWidget(buttonSet, 1, 1);
    keys->addWidget(buttonProject, 2, 1);
    keys->addWidget(buttonShow, 3, 1);
    keys->addWidget(buttonMorph, 4, 1);
    keys->addWidget(buttonUp, 0, 2);
    keys->addWidget(buttonDown, 1, 2);
    keys->addWidget(buttonRemove, 2, 2);
    keys->addWidget(buttonBack, 3, 2);

    auto* timing = new QHBoxLayout;
    timing->addWidget(new QLabel(QStringLiteral("Frames"), this));
    timing->addWidget(spinFrames);
    timing->addWidget(new QLabel(QStringLiteral("Easing"), this));
    timing->addWidget(comboEase);
    timing->addStretch(1);

    auto* frame = new QHBoxLayout;
    frame->addWidget(sliderFrame, 1);
    frame->addWidget(labelFrame);

    auto* out = new QHBoxLayout;
    out->addWidget(new QLabel(QStringLiteral("Names"), this));
    out->addWidget(textPattern, 1);
    out->addWidget(buttonExport);

    auto* all = new QVBoxLayout(this);
    all->addLayout(keys);
    all->addLayout(timing);
    all->addLayout(frame);
    all->addLayout(out);
    all->addWidget(labelStatus);

    // The signals are connected after the controls have their first values, so filling the spin
    // box and the combo box above does not run the handlers on a half-built window.
    connect(buttonAdd, &QPushButton::clicked, this, &sequencewindow::buttonAdd_Click);
    connect(buttonSet, &QPushButton::clicked, this, &sequencewindow::buttonSet_Click);
    connect(buttonProject, &QPushButton::clicked, this, &sequencewindow::buttonProject_Click);
    connect(buttonShow, &QPushButton::clicked, this, &sequencewindow::buttonShow_Click);
    connect(buttonUp, &QPushButton::clicked, this, &sequencewindow::buttonUp_Click);
    connect(buttonDown, &QPushButton::clicked, this, &sequencewindow::buttonDown_Click);
    connect(buttonRemove, &QPushButton::clicked, this, &sequencewindow::buttonRemove_Click);
    connect(buttonMorph, &QPushButton::clicked, this, &sequencewindow::buttonMorph_Click);
    connect(buttonBack, &QPushButton::clicked, this, &sequencewindow::buttonBack_Click);
    connect(buttonExport, &QPushButton::clicked, this, &sequencewindow::buttonExport_Click);
    connect(spinFrames, &QSpinBox::valueChanged, this, &sequencewindow::spinFrames_ValueChanged);
    connect(comboEase, &QComboBox::currentIndexChanged, this,
            &sequencewindow::comboEase_SelectedIndexChanged);
    connect(sliderFrame, &QSlider::valueChanged, this, &sequencewindow::sliderFrame_ValueChanged);
    connect(sliderFrame, &QSlider::sliderReleased, this, &sequencewindow::sliderFrame_Released);
    // Selecting another row changes which key buttons apply, but shows nothing in the work; that
    // takes the Show button.
    connect(listKeys, &QListWidget::currentRowChanged, this, [this] { refreshslider(); });

    // Selects no key and sets the buttons, the slider's range and the status line from the
    // sequence as it starts out.
    refreshlist(-1);
}

// ---------------------------------------------------------------------------------------------
// Keys

seqkey sequencewindow::current(const QString& name) const {
    return takekey(mc.core, name);
}

// The row counts only if seq.keys has an entry for it, so callers may index with any result but
// -1. List and keys share their order, which holds as long as each change to seq.keys is followed
// by refreshlist.
int32_t sequencewindow::selectedkey() const {
    const int r = listKeys->currentRow();
    return r >= 0 && r < int(seq.keys.size()) ? r : -1;
}

void sequencewindow::buttonAdd_Click() {
    // The counter only goes up, so a name is not given twice: after adding three keys and removing
    // "Key 2", the next one is "Key 4".
    seq.keys.push_back(current(QStringLiteral("Key %1").arg(++keycount)));
    refreshlist(int32_t(seq.keys.size()) - 1);
}

void sequencewindow::buttonSet_Click() {
    const int32_t k = selectedkey();
    if (k < 0) return;
    // Only the contents are taken anew; the key keeps its name and its place.
    seq.keys[size_t(k)] = current(seq.keys[size_t(k)].name);
    refreshlist(k);
}

void sequencewindow::buttonProject_Click() {
    const QString path =
        chooseproject ? chooseproject(this)
                      : QFileDialog::getOpenFileName(this, QStringLiteral("Key from Project"), {},
                                                     QStringLiteral("Projects (*.mvproj)"));
    if (path.isEmpty()) return;
    seqkey k;
    QString why;
    // On failure the key list stays as it was, and the reason is shown after the file's name.
    if (!projectkey(path, k, &why)) {
        status(QFileInfo(path).fileName() + QStringLiteral(": ") + why);
        return;
    }
    // A project that brings no name lends its file name without the last suffix: "face.old.mvproj"
    // becomes "face.old".
    if (k.name.isEmpty()) k.name = QFileInfo(path).completeBaseName();
    seq.keys.push_back(std::move(k));
    refreshlist(int32_t(seq.keys.size()) - 1);
}

void sequencewindow::buttonShow_Click() {
    const int32_t k = selectedkey();
    if (k >= 0) showstate(seq.keys[size_t(k)]);
}

void sequencewindow::buttonUp_Click() {
    const int32_t k = selectedkey();
    // Covers both no selection (-1) and the first key (0), which has nothing above it to swap
    // with.
    if (k <= 0) return;
    std::swap(seq.keys[size_t(k)], seq.keys[size_t(k - 1)]);
    // The selection moves along with the key, so repeated clicks carry the same key further up.
    refreshlist(k - 1);
}

void sequencewindow::buttonDown_Click() {
    const int32_t k = selectedkey();
    if (k < 0 || k + 1 >= int32_t(seq.keys.size())) return;
    std::swap(seq.keys[size_t(k)], seq.keys[size_t(k + 1)]);
    refreshlist(k + 1);
}

void sequencewindow::buttonRemove_Click() {
    const int32_t k = selectedkey();
    if (k < 0) return;
    seq.keys.erase(seq.keys.begin() + k);
    // The key that moved into the gap is selected, or the new last one. Removing row 2 of three
    // keys selects row 1; removing the only key gives min(0, -1) = -1, no selection.
    refreshlist(std::min(k, int32_t(seq.keys.size()) - 1));
}

void sequencewindow::buttonMorph_Click() {
    seqkey a, b;
    QString why;
    if (!morphkeys(mc.core, a, b, &why)) {
        status(why);
        return;
    }
    // Both keys replace the whole list, and only once morphkeys has succeeded; after a failure the
    // earlier keys are still there.
    seq.keys = {std::move(a), std::move(b)};
    refreshlist(0);
    sliderFrame->setValue(0);
}

void sequencewindow::buttonBack_Click() {
    if (!saved) return;
    // A copy is needed: showstate takes its key by reference and may assign saved anew when the
    // work was edited, which would change the key while it is being applied.
    const seqkey w = *saved;
    // Only a successful return forgets both states, so that the next frame shown keeps the work
    // afresh. When showstate refuses, saved stays and the button can be used again.
    if (showstate(w)) {
        saved.reset();
        shown.reset();
        buttonBack->setEnabled(false);
    }
}

// Rebuilds the list from seq.keys and selects the given row; -1 selects none. Signals are blocked
// because clearing and selecting would each run refreshslider on a list that is only partly done;
// it runs once at the end instead.
void sequencewindow::refreshlist(int32_t select) {
    listKeys->blockSignals(true);
    listKeys->clear();
    for (size_t i = 0; i < seq.keys.size(); ++i)
        listKeys->addItem(QStringLiteral("%1. %2").arg(i + 1).arg(seq.keys[i].name));
    if (select >= 0 && select < listKeys->count()) listKeys->setCurrentRow(select);
    listKeys->blockSignals(false);
    refreshslider();
}

// Derives the enabled state of the key buttons, the slider and the export from the selection and
// seq.check(). It also overwrites the status line, with an empty text when the sequence is in
// order, so a message meant to stay must be set after this call.
void sequencewindow::refreshslider() {
    const bool key = selectedkey() >= 0;
    buttonSet->setEnabled(key);
    buttonShow->setEnabled(key);
    buttonRemove->setEnabled(key);
    buttonUp->setEnabled(key && selectedkey() > 0);
    buttonDown->setEnabled(key && selectedkey() + 1 < int32_t(seq.keys.size()));

    const QString bad = seq.check();
    // A shorter range makes Qt pull the slider's value in. With signals blocked that shows no
    // frame, and the label is written below instead: at value 24, going from 25 to 10 frames
    // leaves value 9 and "Frame 9 of 9".
    sliderFrame->blockSignals(true);
    sliderFrame->setRange(0, seq.frames - 1);
    sliderFrame->blockSignals(false);
    sliderFrame->setEnabled(bad.isEmpty());
    buttonExport->setEnabled(bad.isEmpty());
    labelFrame->setText(
        QStringLiteral("Frame %1 of %2").arg(sliderFrame->value()).arg(seq.frames - 1));
    status(bad);
}

void sequencewindow::status(const QString& s) {
    labelStatus->setText(s);
}

// ---------------------------------------------------------------------------------------------
// Timing and the slider

void sequencewindow::spinFrames_ValueChanged(int v) {
    seq.frames = v;
    refreshslider();
}

void sequencewindow::comboEase_SelectedIndexChanged(int i) {
    seq.ease = i == 1 ? easing::smooth : easing::linear;
    // A frame already in the work follows the new timing.
    if (shown && seq.check().isEmpty()) showframe(sliderFrame->value());
}

// While the slider is dragged a frame is shown as soon as the last one is done, unless frames
// take too long to follow the pointer; then only on release.
void sequencewindow::sliderFrame_ValueChanged(int v) {
    labelFrame->setText(QStringLiteral("Frame %1 of %2").arg(v).arg(seq.frames - 1));
    constexpr double keepsup = 100; // ms
    // Marks the value as not shown yet. If the slow-drag test below returns, sliderFrame_Released
    // finds the mark and shows the frame then.
    pending = true;
    if (sliderFrame->isSliderDown() && lastms > keepsup) return;
    // Deferring to the event loop folds several quick changes into one frame: the first callback
    // to run shows the slider's value at that moment and clears pending, the others find it
    // cleared and return. The speed is tested again because lastms may have changed since the
    // callback was queued.
    QTimer::singleShot(0, this, [this] {
        if (!pending) return;
        if (sliderFrame->isSliderDown() && lastms > keepsup) return;
        showframe(sliderFrame->value());
    });
}

void sequencewindow::sliderFrame_Released() {
    if (pending) showframe(sliderFrame->value());
}

bool sequencewindow::showframe(int32_t f) {
    // Cleared before any check, so a frame that cannot be shown is not tried again by callbacks
    // still queued or by the slider's release.
    pending = false;
    const QString bad = seq.check();
    if (!bad.isEmpty()) {
        status(bad);
        return false;
    }
    // Frames count from 0: with 25 frames, 30 becomes 24 and -1 becomes 0.
    f = std::clamp(f, 0, seq.frames - 1);
    return showstate(seq.frame(f));
}

// The order is fixed: refuse a key whose slots differ, keep the work, note the old settings, apply
// the key, then tell the windows. A refusal comes before anything is changed.
bool sequencewindow::showstate(const seqkey& k) {
    const QString other = otherdocs(mc.core, k);
    if (!other.isEmpty()) {
        status(QStringLiteral("The work and the sequence differ in %1: the frames can be exported "
                              "but not shown in the work.")
                   .arg(other));
        return false;
    }
    // The work is kept before the first frame replaces it, and again whenever it was edited
    // since the window last showed something.
    if (!saved || (shown && !workholds(mc.core, *shown))) {
        saved = current(QStringLiteral("Work"));
        buttonBack->setEnabled(true);
    }
    // Noted before applykey overwrites them, so that below only settings that really changed are
    // announced.
    const float mw = mc.core.mskwd;
    const uint8_t aa = mc.core.antialiasch, td = mc.core.thindiffusionch;

    QElapsedTimer clock;
    clock.start();
    const applied r = applykey(mc.core, k);
    // A frame replaces the work outside the history: its steps no longer fit.
    mc.hist.clear();
    mc.historychanged();
    // The clock is read before the windows are told, so lastms covers applying the key and
    // clearing the history, not the calls below. sliderFrame_ValueChanged compares it with its
    // limit.
    lastms = double(clock.nsecsElapsed()) / 1e6;
    shown = k;

    for (int32_t q = 0; q < 2; ++q)
        for (int32_t p = 0; p < imgmax; ++p) {
            if (!mc.dt[size_t(q)][size_t(p)]) continue;
            // A slot whose document was exchanged is announced as a changed image; one that kept
            // its document only needs its mesh redrawn.
            if (r.rebuilt && r.before[size_t(q)][size_t(p)] != mc.dt[size_t(q)][size_t(p)])
                mc.changeimage(q, p, -1, 1);
            else
                mc.redrawothersm(-1, q, p, 2);
        }
    // The mesh windows' check marks follow changed settings; the background marks follow
    // the announcements above.
    if (mw != mc.core.mskwd) mc.settingchanged(editor::setting::maskwidth, mc.core.mskwdch());
    if (aa != mc.core.antialiasch)
        mc.settingchanged(editor::setting::antialias, mc.core.antialiasch);
    if (td != mc.core.thindiffusionch)
        mc.settingchanged(editor::setting::thindiffusion, mc.core.thindiffusionch);
    mc.dspimageall(1);
    status(QStringLiteral("%1 shown (%2 ms).").arg(k.name).arg(lastms, 0, 'f', 0));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Export

void sequencewindow::buttonExport_Click() {
    const QString folder =
        choosefolder
            ? choosefolder(this)
            : QFileDialog::getExistingDirectory(this, QStringLiteral("Export Frames to Folder"));
    // An empty folder means the chooser was cancelled; the status line stays as it is.
    if (folder.isEmpty()) return;
    exportto(folder);
}

exportresult sequencewindow::exportto(const QString& folder) {
    // Returned untouched when a check fails, before anything is exported; the reason is then only
    // in the status line.
    exportresult none;
    const QString pat = textPattern->text().trimmed();
    QString fault = patternfault(pat);
    // A separator would lead out of the chosen folder or into one below it, and QDir::filePath
    // ignores the folder altogether for an absolute name. So "sub/frame%04d.png" is refused.
    if (fault.isEmpty() && (pat.contains(QLatin1Char('/')) || pat.contains(QLatin1Char('\\'))))
        fault = QStringLiteral("the name pattern is a file name; the folder is chosen apart");
    if (fault.isEmpty()) fault = seq.check();
    if (!fault.isEmpty()) {
        status(fault);
        return none;
    }
    const QString path = QDir(folder).filePath(pat);

    QProgressDialog dlg(QStringLiteral("Exporting %1 frames...").arg(seq.frames),
                        QStringLiteral("Cancel"), 0, seq.frames, this);
    dlg.setObjectName(QStringLiteral("progressExport"));
    dlg.setWindowTitle(QStringLiteral("Export"));
    // The export handles events while it runs; modality keeps the user from changing the keys in
    // this window meanwhile.
    dlg.setWindowModality(Qt::WindowModal);
    dlg.setMinimumDuration(0);
    // By default the dialog resets and hides itself on reaching its maximum. Both are turned off,
    // so it stays until the export has returned and is closed below.
    dlg.setAutoClose(false);
    dlg.setAutoReset(false);
    dlg.setValue(0);
    const exportresult r = exportframes(seq, path, 0, seq.frames - 1, [&](int32_t done, int32_t) {
        dlg.setValue(done);
        // Lets a click on Cancel arrive while the export keeps this thread busy; wasCanceled then
        // makes the callback return false to exportframes.
        QApplication::processEvents();
        if (exportprogress && !exportprogress(done, seq.frames)) dlg.cancel();
        return !dlg.wasCanceled();
    });
    dlg.close();
    status(r.summary());
    return r;
}

} // namespace morvane
