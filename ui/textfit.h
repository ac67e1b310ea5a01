// Texts that fit their controls: the room a control's style leaves for one line of text, the
// texts a control shows, and the largest point size, at most the design size, at which a group
// of controls sharing one font shows all of its texts whole.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class QWidget;

namespace morvane {

// Width in pixels that the widget's style leaves for one line of text in the control: a push
// button's or a check box's label, a label's contents, a line edit's text, a combo box's or a
// spin box's edit field. 0 for anything else.
int textroom(const QWidget* w);

// The texts the control shows now: its text, every item of a combo box, a spin box's value,
// minimum and maximum as it writes them.
QStringList showntexts(const QWidget* w);

// Width of a text in a font, measured for the widget's screen.
int textwidth(const QFont& f, const QWidget* w, const QString& s);

// One control of a group: the texts it may show besides those it shows now, and its room when
// it is not the style's (a label that sizes itself has the room up to its neighbour).
struct fitcontrol {
    fitcontrol(QWidget* c, QStringList t = {}, int r = -1) : w(c), texts(std::move(t)), room(r) {}
    QWidget* w;
    QStringList texts;
    int room;
};

// Gives every control of the group the design font at the largest size, in steps of a quarter
// point down to 5 points, at which each control's texts fit its room; returns that size.
qreal fitfont(const QFont& design, const std::vector<fitcontrol>& group);

// Fits the form's direct child controls that take the form's font, as one group from
// that font and the texts they show now. Line edits, whose text scrolls, and the controls of
// skip, which show the user's names, keep the form's font.
void fitchildren(QWidget* form, const std::vector<const QWidget*>& skip = {});

// The platform's fixed-pitch font at a size in points.
QFont fixedfont(qreal pt);

} // namespace morvane
