/*
 * Draws a button from pictures, one for each state, and turns mouse input into clicks. The mouse
 * handlers change just pressed_ and mouseOver_; CurrentState derives the state from these, the
 * latch and the enabled flag whenever it is asked, so no stored state can go stale. Painting and
 * hit testing both go through ShownBitmap and offsets, which keeps the mask aligned with the
 * picture on screen. A click needs a press and then a release that both pass HitTest.
 */
#include "controls/EzBtn.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {

// The static object outlives each call, so imageOf can return a reference to it for a value
// outside the enumeration.
const QImage &emptyImage()
{
    static const QImage empty;
    return empty;
}

// Alpha is ignored and only pure white counts: a pixel with red 254 and the rest 255 is already
// not white.
bool isWhite(QRgb pixel)
{
    return (pixel & 0x00FFFFFFu) == 0x00FFFFFFu;
}

} // namespace

TEzBtn::TEzBtn(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a mouse button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    resize(32, 32);
}

// --- pictures ---

void TEzBtn::SetAFlatBitmap(const QImage &bitmap)
{
    // The flat picture alone sets the automatic size. It is also the fallback for states without a
    // picture, so the repaint below does not depend on the current state.
    if (autoSize_ && !bitmap.isNull() && bitmap.size() != size()) resize(bitmap.size());
    flat_ = bitmap;
    update();
}

void TEzBtn::SetAUpBitmap(const QImage &bitmap)
{
    up_ = bitmap;
    repaintIfShown(State::Up);
}

void TEzBtn::SetADownBitmap(const QImage &bitmap)
{
    down_ = bitmap;
    repaintIfShown(State::Down);
}

void TEzBtn::SetADownedBitmap(const QImage &bitmap)
{
    downed_ = bitmap;
    // Present or gone, a downed picture changes what a latched button shows.
    if (latched_) update();
}

void TEzBtn::SetADisabledBitmap(const QImage &bitmap)
{
    disabled_ = bitmap;
    repaintIfShown(State::Disabled);
}

void TEzBtn::SetAMaskBitmap(const QImage &bitmap)
{
    // Removing the mask switches off both of its uses. Setting a new one does not switch them on
    // again; the caller has to do that afterwards.
    if (bitmap.isNull()) {
        mask_ = QImage();
        transparentPaint_ = false;
        useMask_ = false;
    } else {
        // The 32-bit format lets each line be read as QRgb values. In the result index 1 stands
        // for white, which HitTest and paintEvent take as part of the button.
        const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB32);
        QImage mono(rgb.size(), QImage::Format_Mono);
        mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < rgb.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) mono.setPixel(x, y, isWhite(line[x]) ? 1u : 0u);
        }
        mask_ = mono;
    }
    update();
}

// Call it after the picture is stored. It compares states, not pictures, so a state that falls
// back to the flat picture is repainted too when it gains its own.
void TEzBtn::repaintIfShown(State state)
{
    if (CurrentState() == state) update();
}

// --- properties ---

void TEzBtn::SetDrawBorder(bool on)
{
    if (drawBorder_ == on) return;
    drawBorder_ = on;
    update();
}

void TEzBtn::SetUseMask(bool on)
{
    // Without a mask the request is dropped, not remembered, so set the mask first. No repaint is
    // needed because this flag affects only hit testing.
    useMask_ = on && !mask_.isNull();
}

void TEzBtn::SetTransparentPaint(bool on)
{
    const bool value = on && !mask_.isNull();
    if (transparentPaint_ == value) return;
    transparentPaint_ = value;
    update();
}

void TEzBtn::SetAutoSize(bool on)
{
    autoSize_ = on;
    // Switching on adopts the size of a flat picture that is already there; switching off leaves
    // the widget at its present size.
    if (on && flat_.width() > 0 && flat_.height() > 0 && flat_.size() != size()) {
        resize(flat_.size());
        update();
    }
}

void TEzBtn::SetCenter(bool on)
{
    if (center_ == on) return;
    center_ = on;
    update();
}

