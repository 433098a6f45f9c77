/*
 * Turns SVG sources into images and reworks their pixels for masking or display. A source string
 * is split at the '#': expandFrames turns a wildcard into single-frame sources, and renderSvg
 * draws one of these by hiding the other frame groups in the parsed document before it is
 * rendered. The functions after it work on finished pixels; applyKey and applyMatte change the
 * image they are given. Unreadable files and unmatched selectors end in std::runtime_error.
 */
#include "render.h"

#include <QDomDocument>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <stdexcept>

namespace {

const QRegularExpression &frameId()
{
    static const QRegularExpression re(QStringLiteral("^frame-(\\d+)$"));
    return re;
}

QDomDocument loadSvg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path).toStdString());
    QDomDocument doc;
    const auto result = doc.setContent(&file);
    if (!result)
        throw std::runtime_error(("not valid XML: " + path).toStdString());
    return doc;
}

// Depth first, parents before children, without root itself. The callback may change attributes,
// since the walk depends only on the tree's structure.
template <typename F> void forEachElement(const QDomElement &root, F &&f)
{
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        f(e);
        forEachElement(e, f);
    }
}

QList<int> frameNumbers(const QDomDocument &doc)
{
    QList<int> frames;
    forEachElement(doc.documentElement(), [&](QDomElement &e) {
        const auto m = frameId().match(e.attribute(QStringLiteral("id")));
        if (m.hasMatch())
            frames.append(m.captured(1).toInt());
    });
    // Sorted as numbers, so frame-10 comes after frame-2 whatever their order in the file.
    std::sort(frames.begin(), frames.end());
    return frames;
}

} // namespace

QStringList expandFrames(const QString &svgDir, const QString &source)
{
    if (!source.endsWith(QLatin1String("#*")))
        return {source};
    const QString file = source.left(source.size() - 2);
    const QList<int> frames = frameNumbers(loadSvg(svgDir + QLatin1Char('/') + file));
    if (frames.isEmpty())
        throw std::runtime_error(("no frame groups in " + file).toStdString());
    QStringList out;
    for (int n : frames)
        out.append(QStringLiteral("%1#frame-%2").arg(file).arg(n));
    return out;
}

QImage renderSvg(const QString &svgDir, const QString &source, QSize size)
{
    const QString file = source.section(QLatin1Char('#'), 0, 0);
    const QString selector = source.section(QLatin1Char('#'), 1);
    QDomDocument doc = loadSvg(svgDir + QLatin1Char('/') + file);
    const QString shown = selector.isEmpty() ? QStringLiteral("frame-0") : selector;
    // Without a selector, a file that has no frame groups is accepted and drawn whole. With one,
    // the walk must meet that id, and only ids of the frame-N form are compared.
    bool found = selector.isEmpty();
    forEachElement(doc.documentElement(), [&](QDomElement &e) {
        const QString id = e.attribute(QStringLiteral("id"));
        if (!frameId().match(id).hasMatch())
            return;
        if (id == shown)
            found = true;
        else
            e.setAttribute(QStringLiteral("display"), QStringLiteral("none"));
    });
    if (!found)
        throw std::runtime_error(("no group " + selector + " in " + file).toStdString());

    QSvgRenderer renderer(doc.toByteArray());
    if (!renderer.isValid())
        throw std::runtime_error(("SVG not understood: " + file).toStdString());
    // Painted premultiplied, which suits QPainter's blending; the inner block ends the painter
    // before the pixels are converted.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage disabledCopy(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            const int grey = qGray(c);
            // Maps grey 0..255 onto 110..230: black gives 110, 128 gives 170, white 230. Opaque
            // alpha 255 drops to 191 below.
            const int light = 110 + grey * 120 / 255;
            line[x] = qRgba(light, light, light + 4 > 255 ? 255 : light + 4, qAlpha(c) * 3 / 4);
        }
    }
    return out;
}

void applyKey(QImage &image, const QColor &key, bool hard)
{
    const QRgb k = key.rgb() & 0x00FFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QRgb c = line[x];
            int a = qAlpha(c);
            if (a < (hard ? 128 : 24)) {
                line[x] = k;
                continue;
            }
            // In soft mode alpha 24 to 230 stays as it is, which keeps smooth edges.
            if (hard || a > 230)
                a = 255;
            int r = qRed(c), g = qGreen(c), b = qBlue(c);
            // One step of green moves a visible pixel off the key: FF00FF becomes FF01FF, FFFFFF
            // becomes FFFEFF. Transparent pixels took the continue above and keep the exact key.
            if (((qRgb(r, g, b)) & 0x00FFFFFF) == k)
                g = g > 0 ? g - 1 : 1;
            line[x] = qRgba(r, g, b, a);
        }
    }
}

void applyMatte(QImage &image, const QColor &matte)
{
    // The mask clears the alpha byte, so storing m changes the hidden colour and leaves the pixel
    // transparent.
    const QRgb m = matte.rgb() & 0x00FFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) == 0)
                line[x] = m;
    }
}

QImage flatten(const QImage &image, const QColor &matte)
{
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(matte);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    p.end();
    return out;
}
