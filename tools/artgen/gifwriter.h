#pragma once
// A small GIF89a writer (Qt reads GIF but does not write it).

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

// Writes the frames (ARGB32, one size) as a GIF that loops forever when there is more
// than one frame. Pixels with alpha below 128 become the transparent index, whose table
// colour is `transparentColour` (what a reader that ignores transparency shows); visible
// pixels are composed over `matte` first. One colour table of at most 255 colours is shared
// by all frames. Returns false and sets `error` when the file cannot be written.
bool writeGif(const QString &path, const QList<QImage> &frames, int delayCs, const QColor &matte,
              const QColor &transparentColour, QString *error);
