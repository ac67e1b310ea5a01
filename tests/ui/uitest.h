// Helpers shared by the window tests.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace morvane::uitest {

// Answers the next message box that opens with the given button.
inline void answernextbox(QMessageBox::StandardButton b) {
    QTimer::singleShot(0, [b] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->button(b)) box->button(b)->click();
    });
}

// What a message box answered by answernextbox showed.
struct boxseen {
    bool seen = false;
    QString text;
    QString title;
    QPointer<QWidget> parent;
};

// Answers the next message box with the given button and records what it showed.
inline void answernextbox(QMessageBox::StandardButton b, boxseen* seen) {
    QTimer::singleShot(0, [b, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen->seen = true;
        seen->text = box->text();
        seen->title = box->windowTitle();
        seen->parent = box->parentWidget();
        if (box->button(b)) box->button(b)->click();
    });
}

// Runs the pending deleteLater calls and other posted events.
inline void flushdeletes() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace morvane::uitest
