#pragma once
// What the address book's windows share on screen: their colours and the focus colour of edits.

#include "core/skin.h"

#include <QPalette>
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

} // namespace addressui
