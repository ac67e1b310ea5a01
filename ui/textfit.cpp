// Room for text in a control under its widget style, and the font size that fits a group.
#include "ui/textfit.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace morvane {

namespace {

// A line edit keeps this many pixels free on either side of its text.
constexpr int lineeditmargin = 2;
// A combo box draws its text one pixel inside the edit field on either side.
constexpr int comboinset = 1;

// Both are in points. fitfont goes down by step and stops at smallest, so a 9 point design is
// followed by 8.75, 8.5 and so on to 5.
constexpr qreal smallest = 5.0;
constexpr qreal step = 0.25;
constexpr int stretches[] = {QFont::Unstretched, 95, 90, 85, QFont::SemiCondensed};

// Asks the style for the contents rectangle, then takes off the edit's own text margins and the
// fixed margin on both sides: 96 pixels without text margins leave 92. The option is filled by
// hand because QLineEdit::initStyleOption is protected.
int lineeditroom(const QLineEdit* e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->rect();
    opt.lineWidth =
        e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const QMargins m = e->textMargins();
    return r.width() - m.left() - m.right() - 2 * lineeditmargin;
}

// Writes any value as the box would show it, without setting it, so showntexts can ask for the
// limits too. A spin box of another class gives its present text, whatever v is.
QString spintext(const QAbstractSpinBox* s, double v) {
    if (const auto* d = qobject_cast<const QDoubleSpinBox*>(s))
        return d->prefix() + d->textFromValue(v) + d->suffix();
    if (const auto* i = qobject_cast<const QSpinBox*>(s))
        return i->prefix() + QString::number(int(v)) + i->suffix();
    return s->text();
}

} // namespace

// Measures the control at its present size, so its geometry must be set before. A kind without a
// branch here, or null, gives 0; in fitfont a text with any width then fits at no size, unless the
// fitcontrol brings its own room.
int textroom(const QWidget* w) {
    if (!w) return 0;
    QStyle* st = w->style();
    if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.rect = b->rect();
        opt.text = b->text();
        opt.features = QStyleOptionButton::None;
        // The features are passed on because a style may reserve room for a default button's
        // frame, which narrows the contents.
        if (b->isFlat()) opt.features |= QStyleOptionButton::Flat;
        if (b->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (b->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        // The label's rectangle less the margin the style adds around a text when it sizes a
        // button to it.
        const QRect r = st->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        return r.width() - st->pixelMetric(QStyle::PM_ButtonMargin, &opt, b);
    }
    if (const auto* c = qobject_cast<const QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(c);
        opt.rect = c->rect();
        opt.text = c->text();
        return st->subElementRect(QStyle::SE_CheckBoxContents, &opt, c).width();
    }
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        int room = l->contentsRect().width() - 2 * l->margin();
        // Only a positive indent is taken off; Qt's default of -1 means none was set. A contents
        // width of 100 with margin 2 and indent 4 leaves 92.
        if (l->indent() > 0) room -= l->indent();
        return room;
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return lineeditroom(e);
    if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.rect = c->rect();
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        opt.currentText = c->currentText();
        const QRect r =
            st->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        return r.width() - 2 * comboinset;
    }
    if (const auto* s = qobject_cast<const QAbstractSpinBox*>(w)) {
        QStyleOptionSpinBox opt;
        opt.initFrom(s);
        opt.rect = s->rect();
        opt.frame = s->hasFrame();
        opt.buttonSymbols = s->buttonSymbols();
        opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField;
        // The arrows are named only when the box has them, to match what is drawn.
        if (s->buttonSymbols() != QAbstractSpinBox::NoButtons)
            opt.subControls |= QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        const QRect r =
            st->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, s);
        // The edit field holds a frameless line edit.
        return r.width() - 2 * lineeditmargin;
    }
    return 0;
}

