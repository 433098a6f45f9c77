#pragma once
// SVG rendering and the pixel treatments the bundle pictures need.

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

// Renders a source ("name.svg" or "name.svg#frame-N") of svgDir at the given size.
// Groups with the id "frame-N" are animation frames: only the selected one (frame-0 when
// none is selected) is drawn. The result is ARGB32 (straight, not premultiplied).
QImage renderSvg(const QString &svgDir, const QString &source, QSize size);

// "name.svg#*" becomes one source per frame group of the file, in frame order;
// any other source is returned unchanged.
QStringList expandFrames(const QString &svgDir, const QString &source);

// The disabled look of a picture: grey, lighter, a little transparent.
QImage disabledCopy(const QImage &image);

// Transparent colour treatment for pictures that windows mask by a colour: every
// transparent pixel carries the key colour (so a copy without alpha still masks right),
// nearly transparent and nearly opaque pixels are snapped, and no visible pixel keeps
// exactly the key colour (it would turn into a hole). With `hard`, pixels are either fully
// opaque or transparent (cut at half coverage), for windows that replace the key pixel by pixel.
void applyKey(QImage &image, const QColor &key, bool hard = false);

// Pixels that are fully transparent carry the matte colour.
void applyMatte(QImage &image, const QColor &matte);

// The picture composed over the matte colour, fully opaque.
QImage flatten(const QImage &image, const QColor &matte);
