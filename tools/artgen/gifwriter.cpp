/*
 * Turns a list of images into one GIF in memory and writes it to disk in a single step at the end.
 * It passes over the frames twice: the first pass composes the visible pixels over the matte and
 * gathers them for one shared colour table, the second composes them again, looks up their table
 * indexes and packs these with LZW. Both passes must use the same alpha limit and the same
 * composing, or the second would look for colours the table was not built from. Index 255 is kept
 * for transparency throughout, so the table may fill only 0 to 254.
 */
#include "gifwriter.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

// The last slot of the table. buildPalette stops at 255 colours to leave it free, so the two
// limits must change together.
constexpr int TransparentIndex = 255;

// A visible pixel composed over the matte; never exactly the transparent colour, which a
// window masking by that colour would punch out.
QRgb compose(QRgb c, QRgb matte, QRgb transparent)
{
    const int a = qAlpha(c);
    // Adding 127 before the division rounds to the nearest value: fg 10 over bg 0 at alpha 200 is
    // 2127 / 255 = 8, where plain truncation would give 7. At alpha 255 the result is fg itself.
    auto mix = [a](int fg, int bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
    const int r = mix(qRed(c), qRed(matte)), b = mix(qBlue(c), qBlue(matte));
    int g = mix(qGreen(c), qGreen(matte));
    // The masks drop the alpha byte, so just the colours are compared. On a match green moves by
    // one step, down or, from 0, up: 255,0,255 becomes 255,1,255, which the eye hardly notices.
    if ((qRgb(r, g, b) & 0xFFFFFF) == (transparent & 0xFFFFFF))
        g = g > 0 ? g - 1 : 1;
    return qRgb(r, g, b);
}

// Colour table: the exact colours when they fit, else the averages of the most used
// 5-bit-per-channel bins.
std::vector<QRgb> buildPalette(const std::vector<QRgb> &visible)
{
    // The counting stops at the 256th distinct colour, since the exact table is then out of reach.
    // The map is ordered, so the table comes out the same for the same set of colours.
    std::map<QRgb, int> exact;
    for (QRgb c : visible)
        if (++exact[c] && exact.size() > 255)
            break;
    // With no visible pixel at all this returns an empty table.
    if (exact.size() <= 255) {
        std::vector<QRgb> pal;
        for (const auto &[c, n] : exact)
            pal.push_back(c);
        return pal;
    }
    struct Bin {
        long r = 0, g = 0, b = 0, n = 0;
    };
    std::unordered_map<int, Bin> bins;
    for (QRgb c : visible) {
        // Dropping the low 3 bits of each channel leaves a 15-bit key: 255,128,7 gives 31, 16 and
        // 0, so 31744 + 512 + 0 = 32256. The sums keep the full values, so the average stays finer
        // than the bin.
        Bin &bin = bins[((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3)];
        bin.r += qRed(c);
        bin.g += qGreen(c);
        bin.b += qBlue(c);
        ++bin.n;
    }
    std::vector<Bin> sorted;
    for (const auto &[k, bin] : bins)
        sorted.push_back(bin);
    // The bins come out of a hash map in no fixed order. Ties in the count are broken by the
    // channel sums, so the table does not depend on that order.
    std::sort(sorted.begin(), sorted.end(), [](const Bin &a, const Bin &b) {
        if (a.n != b.n)
            return a.n > b.n;
        return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
    });
    std::vector<QRgb> pal;
    // Bins beyond the 255 fullest get no entry of their own; nearest later gives their pixels the
    // closest colour that is left.
    for (std::size_t i = 0; i < sorted.size() && pal.size() < 255; ++i) {
        const Bin &b = sorted[i];
        pal.push_back(qRgb(int(b.r / b.n), int(b.g / b.n), int(b.b / b.n)));
    }
    return pal;
}

// Looks through the whole table once for each new colour and remembers the answer. The cache holds
// indexes, so it is valid for one table only. On equal distances the lower index wins, and an
// empty table gives 0.
int nearest(const std::vector<QRgb> &pal, QRgb c, std::unordered_map<QRgb, int> &cache)
{
    if (auto it = cache.find(c); it != cache.end())
        return it->second;
    int best = 0;
    long bestDist = -1;
    for (std::size_t i = 0; i < pal.size(); ++i) {
        const long dr = qRed(c) - qRed(pal[i]), dg = qGreen(c) - qGreen(pal[i]), db = qBlue(c) - qBlue(pal[i]);
        // Green differences weigh most and blue least: 10 steps of green cost 400, 10 of blue 200.
        const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = int(i);
        }
    }
    cache[c] = best;
    return best;
}

// Packs codes of varying width into bytes, lowest bit first. Fewer than 8 bits are left over
// between calls, so a code of up to 12 bits fits the 32-bit store with room to spare. Writing 256
// in 9 bits gives one zero byte and leaves a single 1 bit waiting.
class BitPacker {
public:
    void write(int code, int width)
    {
        acc_ |= std::uint32_t(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes_.push_back(char(acc_ & 0xFF));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    QByteArray finish()
    {
        // The last bits go out in a byte filled up with zeros. The bytes gathered so far are kept,
        // so a packer serves one stream.
        if (bits_ > 0)
            bytes_.push_back(char(acc_ & 0xFF));
        acc_ = 0;
        bits_ = 0;
        return bytes_;
    }

private:
    QByteArray bytes_;
    std::uint32_t acc_ = 0;
    int bits_ = 0;
};

// LZW with 8-bit minimum code size, as GIF decoders expect: the code width grows when the
// next free code reaches the current limit, and the table restarts with a clear code when full.
QByteArray lzw(const std::vector<std::uint8_t> &pixels)
{
    constexpr int MinCodeSize = 8;
    constexpr int Clear = 1 << MinCodeSize;
    constexpr int End = Clear + 1;
    BitPacker out;
    std::unordered_map<std::uint32_t, int> table;
    int codeSize = MinCodeSize + 1;
    // The highest code given out so far. Codes 0 to 255 are the pixel values, 256 and 257 are
    // Clear and End, so the first new string gets 258.
    int maxCode = End;
    out.write(Clear, codeSize);
    // The code of the string matched so far, or -1 before the first pixel. For pixels 7 7 7 the
    // loop writes 7, stores the pair 7 7 as 258, matches it with the next two pixels' string and
    // leaves 258 to be written after the loop.
    int current = -1;
    for (std::uint8_t px : pixels) {
        if (current < 0) {
            current = px;
            continue;
        }
        // A string is its prefix code and one more pixel. The pixel fills the low 8 bits, so
        // different strings cannot share a key.
        const std::uint32_t key = (std::uint32_t(current) << 8) | px;
        if (auto it = table.find(key); it != table.end()) {
            current = it->second;
            continue;
        }
        out.write(current, codeSize);
        ++maxCode;
        table[key] = maxCode;
        // The reader is one table entry behind the writer, so the width grows after code 512 is
        // stored, not after 511. Both sides then go from 9 to 10 bits at the same code. Codes stay
        // at 12 bits at most.
        if (maxCode >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
        if (maxCode == 4095) {
            // Clear must go out in the old width, because the reader changes back to 9 bits only
            // after reading it.
            out.write(Clear, codeSize);
            table.clear();
            codeSize = MinCodeSize + 1;
            maxCode = End;
        }
        // The pixel that did not fit starts the next string, also after a clear.
        current = px;
    }
    if (current >= 0) {
        out.write(current, codeSize);
        // The reader adds a table entry for this last code too; follow its width.
        ++maxCode;
        if (maxCode >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
    }
    out.write(End, codeSize);
    return out.finish();
}

// Low byte first, as GIF stores its numbers: 300 becomes 2C 01.
void put16(QByteArray &b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

} // namespace

bool writeGif(const QString &path, const QList<QImage> &frames, int delayCs, const QColor &matte,
              const QColor &transparentColour, QString *error)
{
    if (frames.isEmpty()) {
        *error = QStringLiteral("no frames");
        return false;
    }
    const QSize size = frames.first().size();
    const QRgb m = matte.rgb();
    const QRgb t = transparentColour.rgb();
    std::vector<QRgb> visible;
    bool anyTransparent = false;
    for (const QImage &f : frames) {
        // This format has plain, not premultiplied, colour values in 32 bits, which is what
        // reading the lines as QRgb and composing them needs.
        const QImage img = f.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                if (qAlpha(line[x]) < 128)
                    anyTransparent = true;
                else
                    visible.push_back(compose(line[x], m, t));
            }
        }
    }
    const std::vector<QRgb> pal = buildPalette(visible);

    QByteArray gif("GIF89a");
    put16(gif, size.width());
    put16(gif, size.height());
    gif.append(char(0xF7)); // global table of 256 entries, 8 bits per primary
    gif.append(char(0));    // background index
    gif.append(char(0));    // square pixels
    // The header announces 256 entries, so that many are written however few colours there are;
    // the unused ones are black.
    for (int i = 0; i < 256; ++i) {
        QRgb c = i < int(pal.size()) ? pal[i] : qRgb(0, 0, 0);
        if (i == TransparentIndex)
            c = transparentColour.rgb();
        gif.append(char(qRed(c)));
        gif.append(char(qGreen(c)));
        gif.append(char(qBlue(c)));
    }
    if (frames.size() > 1) {
        // The loop block belongs to animations, so a single frame goes without it. The length is 3
        // bytes of introducer, 11 of name and 2 that open the data with its count of 3.
        gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        put16(gif, 0); // loop forever
        gif.append(char(0));
    }
    std::unordered_map<QRgb, int> cache;
    for (const QImage &f : frames) {
        const QImage img = f.convertToFormat(QImage::Format_ARGB32);
        // The frames share the screen size taken from the first one. A mismatch returns before the
        // file is opened, so an existing file is left as it was.
        if (img.size() != size) {
            *error = QStringLiteral("frames differ in size");
            return false;
        }
        // Graphic control: disposal "restore to background" so transparent parts never
        // keep the previous frame; the delay; the transparent index.
        gif.append("\x21\xF9\x04", 3);
        // The flag is shared: one transparent pixel in one frame sets it for all frames, which
        // does no harm where index 255 is not used.
        gif.append(char((2 << 2) | (anyTransparent ? 1 : 0)));
        put16(gif, frames.size() > 1 ? delayCs : 0);
        gif.append(char(TransparentIndex));
        gif.append(char(0));

        gif.append(char(0x2C));
        put16(gif, 0);
        put16(gif, 0);
        put16(gif, size.width());
        put16(gif, size.height());
        gif.append(char(0)); // no local table, not interlaced

        std::vector<std::uint8_t> indexes;
        indexes.reserve(std::size_t(size.width()) * size.height());
        for (int y = 0; y < img.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x)
                indexes.push_back(qAlpha(line[x]) < 128 ? TransparentIndex
                                                        : std::uint8_t(nearest(pal, compose(line[x], m, t), cache)));
        }
        // The minimum code size the reader starts from; it must agree with MinCodeSize in lzw.
        gif.append(char(8));
        const QByteArray data = lzw(indexes);
        // Each block is led by its length in one byte, so the data is cut at 255: 600 bytes become
        // blocks of 255, 255 and 90. The zero byte after the loop ends the chain.
        for (qsizetype pos = 0; pos < data.size(); pos += 255) {
            const qsizetype n = std::min<qsizetype>(255, data.size() - pos);
            gif.append(char(n));
            gif.append(data.mid(pos, n));
        }
        gif.append(char(0));
    }
    gif.append(char(0x3B));

    QFile file(path);
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(gif) != gif.size()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}
