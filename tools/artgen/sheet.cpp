/*
 * Collects the pictures of four folders into one labelled sheet, in two passes. The first places
 * the items in rows from left to right and so finds the height of the sheet; the second paints
 * them at those positions. The lists items and placed run in parallel, so they must keep the same
 * order and length.
 */
#include "sheet.h"

#include <QDir>
#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>

namespace {

struct Item {
    QString label;
    QList<QImage> images;
};

QList<QImage> readAll(const QString &path)
{
    QList<QImage> out;
    QImageReader reader(path);
    // The count can be 0 when the format does not tell it; one read is still tried.
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count && i < 24; ++i) {
        // A reader that cannot jump may still read the next frame in sequence, so the loop ends
        // only when both fail.
        if (i > 0 && !reader.jumpToImage(i) && !reader.canRead())
            break;
        QImage img = reader.read();
        if (img.isNull())
            break;
        out.append(img.convertToFormat(QImage::Format_ARGB32));
    }
    return out;
}

} // namespace

bool writeContactSheet(const QString &resourceDir, const QString &out, const QString &filter, int smallScale)
{
    const QRegularExpression re(filter.isEmpty() ? QStringLiteral(".") : filter);
    QList<Item> items;
    for (const QString &kind : {QStringLiteral("PNG"), QStringLiteral("ICO"), QStringLiteral("GIF"), QStringLiteral("JPG")}) {
        const QDir dir(resourceDir + QLatin1Char('/') + kind);
        for (const QFileInfo &fi : dir.entryInfoList(QDir::Files, QDir::Name)) {
            if (!re.match(fi.completeBaseName()).hasMatch())
                continue;
            Item it{kind + QLatin1Char(' ') + fi.completeBaseName(), readAll(fi.filePath())};
            // Dropping unreadable files here lets the layout call images.first() without a check.
            if (!it.images.isEmpty())
                items.append(it);
        }
    }
    const int maxWidth = 1900, gap = 14, labelH = 16;
    QFont font(QStringLiteral("NanumGothic"));
    font.setPixelSize(11);

    // First pass: positions.
    struct Placed {
        int x, y, scale;
    };
    QList<Placed> placed;
    int x = gap, y = gap, rowH = 0;
    for (const Item &it : items) {
        const QSize s = it.images.first().size();
        const int scale = (s.width() <= 48 && s.height() <= 48) ? smallScale : 1;
        int w = 0;
        for (const QImage &img : it.images)
            w += img.width() * scale + 4;
        // Room for the second copy on the dark ground, under the same condition as in the drawing
        // loop. A single 16 pixel icon at scale 4 takes 64 + 4, doubled to 136.
        if (scale > 1 && it.images.size() == 1)
            w *= 2;
        w = std::max(w, 110);
        const int h = s.height() * scale + labelH;
        // With x > gap, an item too wide for the sheet does not leave an empty row before it.
        if (x + w > maxWidth && x > gap) {
            x = gap;
            y += rowH + gap;
            rowH = 0;
        }
        placed.append({x, y, scale});
        x += w + gap;
        rowH = std::max(rowH, h);
    }
    QImage sheet(maxWidth, y + rowH + gap, QImage::Format_RGB32);
    sheet.fill(QColor(0xF2, 0xF2, 0xF2));
    QPainter p(&sheet);
    p.setFont(font);
    for (int i = 0; i < items.size(); ++i) {
        const Item &it = items[i];
        int px = placed[i].x;
        const int scale = placed[i].scale;
        const int h = it.images.first().height() * scale;
        for (const QImage &img : it.images) {
            // A frame of another width is fitted to the first one's height: if h is 64, a 32 pixel
            // high frame gets scale 2.
            const int s = img.width() == it.images.first().width() ? scale : std::max(1, h / img.height());
            const QRect r(px, placed[i].y, img.width() * s, img.height() * s);
            // Small pictures are shown on the light body colour and, beside it, on the
            // dark caption colour of the main window, to see both edges.
            p.fillRect(r.adjusted(-1, -1, 1, 1), QColor(0xDD, 0xDD, 0xDD));
            p.drawImage(r, img);
            px += r.width() + 4;
            if (scale > 1 && it.images.size() == 1) {
                const QRect d(px, placed[i].y, r.width(), r.height());
                p.fillRect(d, QColor(0x00, 0x00, 0x80));
                p.drawImage(d, img);
                px += d.width() + 4;
            }
        }
        p.setPen(QColor(0x33, 0x33, 0x33));
        // The text baseline lies 12 pixels into the 16 that labelH reserves.
        p.drawText(placed[i].x, placed[i].y + h + 12, it.label);
    }
    p.end();
    return sheet.save(out);
}