// The latch is independent of the mouse handlers, which never change it. Even without a downed
// picture it shows, because RenderCaption shifts the caption and uses the textUp_ colour.
void TEzBtn::SetDown(bool on)
{
    if (latched_ == on) return;
    latched_ = on;
    update();
}

void TEzBtn::SetTextXOffset(int offset)
{
    if (textX_ == offset) return;
    textX_ = offset;
    update();
}

void TEzBtn::SetTextYOffset(int offset)
{
    if (textY_ == offset) return;
    textY_ = offset;
    update();
}

void TEzBtn::SetTextDisabledColor(const QColor &colour)
{
    textDisabled_ = colour;
    update();
}

void TEzBtn::SetTextUpColor(const QColor &colour)
{
    textUp_ = colour;
    update();
}

void TEzBtn::SetFontColor(const QColor &colour)
{
    fontColour_ = colour;
    update();
}

void TEzBtn::SetDrawCaption(bool on)
{
    if (drawCaption_ == on) return;
    drawCaption_ = on;
    update();
}

void TEzBtn::SetDrawShortCut(bool on)
{
    if (drawShortCut_ == on) return;
    drawShortCut_ = on;
    update();
}

void TEzBtn::SetShortCutXOffset(int offset)
{
    if (shortCutX_ == offset) return;
    shortCutX_ = offset;
    update();
}

void TEzBtn::SetCaption(const QString &caption)
{
    caption_ = caption;
    update();
}

// The action supplies the shortcut text and is triggered by Click when OnClick is not set. The
// shortcut is read at each rendering, so a later change to it appears with the next repaint.
void TEzBtn::SetAction(QAction *action)
{
    action_ = action;
    update();
}

// --- state ---

TEzBtn::State TEzBtn::CurrentState() const
{
    // Disabled wins over everything, and a latch with its own picture wins over hover and press.
    // Holding the button and dragging off it leaves only pressed_ set, which gives Up, not Down.
    if (!isEnabled()) return State::Disabled;
    State state = State::Flat;
    if (pressed_ && mouseOver_)
        state = State::Down;
    else if (mouseOver_ || pressed_)
        state = State::Up;
    if (latched_ && !downed_.isNull()) state = State::Downed;
    return state;
}

const QImage &TEzBtn::imageOf(State state) const
{
    switch (state) {
    case State::Flat: return flat_;
    case State::Up: return up_;
    case State::Down: return down_;
    case State::Downed: return downed_;
    case State::Disabled: return disabled_;
    }
    return emptyImage();
}

// The result may still be null when there is no flat picture. It refers to a member, so it changes
// when that picture is set again.
const QImage &TEzBtn::ShownBitmap() const
{
    const QImage &chosen = imageOf(CurrentState());
    return chosen.isNull() ? flat_ : chosen;
}

QPoint TEzBtn::offsets(const QImage &bitmap) const
{
    // A picture larger than the widget starts at 0 and loses its right or lower part. A 21-pixel
    // picture in a 32-pixel widget starts at (32 - 21) / 2 = 5.
    if (!center_) return {0, 0};
    return {bitmap.width() < width() ? (width() - bitmap.width()) / 2 : 0,
            bitmap.height() < height() ? (height() - bitmap.height()) / 2 : 0};
}

bool TEzBtn::HitTest(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width() || y >= height()) return false;
    if (!useMask_ || mask_.isNull()) return true;
    // The mask is measured from the picture's corner, not the widget's. With an offset of 6, x =
    // 10 tests mask column 4; a point beyond the mask is a miss.
    const QPoint o = offsets(ShownBitmap());
    const int mx = x - o.x(), my = y - o.y();
    return mask_.valid(mx, my) && mask_.pixelIndex(mx, my) == 1;
}

// OnClick takes precedence, so the action is not triggered when both are set. The signal is
// emitted in either case.
void TEzBtn::Click()
{
    if (OnClick)
        OnClick();
    else if (action_)
        action_->trigger();
    emit clicked();
}

// --- caption ---

