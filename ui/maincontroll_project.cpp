// The main control window's project commands: opening and saving project files, the
// unsaved-changes mark and question, and the recovery project.
#include "ui/maincontroll.h"

#include "core/textfmt.h"
#include "ui/mainform.h"
#include "ui/viewform.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace morvane {

namespace {

const QString projectfilter = QStringLiteral("Project file (*.mvproj)");
const QString imagefilter = QStringLiteral("Image file (*.bmp *.jpg *.png)");
const QString recoveryname = QStringLiteral("recovery.mvproj");

} // namespace

void maincontroll::projectsetup() {
    // Both dialogs start from the open project: saving proposes its file, opening its folder.
    // Without a project the start path is empty and the choice is left to the dialog.
    choosefile = [this](const QString& title, const QString& filter, bool save) {
        const QString start = projectpath.isEmpty() ? QString() : QFileInfo(projectpath).path();
        return save ? QFileDialog::getSaveFileName(
                          this, title, projectpath.isEmpty() ? start : projectpath, filter)
                    : QFileDialog::getOpenFileName(this, title, start, filter);
    };
    ask = [this](const QString& title, const QString& text, const QStringList& buttons) {
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, this);
        std::vector<QAbstractButton*> bs;
        for (const QString& b : buttons) bs.push_back(box.addButton(b, QMessageBox::ActionRole));
        // Escape counts as the last button, so with Save, Discard, Cancel it returns 2. Callers
        // should keep this in mind when ordering their buttons.
        if (!bs.empty()) box.setEscapeButton(bs.back());
        box.exec();
        for (size_t i = 0; i < bs.size(); ++i)
            if (box.clickedButton() == bs[i]) return int(i);
        return -1;
    };
    recoverytimer = new QTimer(this);
    // Connected here but not started; the timer runs only after enablerecovery has obtained the
    // lock.
    connect(recoverytimer, &QTimer::timeout, this, [this] { writerecovery(); });
}

// ---------------------------------------------------------------------------------------------
// Unsaved changes

void maincontroll::markchanged() {
    // A count rather than a flag, since writerecovery compares it with recovered to see whether
    // anything is new since the last write.
    ++changes;
    settitle();
}

void maincontroll::settitle() {
    QString t = QStringLiteral("morvane/Main Control");
    if (!projectpath.isEmpty()) t += QStringLiteral(" - ") + QFileInfo(projectpath).fileName();
    if (changes > 0) t += QStringLiteral(" *");
    // Announcements can come in quick succession, so the title is touched only when its text
    // differs.
    if (windowTitle() != t) setWindowTitle(t);
}

