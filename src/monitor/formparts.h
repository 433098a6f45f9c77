#pragma once
// Small pieces the cafe monitor's windows share.

#include "core/skin.h"

#include <QIcon>
#include <QPixmap>
#include <QPushButton>

// Gives the button the PNG picture of the resource bundle as its glyph; without the picture the
// button keeps its caption alone.
inline void SetGlyph(QPushButton *button, const char *picture)
{
    QPixmap pixmap;
    if (!LoadResourceImage(resources::Kind::PNG, picture, pixmap))
        return;
    button->setIcon(QIcon(pixmap));
    button->setIconSize(pixmap.size());
}