void TEzBtn::BlendCaption(QImage &image, const QImage &mask4x, const QColor &colour)
{
    // The loop below writes whole QRgb values, so other formats are converted first, keeping an
    // alpha channel if there is one.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QImage mask = mask4x.convertToFormat(QImage::Format_Grayscale8);
    const int cr = colour.red(), cg = colour.green(), cb = colour.blue();
    const int w = std::min(image.width(), mask.width() / 4), h = std::min(image.height(), mask.height() / 4);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const uchar *rows[4] = {mask.constScanLine(4 * y), mask.constScanLine(4 * y + 1),
                                mask.constScanLine(4 * y + 2), mask.constScanLine(4 * y + 3)};
        for (int x = 0; x < w; ++x) {
            int count = 0;
            for (const uchar *row : rows)
                for (int i = 0; i < 4; ++i) count += row[4 * x + i] != 0 ? 1 : 0;
            // Untouched pixels must be skipped: the weights add up to 255 but are divided by 256,
            // so blending with a = 0 would turn 255 into 254.
            if (count == 0) continue;
            // Coverage is the number of set pixels in a 4 by 4 block. With 8 of 16 set, a is 127,
            // and black over a channel value of 200 gives 128 * 200 / 256 = 100. The alpha of the
            // picture is kept, so text on transparent pixels stays invisible.
            const int a = count * 255 / 16;
            const QRgb px = line[x];
            line[x] = qRgba(((255 - a) * qRed(px) + a * cr) / 256, ((255 - a) * qGreen(px) + a * cg) / 256,
                            ((255 - a) * qBlue(px) + a * cb) / 256, qAlpha(px));
        }
    }
}

