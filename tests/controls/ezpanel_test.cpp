/*
 * Paints a TEzPanel into an image with grab() and compares single pixels, so the checks cover what
 * the panel really draws: bevels, border, background picture, caption and the OnPaint hook.
 * InnerRect is checked against the same layout of bevel and border widths. Within a test one panel
 * is kept and changed step by step, so a later expectation also depends on the setters called
 * before it.
 */
#include "controls/EzPanel.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// 16 x 16, every pixel a different colour: red = x * 16, green = y * 16.
QImage pattern()
{
    QImage image(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) image.setPixel(x, y, qRgb(x * 16, y * 16, 99));
    return image;
}

// Drops the alpha byte, which is 0xFF for an RGB32 pixel. Expected values made with qRgb carry
// that alpha too and need the same mask, or no comparison would match.
QRgb at(const QImage &image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

} // namespace

TEST(Panel, BevelsBorderAndBackground)
{
    TEzPanel panel;
    panel.resize(30, 20);
    panel.SetColor(QColor(0xF2, 0xF2, 0xF2));
    const QRgb light = panel.palette().color(QPalette::Light).rgb() & 0xFFFFFF;
    const QRgb dark = panel.palette().color(QPalette::Dark).rgb() & 0xFFFFFF;
    const QRgb body = qRgb(0xF2, 0xF2, 0xF2) & 0xFFFFFF;
    // With equal shades the edge checks below could not tell a raised bevel from a lowered one.
    ASSERT_NE(light, dark);

    // Raised: light top-left, dark bottom-right; the corners: top-right and bottom-left dark.
    QImage img = panel.grab().toImage();
    EXPECT_EQ(at(img, 0, 0), light);
    EXPECT_EQ(at(img, 15, 0), light);
    EXPECT_EQ(at(img, 0, 10), light);
    EXPECT_EQ(at(img, 29, 10), dark);
    EXPECT_EQ(at(img, 15, 19), dark);
    EXPECT_EQ(at(img, 29, 0), dark);
    EXPECT_EQ(at(img, 0, 19), dark);
    EXPECT_EQ(at(img, 1, 1), body);
    // The only inset here is the one pixel of the outer bevel on each side: 30 - 2 = 28 and 20 - 2
    // = 18.
    EXPECT_EQ(panel.InnerRect(), QRect(1, 1, 28, 18));

    // Lowered outer and raised inner bevel of 2 around a border of 3.
    panel.SetBevelOuter(TEzPanel::Bevel::Lowered);
    panel.SetBevelInner(TEzPanel::Bevel::Raised);
    panel.SetBevelWidth(2);
    panel.SetBorderWidth(3);
    img = panel.grab().toImage();
    EXPECT_EQ(at(img, 1, 1), dark);
    EXPECT_EQ(at(img, 28, 18), light);
    EXPECT_EQ(at(img, 4, 4), body); // the border in the panel colour
    EXPECT_EQ(at(img, 5, 5), light);
    EXPECT_EQ(at(img, 6, 10), light);
    EXPECT_EQ(at(img, 23, 10), dark);
    // Each side loses 2 + 3 + 2 = 7 pixels, which leaves 30 - 14 = 16 by 20 - 14 = 6. The inner
    // bevel's right columns are therefore 23 and 24.
    EXPECT_EQ(panel.InnerRect(), QRect(7, 7, 16, 6));
}

TEST(Panel, TiledOrSingleBackground)
{
    TEzPanel panel;
    panel.SetBevelOuter(TEzPanel::Bevel::None);
    panel.SetColor(Qt::black);
    panel.SetABGBitmap(pattern());

    // Narrower and lower than the picture: one cut tile.
    panel.resize(10, 6);
    QImage img = panel.grab().toImage();
    EXPECT_EQ(at(img, 0, 0), qRgb(0, 0, 99) & 0xFFFFFF);
    EXPECT_EQ(at(img, 9, 5), qRgb(144, 80, 99) & 0xFFFFFF);

    // Repeated from the inner rectangle's corner, the last row and column cut.
    panel.SetBevelOuter(TEzPanel::Bevel::Raised);
    panel.resize(40, 20);
    img = panel.grab().toImage();
    EXPECT_EQ(at(img, 1, 1), qRgb(0, 0, 99) & 0xFFFFFF);
    EXPECT_EQ(at(img, 17, 1), qRgb(0, 0, 99) & 0xFFFFFF);
    // Tiles start at 1 and repeat every 16 pixels, so x = 33 and y = 17 begin a new one. Pixel
    // (38, 18) is then (5, 1) of the picture: red 80, green 16.
    EXPECT_EQ(at(img, 33, 17), qRgb(0, 0, 99) & 0xFFFFFF);
    EXPECT_EQ(at(img, 38, 18), qRgb(80, 16, 99) & 0xFFFFFF);

    // Once: at (0, 0) in its own size; the rest in the panel colour.
    panel.SetTiled(false);
    img = panel.grab().toImage();
    // The outer bevel is still Raised, yet the single picture covers its corner.
    EXPECT_EQ(at(img, 0, 0), qRgb(0, 0, 99) & 0xFFFFFF);
    EXPECT_EQ(at(img, 15, 15), qRgb(240, 240, 99) & 0xFFFFFF);
    EXPECT_EQ(at(img, 20, 10), 0u);

    // Without DrawBitmap the inner rectangle is filled.
    panel.SetTiled(true);
    panel.SetDrawBitmap(false);
    img = panel.grab().toImage();
    EXPECT_EQ(at(img, 5, 5), 0u);
}

TEST(Panel, CaptionAlignedInTheInnerRectangleThenOnPaint)
{
    TEzPanel panel;
    panel.resize(200, 40);
    panel.SetBorderWidth(4);
    panel.SetColor(Qt::white);
    panel.SetFontColor(Qt::black);
    panel.SetCaption(QStringLiteral("문자 보내기"));
    int painted = 0;
    panel.OnPaint = [&](QPainter &p) {
        ++painted;
        p.fillRect(QRect(190, 0, 10, 10), Qt::red);
    };
    const struct {
        Qt::Alignment alignment;
        int wantLeftMin, wantLeftMax, wantRightMin, wantRightMax;
    } cases[] = {
        {Qt::AlignLeft, 5, 8, 0, 194},
        {Qt::AlignRight, 5, 194, 190, 194},
        {Qt::AlignHCenter, 40, 100, 100, 160},
    };
    for (const auto &c : cases) {
        panel.SetAlignment(c.alignment);
        const QImage img = panel.grab().toImage();
        QRect box;
        // The scan stays inside the bevel and border, 1 + 4 = 5 pixels, and starts below the red
        // square of OnPaint. Red has a grey value of 87 and would otherwise count as text.
        for (int y = 11; y <= 34; ++y)
            for (int x = 5; x <= 194; ++x)
                if (qGray(img.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
        ASSERT_FALSE(box.isEmpty()) << int(c.alignment);
        EXPECT_GE(box.left(), c.wantLeftMin) << int(c.alignment);
        EXPECT_LE(box.left(), c.wantLeftMax) << int(c.alignment);
        EXPECT_GE(box.right(), c.wantRightMin) << int(c.alignment);
        EXPECT_LE(box.right(), c.wantRightMax) << int(c.alignment);
        // Vertically centred.
        EXPECT_NEAR((box.top() + box.bottom()) / 2.0, 19.5, 3) << int(c.alignment);
        EXPECT_EQ(at(img, 195, 5), qRgb(255, 0, 0) & 0xFFFFFF);
    }
    // Three grabs need at least three paints; more are allowed.
    EXPECT_GE(painted, 3);
}
