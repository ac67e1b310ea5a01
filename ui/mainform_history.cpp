// Mesh window: the "Edit" menu with undo and redo of the program-wide history, and its keys.
#include "ui/mainform.h"

#include "ui/maincontroll.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace morvane {

void mainform::historyconnect() {
    if (historyconnected || !menuStrip1) return;
    historyconnected = true;
    editToolStripMenuItem = new QMenu(QStringLiteral("Edit"), menuStrip1);
    editToolStripMenuItem->setObjectName(QStringLiteral("editToolStripMenuItem"));
    QAction* before =
        selectGridToolStripMenuItem ? selectGridToolStripMenuItem->menuAction() : nullptr;
    menuStrip1->insertMenu(before, editToolStripMenuItem);
    undoToolStripMenuItem = editToolStripMenuItem->addAction(QStringLiteral("Undo"));
    undoToolStripMenuItem->setObjectName(QStringLiteral("undoToolStripMenuItem"));
    redoToolStripMenuItem = editToolStripMenuItem->addAction(QStringLiteral("Redo"));
    redoToolStripMenuItem->setObjectName(QStringLiteral("redoToolStripMenuItem"));
    connect(undoToolStripMenuItem, &QAction::triggered, this,
            [this] { undoToolStripMenuItem_Click(); });
    connect(redoToolStripMenuItem, &QAction::triggered, this,
            [this] { redoToolStripMenuItem_Click(); });

    // The keys work while the items are disabled by a pending edit: undo then drops it.
    const auto key = [this](const QKeySequence& k, void (mainform::*f)()) {
        auto* s = new QShortcut(k, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, f] { (this->*f)(); });
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_Z), &mainform::undoToolStripMenuItem_Click);
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &mainform::redoToolStripMenuItem_Click);
    key(QKeySequence(Qt::CTRL | Qt::Key_Y), &mainform::redoToolStripMenuItem_Click);
    // The history is the program's: every window's menu follows it, and an undo anywhere
    // drops the pending edit here first.
    if (pfrm) {
        connect(pfrm, &maincontroll::historyshown, this, &mainform::editmenu);
        connect(pfrm, &maincontroll::historystepping, this, &mainform::droppending);
    }
    editmenu();
}

void mainform::editmenu() {
    if (!undoToolStripMenuItem || !redoToolStripMenuItem) return;
    const bool pending = pendingedit();
    const QString u = pfrm ? pfrm->undoname() : QString();
    const QString r = pfrm ? pfrm->redoname() : QString();
    undoToolStripMenuItem->setText(
        (u.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + u) +
        QStringLiteral("\tCtrl+Z"));
    redoToolStripMenuItem->setText(
        (r.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + r) +
        QStringLiteral("\tCtrl+Y"));
    undoToolStripMenuItem->setEnabled(pfrm && pfrm->canundo() && !pending);
    redoToolStripMenuItem->setEnabled(pfrm && pfrm->canredo() && !pending);
}

bool mainform::pendingedit() const {
    return mosmd == mdpending || mosmd == mdarmed;
}

void mainform::droppending() {
    if (closed || !pendingedit()) return;
    canceledit();
    mosmd = mdidle;
    editmenu();
}

void mainform::undoToolStripMenuItem_Click() {
    if (!pfrm || closed) return;
    // A gesture in progress is no edit yet; the keys wait for its end.
    if (mosmd != mdidle && mosmd != mdref && !pendingedit()) return;
    if (pendingedit()) {
        droppending();
        return;
    }
    pfrm->undoedit();
}

void mainform::redoToolStripMenuItem_Click() {
    if (!pfrm || closed) return;
    if (mosmd != mdidle && mosmd != mdref && !pendingedit()) return;
    pfrm->redoedit();
}

} // namespace morvane
