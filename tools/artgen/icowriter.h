#pragma once
// Windows icon files with 32-bit images (Qt's icon writer stores one image only).

#include <QImage>
#include <QList>
#include <QString>

// Writes the images (square, ARGB32) as one .ico, in the given order.
bool writeIco(const QString &path, const QList<QImage> &images, QString *error);