bool maincontroll::maydiscard(QWidget* owner) {
    if (changes <= 0) return true;
    (void)owner;
    const QString name =
        projectpath.isEmpty() ? QStringLiteral("the work") : QFileInfo(projectpath).fileName();
    switch (ask(QStringLiteral("Unsaved Changes"),
                QStringLiteral("There are unsaved changes in %1. Save them first?").arg(name),
                {QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")})) {
    case 0:
        // Choosing Save permits the discard only if the save succeeds; a cancelled file dialog or
        // a failed write returns false and keeps the work.
        return saveprojectcmd(owner);
    case 1:
        return true;
    // Covers Cancel and the -1 of a box closed without a button.
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Saving

std::vector<projectwindow> maincontroll::windowstate() const {
    std::vector<projectwindow> ws;
    // Fills the part both kinds of window share through imageview. Views are recorded just for
    // slots that hold a document.
    const auto views = [this](const imageview& v, projectwindow& w) {
        w.nm = v.frmnm;
        w.shows = v.dtlst[0];
        for (int32_t q = 0; q < 2; ++q)
            for (int32_t p = 0; p < imgmax; ++p)
                if (dt[size_t(q)][size_t(p)])
                    w.views.push_back(
                        {q, p, v.imgps[size_t(q)][size_t(p)], v.imgmg[size_t(q)][size_t(p)]});
    };
    for (const mainform* m : mflst) {
        if (!m) continue;
        projectwindow w;
        w.mesh = true;
        views(*m, w);
        // Mesh windows also hand over the colours of oldmsh, which replacework puts back when the
        // project is opened.
        w.backup = m->oldmsh.clr;
        ws.push_back(std::move(w));
    }
    for (const viewform* v : vflst) {
        if (!v) continue;
        projectwindow w;
        w.mesh = false;
        views(*v, w);
        ws.push_back(std::move(w));
    }
    return ws;
}

bool maincontroll::saveprojectfile(const QString& path, QWidget* owner) {
    (void)owner;
    QString err;
    if (!saveproject(*this, windowstate(), path, err)) {
        ask(QStringLiteral("Save Project"),
            QStringLiteral("The project could not be saved to %1 (%2). Any file there before is "
                           "unchanged.")
                .arg(path, err),
            {QStringLiteral("OK")});
        return false;
    }
    // Path and counters change only after a successful write, so a failed save leaves the title's
    // mark and the question at closing in force. The path is made absolute to stay valid if the
    // working directory changes.
    projectpath = QFileInfo(path).absoluteFilePath();
    changes = 0;
    recovered = 0;
    settitle();
    return true;
}

bool maincontroll::saveprojectcmd(QWidget* owner) {
    if (projectpath.isEmpty()) return saveprojectascmd(owner);
    return saveprojectfile(projectpath, owner);
}

bool maincontroll::saveprojectascmd(QWidget* owner) {
    QString path = choosefile(QStringLiteral("Save Project"), projectfilter, true);
    if (path.isEmpty()) return false;
    // The ending is compared without regard to case, so a name that has it in capitals is not
    // given a second one.
    if (!path.endsWith(projectext, Qt::CaseInsensitive)) path += projectext;
    return saveprojectfile(path, owner);
}

// ---------------------------------------------------------------------------------------------
// Opening

void maincontroll::openprojectcmd(QWidget* owner) {
    // Written before the question, because the timer's last write may be up to recoveryms old.
    writerecovery();
    if (!maydiscard(owner)) return;
    const QString path = choosefile(QStringLiteral("Open Project"), projectfilter, false);
    if (!path.isEmpty()) openprojectfile(path, owner);
}

// Reading, checking, asking and building all come before replacework. Each return of false lies
// before that call, so the present windows and documents are untouched when opening is refused or
// cancelled.
bool maincontroll::openprojectfile(const QString& path, QWidget* owner) {
    (void)owner;
    // Shows the reason and returns false, so that a failing step can return its result directly.
    const auto refuse = [this, &path](const QString& why) {
        ask(QStringLiteral("Open Project"),
            QStringLiteral("The project %1 cannot be opened: %2.").arg(path, why),
            {QStringLiteral("OK")});
        return false;
    };
    project pr;
    QString err;
    if (!readproject(path, pr, err)) return refuse(err);

    // Pictures whose file is missing or changed: one message for all of them.
    std::vector<pictureuse> use(pr.pictures.size(), pictureuse::file);
    std::vector<size_t> bad;
    QString list;
    bool anycopy = false;
    for (size_t i = 0; i < pr.pictures.size(); ++i) {
        const projectpicture& pc = pr.pictures[i];
        // A picture without a file of its own has nothing to check on disk and comes from the
        // project itself.
        if (!pc.file) {
            use[i] = pictureuse::embedded;
            continue;
        }
        const picturestate s = checkpicture(pc);
        if (s == picturestate::ok) continue;
        bad.push_back(i);
        // One embedded copy among the bad pictures is enough to offer the button; those without a
        // copy then get a placeholder.
        anycopy = anycopy || !pc.png.isEmpty();
        list +=
            QStringLiteral("\n") + pc.file->path +
            (s == picturestate::missing ? QStringLiteral(" (missing)")
                                        : QStringLiteral(" (changed since the project was saved)"));
    }
    if (!bad.empty()) {
        QStringList buttons{QStringLiteral("Locate..."), QStringLiteral("Use Placeholders")};
        if (anycopy) buttons.insert(1, QStringLiteral("Use Embedded Copies"));
        buttons << QStringLiteral("Cancel");
        const int a = ask(QStringLiteral("Open Project"),
                          QStringLiteral("These pictures of the project cannot be used as they "
                                         "were saved:") +
                              list,
                          buttons);
        // The optional button shifts the positions after it, so the answer is compared by text. An
        // index of -1 counts as Cancel.
        const QString b = a >= 0 && a < buttons.size() ? buttons[a] : QStringLiteral("Cancel");
        if (b == QLatin1String("Cancel")) return false;
        for (size_t i : bad) {
            projectpicture& pc = pr.pictures[i];
            // Serves both the choice of embedded copies and a Locate dialog that is cancelled for
            // one picture, after which the loop goes on to the next.
            const pictureuse fallback =
                pc.png.isEmpty() ? pictureuse::placeholder : pictureuse::embedded;
            if (b == QLatin1String("Locate...")) {
                const QString f =
                    choosefile(QStringLiteral("Locate ") + QFileInfo(pc.file->path).fileName(),
                               imagefilter, false);
                if (!f.isEmpty()) {
                    // The new path goes into the project read from the file, which buildproject
                    // receives together with use.
                    pc.file->path = QFileInfo(f).absoluteFilePath();
                    use[i] = pictureuse::file;
                } else {
                    use[i] = fallback;
                }
            } else if (b == QLatin1String("Use Embedded Copies")) {
                use[i] = fallback;
            } else {
                use[i] = pictureuse::placeholder;
            }
        }
    }

    slottable built;
    if (!buildproject(pr, use, built, err)) return refuse(err);
    // Must come before replacework, while the session and the windows still hold the old work. It
    // does nothing if that state was already written.
    writerecovery();
    replacework(std::move(built), pr);
    if (!pr.recoveryof) {
        projectpath = QFileInfo(path).absoluteFilePath();
        changes = 0;
    } else {
        // Restored work is not saved anywhere yet.
        projectpath = *pr.recoveryof;
        changes = 1;
    }
    // Set equal, so the timer writes nothing until the next change.
    recovered = changes;
    settitle();
    return true;
}

// The order matters: the old windows go while their documents still stand, then the new table is
// installed, and only then are windows built, because they take their documents from it.
void maincontroll::replacework(slottable built, const project& pr) {
    closewindows();
    installproject(*this, std::move(built), pr);
    dspimageall(1);

    // The project's windows again, each with its picture and views.
    bool anymesh = false;
    for (const projectwindow& w : pr.windows) anymesh = anymesh || w.mesh;
    // The project commands sit in a mesh window's File menu, so one is opened even if the project
    // lists none.
    if (!anymesh) addmain(0);
    for (const projectwindow& w : pr.windows) {
        if (w.mesh) {
            addmain(w.nm);
            mainform* m = mflst[size_t(w.nm)];
            if (!m) continue;
            m->restoreview(w.shows, w.views);
            // The saved colours are taken only if their first array fits the mesh on display, with
            // four values per wd times ht: a mesh of 10 by 8 needs 320. Otherwise the window keeps
            // the backup it has.
            if (m->dspmsh && w.backup[0].size() == size_t(4 * m->dspmsh->wd * m->dspmsh->ht)) {
                // The backup's shape comes from the current mesh, and its colours are then
                // replaced by the saved ones.
                m->oldmsh = mshbs(*m->dspmsh, 0);
                m->oldmsh.clr = w.backup;
            }
        } else {
            addview(w.nm);
            if (viewform* v = vflst[size_t(w.nm)]) v->restoreview(w.shows, w.views);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Recovery

QString maincontroll::recoveryfile() const {
    return recoverydir.isEmpty() ? QString() : QDir(recoverydir).filePath(recoveryname);
}

void maincontroll::enablerecovery(const QString& dir) {
    if (dir.isEmpty() || !QDir().mkpath(dir)) return;
    auto lock =
        std::make_unique<QLockFile>(QDir(dir).filePath(recoveryname + QStringLiteral(".lock")));
    // At 0 a lock does not go stale by age, so a program that has been running for a long time
    // keeps its claim.
    lock->setStaleLockTime(0);
    // Another running program keeps its own recovery; this one then keeps none.
    if (!lock->tryLock(0)) return;
    // Kept in a member because the lock is released when the object is destroyed. A folder in
    // recoverydir is what switches the other recovery methods on, so it is set only once the lock
    // is held.
    recoverylock = std::move(lock);
    recoverydir = dir;
    recoverytimer->start(recoveryms);
}

void maincontroll::writerecovery() {
    // Skips work that is unchanged since the last write: with changes and recovered both 5 nothing
    // happens, and the next change makes it 6 and is written.
    if (recoverydir.isEmpty() || changes <= 0 || changes == recovered || !loaded || closing) return;
    QString err;
    // The project's path is stored along, to come back as recoveryof on restoring. After a failure
    // recovered keeps its old value, so the next tick tries again.
    if (saveproject(*this, windowstate(), recoveryfile(), err, projectpath)) recovered = changes;
}

void maincontroll::removerecovery() {
    if (recoverydir.isEmpty()) return;
    QFile::remove(recoveryfile());
    recovered = 0;
}

bool maincontroll::offerrecovery() {
    // Empty unless enablerecovery succeeded, so that call has to come first.
    const QString f = recoveryfile();
    if (f.isEmpty() || !QFileInfo(f).isFile()) return false;
    const QString when =
        QLocale::system().toString(QFileInfo(f).lastModified(), QLocale::ShortFormat);
    const int a = ask(QStringLiteral("Recovery"),
                      QStringLiteral("morvane did not close normally. Restore the work it kept "
                                     "at %1?")
                          .arg(when),
                      {QStringLiteral("Restore"), QStringLiteral("Discard")});
    // After a successful restoration the file stays, so the work is still covered until it is
    // written anew or the program closes normally.
    if (a == 0 && openprojectfile(f, this)) return true;
    QFile::remove(f);
    return false;
}

} // namespace morvane
