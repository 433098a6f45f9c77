/*
 * Draws and loads the pictures that borderless windows use and shows them in an image control. The
 * loaders hand a still image to SetPicture or a GIF to SetMovie, and both fill picture_, which is
 * what paintEvent draws. The skin painters build a new image and pass it on once it is finished,
 * while the caption painter draws into an existing one. The two pixel effects rework a converted
 * copy and leave pixels of a key colour unblended.
 */
#include "core/skin.h"

#include "platform/text.h"

#include <QBuffer>
#include <QMovie>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>


// The top byte is ignored, so 0x000080FF gives red 255, green 128 and blue 0.
QColor TColorToQColor(unsigned tcolor)
{
    return QColor(int(tcolor & 0xFF), int((tcolor >> 8) & 0xFF), int((tcolor >> 16) & 0xFF));
}

unsigned QColorToTColor(const QColor &colour)
{
    const QColor c = colour.toRgb();
    return unsigned(c.red()) | unsigned(c.green()) << 8 | unsigned(c.blue()) << 16;
}

namespace {

// One list for the whole program, returned by reference so that SetUiFontFamilies can assign to
// it.
QStringList &fontFamilies()
{
    static QStringList families = {QStringLiteral("맑은 고딕"), QStringLiteral("Malgun Gothic"),
                                   QStringLiteral("NanumGothic"), QStringLiteral("Noto Sans CJK KR"),
                                   QStringLiteral("UnDotum"), QStringLiteral("sans-serif")};
    return families;
}

// The three colour channels without alpha, for comparing with a key colour.
inline QRgb colourOf(QRgb pixel)
{
    return pixel & 0x00FFFFFFu;
}

// The weights add up to 255 but the shift divides by 256, so results land slightly low: alpha 128
// with a 200 and b 100 gives 38200 >> 8 = 149, and alpha 0 turns 255 into 254. alpha must lie in 0
// to 255, or one weight goes negative.
inline int mix(int alpha, int a, int b)
{
    return ((255 - alpha) * a + alpha * b) >> 8;
}

// y is the top of the text line, not its baseline. The oversized rectangle leaves it to the image
// edge to cut a long caption.
void drawCaptionText(QPainter &p, const QString &caption, int x, int y, const QColor &colour)
{
    p.setPen(colour);
    p.drawText(QRect(x, y, 10000, 1000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
}

} // namespace

QStringList UiFontFamilies()
{
    return fontFamilies();
}

void SetUiFontFamilies(const QStringList &families)
{
    if (!families.isEmpty()) fontFamilies() = families;
}

QFont UiFont(double pointSize, bool bold)
{
    QFont font;
    font.setFamilies(fontFamilies());
    font.setPointSizeF(pointSize > 0 ? pointSize : 9);
    font.setBold(bold);
    return font;
}

// --- TImage ---

TImage::TImage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

TImage::~TImage() = default;

void TImage::SetPicture(const QImage &picture)
{
    // The movie goes first, because a running one would overwrite picture_ at its next frame.
    movie_.reset();
    picture_ = picture;
    fitToPicture();
    update();
}

// update() only schedules a repaint, so the caller's drawing is finished before the event loop
// paints it. The control is not resized here, and a running movie replaces the drawing with its
// next frame.
QImage &TImage::EditPicture()
{
    update();
    return picture_;
}

void TImage::SetMovie(std::unique_ptr<QMovie> movie)
{
    movie_ = std::move(movie);
    picture_ = QImage();
    if (movie_) {
        connect(movie_.get(), &QMovie::frameChanged, this, [this] {
            if (movie_) picture_ = movie_->currentImage();
            update();
        });
        movie_->start();
        // fitToPicture needs a frame to take the size from. Later frames only repaint and do not
        // resize the control.
        picture_ = movie_->currentImage();
    }
    fitToPicture();
    update();
}

void TImage::SetAutoSize(bool on)
{
    autoSize_ = on;
    fitToPicture();
}

void TImage::SetStretch(bool on)
{
    stretch_ = on;
    update();
}

QSize TImage::sizeHint() const
{
    return picture_.isNull() ? QWidget::sizeHint() : picture_.size();
}

void TImage::fitToPicture()
{
    if (autoSize_ && !picture_.isNull()) resize(picture_.size());
}

void TImage::paintEvent(QPaintEvent *)
{
    if (picture_.isNull()) return;
    QPainter p(this);
    if (stretch_)
        p.drawImage(rect(), picture_);
    else
        p.drawImage(0, 0, picture_);
}

// --- resource pictures ---

bool LoadResourceImage(resources::Kind kind, std::string_view name, QImage &target)
{
    return kind != resources::Kind::TXT && resources::loadImage(name, kind, target);
}

bool LoadResourceImage(resources::Kind kind, std::string_view name, QPixmap &target)
{
    return kind != resources::Kind::TXT && resources::loadPixmap(name, kind, target);
}

bool LoadResourceImage(resources::Kind kind, std::string_view name, TImage *target)
{
    if (!target || kind == resources::Kind::TXT) return false;
    if (kind == resources::Kind::GIF) {
        QByteArray bytes;
        if (!resources::loadBytes(name, kind, bytes)) return false;
        auto movie = std::make_unique<QMovie>();
        // The movie reads from the buffer while it plays, so the buffer is its child and lives
        // exactly as long as it does.
        auto *buffer = new QBuffer(movie.get());
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        movie->setDevice(buffer);
        if (!movie->isValid()) {
            qWarning("resource GIF/%.*s does not decode", int(name.size()), name.data());
            return false;
        }
        target->SetMovie(std::move(movie));
        return true;
    }
    QImage image;
    if (!resources::loadImage(name, kind, image)) return false;
    target->SetPicture(image);
    return true;
}

bool LoadResourceImage(resources::Kind kind, std::string_view name, std::vector<std::string> &lines)
{
    if (kind != resources::Kind::TXT) return false;
    std::string content;
    if (!resources::loadText(name, content)) return false;
    lines = text::splitLines(content);
    return true;
}

bool LoadResourcePng(std::string_view name, QImage &png)
{
    QImage image;
    if (!resources::loadImage(name, resources::Kind::PNG, image)) return false;
    png = image.convertToFormat(QImage::Format_ARGB32);
    return true;
}

// --- skins ---

void DrawWindowSkin(QImage &image, const QString &caption, int width, const QColor &captionShadow,
                    const QColor &frame, const QColor &body, int height, int captionPointSize)
{
    // A QImage with a zero side is null and cannot be painted on, hence at least 1 x 1.
    QImage skin(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    skin.fill(frame);
    QPainter p(&skin);
    QImage icon;
    if (resources::loadImage("IMAGE_PROGRAM", resources::Kind::ICO, icon))
        p.drawImage(QRect(9, 7, 16, 16), icon);
    p.setFont(UiFont(captionPointSize, true));
    drawCaptionText(p, caption, 28, 9, captionShadow);
    drawCaptionText(p, caption, 27, 8, Qt::white);
    // A 300 x 200 skin gets a 296 x 168 body ending at row 197, which leaves two frame rows below
    // it. Smaller skins without room for a body stay all frame.
    if (width > 4 && height > 32) p.fillRect(QRect(2, 30, width - 4, height - 32), body);
    // Painting ends before the assignment, so image can share the finished pixels instead of
    // copying an image still being painted.
    p.end();
    image = skin;
}

void DrawWindowSkin(TImage *image, const QString &caption, int width, const QColor &captionShadow,
                    const QColor &frame, const QColor &body, int height)
{
    QImage skin;
    DrawWindowSkin(skin, caption, width, captionShadow, frame, body, height);
    image->SetPicture(skin);
}

void DrawSkinCaption(QImage &image, const QString &caption, int width, const QColor &colour)
{
    if (image.isNull()) return;
    QPainter p(&image);
    // The fill wipes the old text before the new one is drawn. It starts right of the icon, which
    // covers columns 9 to 24.
    if (width > 27) p.fillRect(QRect(27, 7, width - 27, 16), colour);
    p.setFont(UiFont(CaptionFontSize, true));
    drawCaptionText(p, caption, 27, 8, Qt::white);
}

void DrawSkinCaption(TImage *image, const QString &caption, int width, const QColor &colour)
{
    DrawSkinCaption(image->EditPicture(), caption, width, colour);
}

void DrawPanelSkin(QImage &image, int width, int height, const QColor &border, const QColor &body)
{
    QImage skin(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    skin.fill(border);
    QPainter p(&skin);
    if (width > 4 && height > 4) p.fillRect(QRect(2, 2, width - 4, height - 4), body);
    p.end();
    image = skin;
}

void DrawPanelSkin(TImage *image, int width, int height, const QColor &border, const QColor &body)
{
    QImage skin;
    DrawPanelSkin(skin, width, height, border, body);
    image->SetPicture(skin);
}

// --- pixel effects ---

void TintBitmap(int width, int height, int alpha, const QColor &key, int grey, QImage &bitmap)
{
    // RGB32 stores each pixel as one 32-bit value, which is what allows a scan line to be read as
    // QRgb. The caller's bitmap changes only at the final assignment.
    QImage copy = bitmap.convertToFormat(QImage::Format_RGB32);
    const QRgb keyColour = colourOf(key.rgb());
    const int g = grey & 0xFF;
    const int w = std::min(width, copy.width()), h = std::min(height, copy.height());
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(copy.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb px = line[x];
            if (colourOf(px) == keyColour) continue;
            line[x] = qRgb(mix(alpha, qRed(px), g), mix(alpha, qGreen(px), g), mix(alpha, qBlue(px), g));
        }
    }
    bitmap = copy;
}

void BlendBitmaps(int alpha, const QColor &key, QImage &target, const QImage &source)
{
    QImage copy = target.convertToFormat(QImage::Format_RGB32);
    const QImage src = source.convertToFormat(QImage::Format_RGB32);
    const QRgb keyColour = colourOf(key.rgb());
    const int w = std::min(copy.width(), src.width()), h = std::min(copy.height(), src.height());
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(copy.scanLine(y));
        const auto *from = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb t = line[x];
            // The key is tested on the target only; a source pixel of the key colour is blended
            // like any other.
            if (colourOf(t) == keyColour) continue;
            const QRgb s = from[x];
            line[x] = qRgb(mix(alpha, qRed(t), qRed(s)), mix(alpha, qGreen(t), qGreen(s)),
                           mix(alpha, qBlue(t), qBlue(s)));
        }
    }
    target = copy;
}