// Gives texts the control can come to show as well, so that the font need not change with the
// value. A spin box at 5 from -10 to 100 with suffix " px" gives "5 px", "-10 px" and "100 px".
// Other kinds of widget give an empty list.
QStringList showntexts(const QWidget* w) {
    QStringList t;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        t << b->text();
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
        t << l->text();
    } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        t << e->displayText();
    } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        for (int k = 0; k < c->count(); ++k) t << c->itemText(k);
    } else if (const auto* d = qobject_cast<const QDoubleSpinBox*>(w)) {
        t << spintext(d, d->value()) << spintext(d, d->minimum()) << spintext(d, d->maximum());
    } else if (const auto* s = qobject_cast<const QSpinBox*>(w)) {
        t << spintext(s, s->value()) << spintext(s, s->minimum()) << spintext(s, s->maximum());
    }
    return t;
}

// The widest line counts, not the sum of the lines; an empty text has width 0.
int textwidth(const QFont& f, const QWidget* w, const QString& s) {
    const QFontMetrics fm(f, w);
    // A label or a button shows each line of a text with line breaks on its own.
    int widest = 0;
    for (const QString& line : s.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// Collects texts and rooms once, then tries fonts until one fits the whole group, so the tightest
// control decides for the others. The design font must have its size in points, as pointSizeF
// gives -1 for one set in pixels. A group without controls fits at once and returns the design
// size. The stretch chosen is not part of the result.
qreal fitfont(const QFont& design, const std::vector<fitcontrol>& group) {
    struct item {
        QWidget* w;
        QStringList texts;
        int room;
    };
    std::vector<item> items;
    for (const fitcontrol& c : group) {
        if (!c.w) continue;
        // A room of 0 or more from the caller wins; the default -1 asks the style.
        item i{c.w, c.texts + showntexts(c.w), c.room >= 0 ? c.room : textroom(c.w)};
        i.texts.removeDuplicates();
        items.push_back(std::move(i));
    }
    const auto fits = [&items](const QFont& f) {
        for (const item& i : items)
            for (const QString& s : i.texts)
                if (textwidth(f, i.w, s) > i.room) return false;
        return true;
    };
    // A narrower face first, down to a fifth narrower (the platform's condensed face, or the
    // same face drawn narrower), then a smaller size.
    QFont f = design;
    qreal pt = design.pointSizeF();
    bool done = false;
    while (!done) {
        f.setPointSizeF(pt);
        // Each stretch is tried at the present size before the size drops, so a larger stretched
        // face wins over a smaller plain one.
        for (const int stretch : stretches) {
            f.setStretch(stretch);
            if (fits(f)) {
                done = true;
                break;
            }
        }
        // Stops once the smallest size has failed as well; f then keeps that size and the last
        // stretch tried, and is set all the same. A design size already at or below the limit is
        // tried only as it is.
        if (!done && pt <= smallest) break;
        // The bound keeps the last step from overshooting: 5.1 goes to 5, not to 4.85.
        if (!done) pt = std::max(smallest, pt - step);
    }
    for (const item& i : items) i.w->setFont(f);
    return pt;
}

void fitchildren(QWidget* form, const std::vector<const QWidget*>& skip) {
    std::vector<fitcontrol> group;
    for (QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A control with a font of its own is left out. Since fitfont calls setFont on the
        // controls it fits, a second call on the same form passes over them.
        if (w->testAttribute(Qt::WA_SetFont)) continue;
        if (std::find(skip.begin(), skip.end(), w) != skip.end()) continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w))
            group.emplace_back(w);
    }
    fitfont(form->font(), group);
}

QFont fixedfont(qreal pt) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the font actually matched, not the one asked for, so this notices a
    // system answer that is not fixed-pitch.
    if (!QFontInfo(f).fixedPitch()) {
        // A platform without a fixed system font: ask fontconfig for any monospaced face.
        f = QFont(QStringLiteral("monospace"));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    }
    f.setPointSizeF(pt);
    return f;
}

} // namespace morvane
