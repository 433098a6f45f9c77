// artgen: makes the pictures of the resource bundle from their SVG sources.
//
//   artgen render MANIFEST SVG_DIR OUT_DIR    writes OUT_DIR/<KIND>/<NAME>.<ext>
//   artgen sheet RESOURCE_DIR OUT.png [FILTER] [SCALE]   a contact sheet to look at

#include "gifwriter.h"
#include "icowriter.h"
#include "manifest.h"
#include "render.h"
#include "sheet.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>
#include <stdexcept>

namespace {

// The file ending for a kind. The last return serves JPG, as readManifest lets no other kind
// through.
QString extensionOf(const QString &kind)
{
    if (kind == QLatin1String("PNG"))
        return QStringLiteral("png");
    if (kind == QLatin1String("ICO"))
        return QStringLiteral("ico");
    if (kind == QLatin1String("GIF"))
        return QStringLiteral("gif");
    return QStringLiteral("jpg");
}

// Draws one source at the given size. For a pair the size is that of the whole picture: 32x16
// means a 16x16 drawing on the left and its disabled copy on the right, both from one rendering,
// so their shapes agree.
QImage renderPicture(const Entry &e, const QString &svgDir, const QString &source, QSize size)
{
    if (!e.pair)
        return renderSvg(svgDir, source, size);
    const QSize half(size.width() / 2, size.height());
    const QImage normal = renderSvg(svgDir, source, half);
    QImage both(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    both.fill(Qt::transparent);
    QPainter p(&both);
    // Source mode copies the pixels with their alpha instead of blending them into what is there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, normal);
    p.drawImage(half.width(), 0, disabledCopy(normal));
    p.end();
    return both;
}

// Changes the image in place. A key takes the place of the matte treatment, and hard has a meaning
// only with a key, which readManifest has already made sure of.
void treatTransparency(const Entry &e, QImage &img)
{
    if (e.key)
        applyKey(img, *e.key, e.hard);
    else
        applyMatte(img, e.matte);
}

void saveImage(const QImage &img, const QString &path, const char *format, int quality)
{
    QImageWriter w(path, format);
    // With a quality of 0 or below the writer keeps its own default; PNG passes -1 for that.
    if (quality > 0)
        w.setQuality(quality);
    if (!w.write(img))
        throw std::runtime_error(("cannot write " + path + ": " + w.errorString()).toStdString());
}

// Makes one picture and throws when it cannot be written; main adds the manifest line to the
// message. The kinds differ in who deals with transparency: treatTransparency for PNG and ICO,
// flatten for JPG, and writeGif itself for GIF.
void make(const Entry &e, const QString &svgDir, const QString &outDir)
{
    const QString dir = outDir + QLatin1Char('/') + e.kind;
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + e.name + QLatin1Char('.') + extensionOf(e.kind);
    QString error;
    if (e.kind == QLatin1String("PNG")) {
        QImage img = renderPicture(e, svgDir, e.sources.first(), e.sizes.first());
        treatTransparency(e, img);
        saveImage(img, path, "png", -1);
    } else if (e.kind == QLatin1String("JPG")) {
        const QImage img = renderPicture(e, svgDir, e.sources.first(), e.sizes.first());
        // JPEG has no alpha channel, so the picture is laid on the matte first.
        saveImage(flatten(img, e.matte), path, "jpeg", e.quality);
    } else if (e.kind == QLatin1String("ICO")) {
        QList<QImage> images;
        for (int i = 0; i < e.sizes.size(); ++i) {
            // Sizes beyond the last source use that source again: with sizes 16,32,48 and two
            // sources, the first draws 16 and the second both 32 and 48. The pair option has no
            // effect on icons.
            QImage img = renderSvg(svgDir, e.sources[std::min<qsizetype>(i, e.sources.size() - 1)], e.sizes[i]);
            treatTransparency(e, img);
            images.append(img);
        }
        if (!writeIco(path, images, &error))
            throw std::runtime_error(error.toStdString());
    } else {
        // The frames play in the order of the sources and, within one source, in the order
        // expandFrames returns them. All are drawn at the first size, because writeGif refuses
        // frames that differ.
        QList<QImage> frames;
        for (const QString &src : e.sources)
            for (const QString &frame : expandFrames(svgDir, src))
                frames.append(renderPicture(e, svgDir, frame, e.sizes.first()));
        // Without a key the matte becomes the table colour of the transparent index, so a reader
        // that ignores transparency shows the matte there.
        if (!writeGif(path, frames, e.delay, e.matte, e.key.value_or(e.matte), &error))
            throw std::runtime_error(error.toStdString());
    }
}

int usage()
{
    std::fprintf(stderr, "usage: artgen render MANIFEST SVG_DIR OUT_DIR\n"
                         "       artgen sheet RESOURCE_DIR OUT.png [FILTER] [SCALE]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // This must come before the application object, which picks its platform when it is made.
    // Offscreen lets the tool run on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 5 && args[1] == QLatin1String("render")) {
            const QList<Entry> entries = readManifest(args[2]);
            QStringList seen;
            for (const Entry &e : entries) {
                // Names must differ across kinds as well: a PNG and a GIF of the same name are
                // refused although their paths would differ.
                if (seen.contains(e.name))
                    throw std::runtime_error(("manifest names " + e.name + " twice").toStdString());
                seen.append(e.name);
                // The first failure ends the run, and the pictures made before it stay on disk.
                // The inner catch adds the line and the name, which make does not put into its
                // messages.
                try {
                    make(e, args[3], args[4]);
                } catch (const std::exception &ex) {
                    throw std::runtime_error(QStringLiteral("line %1 (%2): %3")
                                                 .arg(e.line)
                                                 .arg(e.name, QString::fromStdString(ex.what()))
                                                 .toStdString());
                }
            }
            std::printf("%d pictures written\n", int(entries.size()));
            return 0;
        }
        if ((args.size() >= 4 && args.size() <= 6) && args[1] == QLatin1String("sheet")) {
            const QString filter = args.size() > 4 ? args[4] : QString();
            const int scale = args.size() > 5 ? args[5].toInt() : 3;
            return writeContactSheet(args[2], args[3], filter, scale) ? 0 : 1;
        }
    } catch (const std::exception &ex) {
        std::fprintf(stderr, "artgen: %s\n", ex.what());
        return 1;
    }
    return usage();
}
