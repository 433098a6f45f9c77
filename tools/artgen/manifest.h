#pragma once
// The list of pictures to make: one line per bundle picture.
//
//   KIND NAME SIZE SOURCE... [option...]
//
// KIND is PNG, ICO, GIF or JPG; SIZE is WxH (ICO: a comma list of square sizes);
// a SOURCE is an SVG file of resources/svg, optionally with "#frame-N" (that frame only)
// or "#*" (every frame, for an animation). Options: key=#RRGGBB (the transparent colour
// the using window names), hard (with a key: every pixel fully opaque or the key),
// matte=#RRGGBB (colour behind soft edges and under transparent pixels), pair (normal
// and disabled side by side), delay=N (GIF frame time, 1/100 s), quality=N (JPEG).

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

struct Entry {
    int line = 0;
    QString kind;
    QString name;
    QList<QSize> sizes;
    QStringList sources;
    std::optional<QColor> key;
    QColor matte = QColor(0xF2, 0xF2, 0xF2);
    bool pair = false;
    bool hard = false;
    int delay = 10;
    int quality = 92;
};

// Reads the manifest; throws std::runtime_error with the line number on a malformed line.
QList<Entry> readManifest(const QString &path);
