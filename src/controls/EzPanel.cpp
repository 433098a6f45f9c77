/*
 * Paints a panel from the outside in. The setters only store a value and ask for an update; the
 * drawing happens later in paintEvent. There one rectangle is passed by reference through frame3D,
 * which shrinks it ring by ring, so bevels, border, tiles and caption each work with what the
 * previous step left. InnerRect reaches the same inset by adding up the widths, without painting.
 */
#include "controls/EzPanel.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// One frame of `width` rings inside rect: per ring the left column and the top row in the top
// colour, then the right column and the bottom row in the bottom colour. Shrinks rect.
void frame3D(QPainter &p, QRect &rect, const QColor &top, const QColor &bottom, int width)
{
    // The size test ends the loop once the rectangle is used up: a 3 x 3 rectangle with width 5
    // gets one ring, then its single middle pixel, and stops.
    for (int i = 0; i < width && rect.width() > 0 && rect.height() > 0; ++i) {
        const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
        p.setPen(top);
        p.drawLine(l, b, l, t);
        // The top row stops one pixel short, as the top right corner belongs to the bottom colour.
        if (r > l) p.drawLine(l, t, r - 1, t);
        p.setPen(bottom);
        p.drawLine(r, t, r, b);
        p.drawLine(r, b, l, b);
        rect.adjust(1, 1, -1, -1);
    }
}

} // namespace

// The panel colour is read from the palette once, here; the bevel colours are looked up at each
// paint and so follow later palette changes.
TEzPanel::TEzPanel(QWidget *parent) : QWidget(parent), colour_(palette().color(QPalette::Window)) {}

void TEzPanel::SetBevelOuter(Bevel bevel)
{
    bevelOuter_ = bevel;
    update();
}

void TEzPanel::SetBevelInner(Bevel bevel)
{
    bevelInner_ = bevel;
    update();
}

void TEzPanel::SetBevelWidth(int width)
{
    // A negative width would make InnerRect grow beyond the widget.
    bevelWidth_ = std::max(width, 0);
    update();
}

void TEzPanel::SetBorderWidth(int width)
{
    borderWidth_ = std::max(width, 0);
    update();
}

void TEzPanel::SetColor(const QColor &colour)
{
    colour_ = colour;
    update();
}

void TEzPanel::SetCaption(const QString &caption)
{
    caption_ = caption;
    update();
}

void TEzPanel::SetAlignment(Qt::Alignment alignment)
{
    // Vertical flags are dropped because paintEvent adds its own vertical centring.
    alignment_ = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void TEzPanel::SetFontColor(const QColor &colour)
{
    fontColour_ = colour;
    update();
}

void TEzPanel::SetABGBitmap(const QImage &bitmap)
{
    background_ = bitmap;
    update();
}

void TEzPanel::SetTiled(bool on)
{
    if (tiled_ == on) return;
    tiled_ = on;
    update();
}

void TEzPanel::SetDrawBitmap(bool on)
{
    if (drawBitmap_ == on) return;
    drawBitmap_ = on;
    update();
}

QRect TEzPanel::InnerRect() const
{
    // With a border of 2 and both bevels at width 1 the inset is 4, so a 100 x 50 panel leaves 92
    // x 42. Unlike frame3D this does not stop at zero: a panel smaller than twice the inset gives
    // an invalid rectangle.
    QRect r = rect();
    int inset = borderWidth_;
    if (bevelOuter_ != Bevel::None) inset += bevelWidth_;
    if (bevelInner_ != Bevel::None) inset += bevelWidth_;
    return r.adjusted(inset, inset, -inset, -inset);
}

void TEzPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // What shows where the panel draws nothing is the panel colour.
    p.fillRect(rect(), colour_);

    const QColor light = palette().color(QPalette::Light), shadow = palette().color(QPalette::Dark);
    QRect r = rect();
    if (bevelOuter_ != Bevel::None) {
        const bool lowered = bevelOuter_ == Bevel::Lowered;
        frame3D(p, r, lowered ? shadow : light, lowered ? light : shadow, bevelWidth_);
    }
    // With an opaque colour this ring looks like the fill above; the call matters because it
    // shrinks r by the border.
    frame3D(p, r, colour_, colour_, borderWidth_);
    if (bevelInner_ != Bevel::None) {
        const bool lowered = bevelInner_ == Bevel::Lowered;
        frame3D(p, r, lowered ? shadow : light, lowered ? light : shadow, bevelWidth_);
    }

    if (!drawBitmap_ || background_.isNull()) {
        p.fillRect(r, colour_);
    } else if (tiled_) {
        p.save();
        // The clip cuts the last tiles at the right and bottom edges; restoring afterwards keeps
        // it away from the caption and OnPaint.
        p.setClipRect(r);
        for (int y = r.top(); y <= r.bottom(); y += background_.height())
            for (int x = r.left(); x <= r.right(); x += background_.width()) p.drawImage(x, y, background_);
        p.restore();
    } else {
        p.drawImage(0, 0, background_);
    }

    if (!caption_.isEmpty()) {
        p.setFont(font());
        p.setPen(fontColour_);
        const int lineHeight = QFontMetrics(font(), this).height();
        // For r starting at 1 with height 40 and a line height of 16, the line starts at 1 + 12 =
        // 13.
        const QRect line(r.left(), r.top() + (r.height() - lineHeight) / 2, r.width(), lineHeight);
        p.drawText(line, int(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine | Qt::TextExpandTabs, caption_);
    }

    if (OnPaint) OnPaint(p);
}
