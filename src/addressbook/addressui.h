#pragma once
// What the address book's windows share on screen: their colours, the focus colour of edits and
// their flat buttons.

#include "core/skin.h"

#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace addressui {

inline constexpr unsigned BodyColour = 15921906;
inline constexpr unsigned FocusColour = 9436895;
inline constexpr unsigned WhiteColour = 16777215;
inline constexpr unsigned MobileTitleColour = 15980937;
inline constexpr unsigned MobileColumnColour = 16710897;

// The colour of the widget's text area (a TColor number).
inline void setBaseColour(QWidget *w, unsigned tcolor)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, TColorToQColor(tcolor));
    w->setPalette(p);
}

// A flat button of the windows: it takes the focus by Tab only, and Enter in an edit is the edit's,
// never a press of the window's first button.
inline QPushButton *flatButton(QWidget *parent, const char *name, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFlat(true);
    b->setFocusPolicy(Qt::TabFocus);
    b->setAutoDefault(false);
    return b;
}

} // namespace addressui
