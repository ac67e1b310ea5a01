// The main control window: six buttons that open or bring forward the mesh windows and the
// image-only windows, and a strip of thumbnails of every slot of the slot table. It is also
// the central object of the program: it sits on the edit session, which owns the engine (slot
// table, settings, renders) and the undo history; the open windows watch the session's
// announcements themselves.
#pragma once

#include "edit/editor.h"
#include "edit/project.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLockFile;
class QPushButton;
class QTimer;

namespace morvane {

class mainform;
class sequencewindow;
class viewform;

class maincontroll : public QWidget, public editor {
    Q_OBJECT
  public:
    // Builds the controls and the render settings; the documents are made by
    // maincontroll_Load, which runs when the window is first shown.
    explicit maincontroll(QWidget* parent = nullptr);
    ~maincontroll() override;

    // Open mesh windows and image-only windows; an entry is null while its window is closed.
    std::array<mainform*, winmax> mflst{};
    std::array<viewform*, winmax> vflst{};

    QPushButton* buttonWin0 = nullptr;
    QPushButton* buttonWin1 = nullptr;
    QPushButton* buttonWin2 = nullptr;
    QPushButton* buttonWin3 = nullptr;
    QPushButton* buttonWin4 = nullptr;
    QPushButton* buttonWin5 = nullptr;
    std::array<QPushButton*, 6> buttonWin{};

    QColor clron;  // back colour of the button of an open window
    QColor clroff; // back colour of the button of a closed window
    QImage bmpbf;  // the thumbnail strip
    QRect wnrc;    // where the strip is drawn
    int32_t wnpx = 2, wnpy = 0, chy = 20, wnwd = 0, wnht = 0;
    float wnrt = 0;
    bool loaded = false;

    void addmain(int32_t nm);
    void addview(int32_t nm);
    void deletemain(int32_t nm);
    void deleteview(int32_t nm);
    void dspimage(int32_t q, int32_t p, int32_t ch);
    void dspimageall(int32_t ch);

    // Announcements of changes made outside the session's edit calls, through the session to
    // every watching window but mesh window nm: a document was added (ch 2), replaced or
    // renamed (1) or deleted (3); the pictures or the selection of a document were drawn
    // anew (ch 1) or its mesh objects replaced (ch 2).
    void changeimage(int32_t q, int32_t p, int32_t nm, int32_t ch);
    void redrawothersm(int32_t nm, int32_t q, int32_t p, int32_t ch);
    // A render setting changed outside the session's setters: every mesh window's check marks
    // follow.
    void settingchanged(setting s, int32_t c);

    // The start-up sequence; runs once, when the window is first shown.
    void maincontroll_Load();

    // Undo and redo for the mesh windows: a pending edit of any window is dropped first.
    void undoedit();
    void redoedit();
    // The "Edit" menus of every mesh window follow the history.
    void historychanged();
    // Runs the session's work between edits (idle) while the event loop has nothing else to
    // do, from every change of the history until none is left.
    QTimer* idletimer = nullptr;

  signals:
    // The history moved, or an edit began or ended: the "Edit" menus follow.
    void historyshown();
    // An undo or a redo is about to run: every window drops its pending edit.
    void historystepping();

  public:
    // Opens the "Sequence" window or brings it forward; also on the window's context menu.
    void opensequence();
    QPointer<sequencewindow> seqwin;
    // Project files (maincontroll_project.cpp).
    QString projectpath;                // file of the open project, or empty
    int64_t changes = 0;                // announced changes since the project was opened or saved
    int64_t recovered = 0;              // value of changes at the last recovery write
    QString recoverydir;                // folder of the recovery project; empty: no recovery
    int32_t recoveryms = 3 * 60 * 1000; // how often changed work is written for recovery
    // Counts one change of the work and shows the mark in the title. Every announcement of an
    // edit calls it.
    void markchanged();
    // The title: the program's, the project's name, and "*" while there are unsaved changes.
    void settitle();
    // The File menu's project commands of a mesh window (owner: the asking window).
    void openprojectcmd(QWidget* owner);
    bool saveprojectcmd(QWidget* owner);
    bool saveprojectascmd(QWidget* owner);
    // Opens the project at path: asks about changed or missing pictures, replaces the work and
    // reopens the project's windows. A file that cannot be read is refused with a message and
    // the work stays as it was. False when nothing was opened.
    bool openprojectfile(const QString& path, QWidget* owner);
    // Saves the work to path; a failure says so and keeps any old file whole.
    bool saveprojectfile(const QString& path, QWidget* owner);
    // The open picture windows as a project records them.
    std::vector<projectwindow> windowstate() const;
    // Recovery: a project beside the settings, written every recoveryms of changed work and
    // before edits that replace documents, removed by a normal close. enablerecovery takes the
    // folder (and a lock in it, so that a second program leaves it alone); offerrecovery asks,
    // at start-up, whether to restore what a crashed session left there.
    void enablerecovery(const QString& dir);
    void writerecovery();
    void removerecovery();
    bool offerrecovery();
    QString recoveryfile() const;
    // Whether unsaved changes may be dropped: asks Save / Discard / Cancel when there are any.
    bool maydiscard(QWidget* owner);

    // Choices and messages of the project commands; tests replace them. choosefile gets the
    // title, the filter and whether a file is to be written, and returns a path or "" when
    // cancelled; ask returns the index of the button pressed, -1 when the box was closed.
    std::function<QString(const QString& title, const QString& filter, bool save)> choosefile;
    std::function<int(const QString& title, const QString& text, const QStringList& buttons)> ask;

  protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void historymoved() override { historychanged(); }

  private slots:
    void buttonWin0_Click();
    void buttonWin1_Click();
    void buttonWin2_Click();
    void buttonWin3_Click();
    void buttonWin4_Click();
    void buttonWin5_Click();

  private:
    template <typename W> void openwindow(std::array<W*, winmax>& lst, int32_t nm, int32_t button);
    template <typename W>
    void closedwindow(std::array<W*, winmax>& lst, int32_t nm, int32_t button);
    // Asks the closing question; true when every window may close.
    bool maincontroll_FormClosing();
    void maincontroll_FormClosed();
    // Back colour of window button b (0 .. 5).
    void setbuttoncolour(int32_t b, const QColor& c);
    // Queues a closed window for deletion; the destructor deletes any still waiting.
    void dispose(QWidget* w);
    // What the edit session announces, for this window's own part.
    void noted(const note& n);
    bool closing = false; // set once the closing has been confirmed
    bool asking = false;  // set while the closing question is open
    std::vector<QPointer<QWidget>> disposing;
    // Closes every picture window for good (closeall) or to open them anew (closewindows).
    void closeall();
    void closewindows();
    // Default choices and messages, the recovery timer.
    void projectsetup();
    QTimer* recoverytimer = nullptr;
    std::unique_ptr<QLockFile> recoverylock;
    // Closes every picture window, replaces the work by the project's and reopens its windows.
    void replacework(slottable dt, const project& pr);
};

} // namespace morvane