QImage TEzBtn::RenderCaption(const QImage &bitmap) const
{
    QImage image = bitmap.convertToFormat(bitmap.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull() || caption_.isEmpty()) return image;
    const int w = image.width(), h = image.height();
    // A held or latched button moves its caption one pixel right and down. The offsets are in
    // picture pixels and are multiplied by 4 for the mask.
    const bool sunk = (pressed_ && mouseOver_) || latched_;
    const int dx = textX_ + (sunk ? 1 : 0), dy = textY_ + (sunk ? 1 : 0);

    QColor colour = fontColour_;
    if (!isEnabled())
        colour = textDisabled_;
    else if (mouseOver_ || pressed_ || latched_)
        colour = textUp_;

    QString shortCut;
    if (drawShortCut_ && action_) shortCut = action_->shortcut().toString(QKeySequence::NativeText);

    // The caption at four times the size, without anti-aliasing, into a two-colour mask.
    QImage mask(4 * w, 4 * h, QImage::Format_Grayscale8);
    // A new QImage has undefined contents, and stray non-zero bytes would count as text.
    mask.fill(0);
    QFont big = font();
    big.setWeight(font().bold() ? QFont::Bold : QFont::Normal);
    // pixelSize is -1 for a font given in points, so the size is scaled in the unit the font uses.
    if (big.pixelSize() > 0)
        big.setPixelSize(4 * big.pixelSize());
    else
        big.setPointSizeF(4 * big.pointSizeF());
    big.setStyleStrategy(QFont::NoAntialias);
    {
        QPainter p(&mask);
        p.setFont(big);
        p.setPen(Qt::white);
        const QFontMetrics fm(big, &mask);
        const int tw = fm.horizontalAdvance(caption_), th = fm.height();
        // With shortcuts switched on the caption starts at the left, even if the action has none;
        // otherwise it is centred. For w = 32 and tw = 80 that is (128 - 80) / 2 = 24, or 28 when
        // sunk, with textX_ at 0.
        const int x = drawShortCut_ ? 4 * dx : (4 * w - tw) / 2 + 4 * dx;
        const int y = (4 * h - th) / 2 + 4 * dy;
        p.drawText(QRect(x, y, tw + 4 * w, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
        if (drawShortCut_ && !shortCut.isEmpty())
            p.drawText(QRect(QPoint(4 * shortCutX_, 4 * dy), QPoint(4 * width() - 1, 4 * height() - 1)),
                       Qt::AlignCenter | Qt::TextSingleLine, shortCut);
    }
    BlendCaption(image, mask, colour);
    return image;
}

// --- painting ---

void TEzBtn::drawBorder3D(QPainter &p, bool sunken) const
{
    const QColor light = palette().color(QPalette::Light), shadow = palette().color(QPalette::Dark);
    const int w = width(), h = height();
    p.setPen(sunken ? shadow : light);
    p.drawLine(0, h, 0, 0);
    p.drawLine(0, 0, w - 1, 0);
    // The second pair of lines is drawn over the ends of the first, so the upper right and lower
    // left corners take its colour.
    p.setPen(sunken ? light : shadow);
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(w - 1, h - 1, 0, h - 1);
}

void TEzBtn::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QImage &bitmap = ShownBitmap();
    if (!bitmap.isNull()) {
        const QPoint o = offsets(bitmap);
        // The caption is drawn before the mask is applied, so the mask cuts it off together with
        // the picture.
        QImage shown = drawCaption_ && !caption_.isEmpty() ? RenderCaption(bitmap) : bitmap;
        if (transparentPaint_ && !mask_.isNull()) {
            // Only the mask's white pixels show the picture; the parent shows elsewhere.
            shown = shown.convertToFormat(QImage::Format_ARGB32);
            // Mask and picture share their upper left corner, as in HitTest. Picture pixels beyond
            // a smaller mask become transparent too, which needs the alpha channel of the format
            // chosen above.
            for (int y = 0; y < shown.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(shown.scanLine(y));
                for (int x = 0; x < shown.width(); ++x)
                    if (!mask_.valid(x, y) || mask_.pixelIndex(x, y) != 1) line[x] = 0;
            }
        }
        p.drawImage(o, shown);
    }
    // The border follows pressed_ alone and stays sunken while the held mouse is outside, although
    // the picture then changes to Up.
    if (drawBorder_) drawBorder3D(p, pressed_);
}

// --- mouse ---

void TEzBtn::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (QWidget *form = window(); form && !form->isActiveWindow()) {
        form->raise();
        form->activateWindow();
    }
    if (!isVisible() || !isEnabled()) return;
    const QPoint pos = event->position().toPoint();
    // A press on a masked-out spot leaves pressed_ false, so the release that follows is no click.
    pressed_ = HitTest(pos.x(), pos.y());
    update();
}

void TEzBtn::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (!isEnabled() || !isVisible() || !pressed_) return;
    // Cleared before the handler runs, so a repaint during the click no longer shows the button
    // held. A release outside ends here as well, without a click.
    pressed_ = false;
    const QPoint pos = event->position().toPoint();
    if (HitTest(pos.x(), pos.y())) {
        // The click may close the window and delete the button.
        QPointer<TEzBtn> self(this);
        Click();
        if (!self) return;
        // The button falls back to its resting look after a click, and the next move over it sets
        // the hover again.
        mouseOver_ = false;
    }
    update();
}

void TEzBtn::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!isEnabled() || !isVisible()) return;
    const QPoint pos = event->position().toPoint();
    const bool over = HitTest(pos.x(), pos.y());
    // Repainting only on a change keeps ordinary moves cheap. While the button is held, Qt also
    // delivers moves from outside the widget; HitTest fails for those and the hover ends.
    if (over != mouseOver_) {
        mouseOver_ = over;
        repaint();
    }
}

// No more moves arrive once the mouse has left an unheld button, so the hover has to be ended
// here.
void TEzBtn::leaveEvent(QEvent *event)
{
    // While held the button keeps following the mouse through its moves.
    if (!pressed_ && mouseOver_) {
        mouseOver_ = false;
        update();
    }
    QWidget::leaveEvent(event);
}

void TEzBtn::changeEvent(QEvent *event)
{
    // CurrentState asks isEnabled itself, so a repaint is enough to switch to or from the disabled
    // look.
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}
