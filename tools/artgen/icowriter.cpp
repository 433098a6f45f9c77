/*
 * Packs images into an icon file: a header, a directory with one entry for each image, then the
 * image bodies. The bodies are built first, because the directory in front of them states their
 * sizes and offsets. Everything is put together in memory and written at once, low byte first in
 * each number.
 */
#include "icowriter.h"

#include <QFile>

namespace {

void put16(QByteArray &b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// One icon image: a BITMAPINFOHEADER of double height, BGRA rows bottom-up, then the
// 1-bit AND mask (set where the pixel is fully transparent), rows padded to 32 bits.
QByteArray dib(const QImage &src)
{
    const QImage img = src.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    // A mask row takes one bit a pixel, rounded up to whole 4-byte groups: width 16 needs 4 bytes,
    // width 48 needs 8.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray b;
    put32(b, 40);
    put32(b, quint32(w));
    // The height counts the colour rows and the mask rows together, so a 32 pixel icon states 64.
    put32(b, quint32(2 * h));
    put16(b, 1);
    put16(b, 32);
    put32(b, 0);
    // The bytes of both parts: 32 x 32 gives 4096 for the colours and 128 for the mask, 4224 in
    // all.
    put32(b, quint32(w * h * 4 + maskStride * h));
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            b.append(char(qBlue(line[x])));
            b.append(char(qGreen(line[x])));
            b.append(char(qRed(line[x])));
            b.append(char(qAlpha(line[x])));
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        b.append(row);
    }
    return b;
}

} // namespace

bool writeIco(const QString &path, const QList<QImage> &images, QString *error)
{
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, int(images.size()));
    QList<QByteArray> bodies;
    for (const QImage &img : images)
        bodies.append(dib(img));
    // The first body starts behind the 6-byte header and the 16-byte entries: at 54 for three
    // images.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const QImage &img = images[i];
        // The size has one byte here, and 0 stands for 256.
        out.append(char(img.width() >= 256 ? 0 : img.width()));
        out.append(char(img.height() >= 256 ? 0 : img.height()));
        out.append(char(0));
        out.append(char(0));
        put16(out, 1);
        put16(out, 32);
        put32(out, quint32(bodies[i].size()));
        put32(out, offset);
        offset += quint32(bodies[i].size());
    }
    // The bodies must follow in directory order, since the offsets were added up that way.
    for (const QByteArray &b : bodies)
        out.append(b);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}
