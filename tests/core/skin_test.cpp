#include "core/skin.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QMovie>
#include <QPainter>
#include <QPixmap>

#include <string>
#include <vector>

using resources::Kind;

namespace {

class SkinResources : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(resources::openBundle(MIRELLON_TEST_BUNDLE)); }
    void TearDown() override { resources::closeBundle(); }
};

QImage solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Smallest rectangle holding every pixel of exactly this colour in the area.
QRect boxOf(const QImage &image, QRgb colour, const QRect &area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(SkinColours, TColorNumbersAreBlueGreenRed)
{
    const struct {
        unsigned tcolor;
        QColor colour;
    } cases[] = {
        {0x800000, QColor(0, 0, 128)},         // the main window's frame: navy
        {15921906, QColor(0xF2, 0xF2, 0xF2)},  // body
        {5615907, QColor(0x23, 0xB1, 0x55)},   // popup frame 0x55B123
        {2254322, QColor(242, 101, 34)},       // calendar year colour
        {0x0000FF, QColor(255, 0, 0)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TColorToQColor(c.tcolor), c.colour) << c.tcolor;
        EXPECT_EQ(QColorToTColor(c.colour), c.tcolor) << c.tcolor;
    }
}

TEST(SkinFont, UiFontResolvesToAnInstalledFamilyOfTheList)
{
    const QFont font = UiFont(CaptionFontSize, true);
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pointSizeF(), double(CaptionFontSize));
    const QString resolved = QFontInfo(font).family();
    EXPECT_TRUE(UiFontFamilies().contains(resolved)) << resolved.toStdString();
    // Hangul comes out as glyphs, not as empty boxes of a Latin font.
    EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0xD55C))); // 한
}

TEST(SkinPixels, TintBitmapFadesEveryPixelButTheKeyColour)
{
    // 4 x 1: key colour, black, a mixed colour, white; then a pixel outside the given width.
    QImage image(5, 1, QImage::Format_RGB32);
    const QRgb key = qRgb(0xF2, 0xF2, 0xF2);
    image.setPixel(0, 0, key);
    image.setPixel(1, 0, qRgb(0, 0, 0));
    image.setPixel(2, 0, qRgb(100, 20, 200));
    image.setPixel(3, 0, qRgb(255, 255, 255));
    image.setPixel(4, 0, qRgb(0, 0, 0));
    TintBitmap(4, 1, 220, QColor(key), 255, image);
    // ((255 - 220) * c + 220 * 255) >> 8
    EXPECT_EQ(image.pixel(0, 0), key);
    EXPECT_EQ(image.pixel(1, 0), qRgb(219, 219, 219));
    EXPECT_EQ(image.pixel(2, 0), qRgb(232, 221, 246));
    EXPECT_EQ(image.pixel(3, 0), qRgb(254, 254, 254));
    EXPECT_EQ(image.pixel(4, 0), qRgb(0, 0, 0));

    // Towards black, from a picture with alpha: the result is opaque.
    QImage argb(1, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(200, 100, 0, 255));
    TintBitmap(1, 1, 128, QColor(Qt::magenta), 0, argb);
    EXPECT_EQ(argb.pixel(0, 0), qRgb(99, 49, 0));
    EXPECT_FALSE(argb.hasAlphaChannel());
}

TEST(SkinPixels, BlendBitmapsMixesSourceIntoTargetOutsideTheKeyColour)
{
    const QRgb key = qRgb(0xF8, 0xF6, 0xE4);
    QImage target(3, 2, QImage::Format_RGB32);
    target.fill(qRgb(0, 0, 0));
    target.setPixel(0, 0, key);
    target.setPixel(1, 0, qRgb(255, 255, 255));
    target.setPixel(2, 0, qRgb(200, 10, 100));
    QImage source(3, 1, QImage::Format_RGB32); // one row shorter than the target
    source.fill(qRgb(255, 0, 128));
    source.setPixel(2, 0, qRgb(100, 250, 0));
    BlendBitmaps(128, QColor(key), target, source);
    // ((255 - 128) * t + 128 * s) >> 8
    EXPECT_EQ(target.pixel(0, 0), key);
    EXPECT_EQ(target.pixel(1, 0), qRgb(254, 126, 190));
    EXPECT_EQ(target.pixel(2, 0), qRgb(149, 129, 49));
    // Below the source's last row the target keeps its pixels.
    EXPECT_EQ(target.pixel(1, 1), qRgb(0, 0, 0));

    // A key-coloured source pixel is blended like any other; only the target's colour counts.
    QImage t2 = solid(1, 1, qRgb(0, 0, 0)), s2 = solid(1, 1, key);
    BlendBitmaps(255, QColor(key), t2, s2);
    EXPECT_EQ(t2.pixel(0, 0), qRgb(247, 245, 227));
}

TEST_F(SkinResources, WindowSkinPaintsFrameIconCaptionAndBody)
{
    const QColor shadow(255, 204, 3), frame = TColorToQColor(0x800000), body = TColorToQColor(15921906);
    QImage skin;
    DrawWindowSkin(skin, QStringLiteral("새 글 알림"), 300, shadow, frame, body, 168);
    ASSERT_EQ(skin.size(), QSize(300, 168));
    EXPECT_EQ(skin.pixelColor(0, 0), frame);
    EXPECT_EQ(skin.pixelColor(1, 100), frame);
    EXPECT_EQ(skin.pixelColor(299, 167), frame);
    EXPECT_EQ(skin.pixelColor(150, 166), frame);
    EXPECT_EQ(skin.pixelColor(2, 30), body);
    EXPECT_EQ(skin.pixelColor(297, 165), body);
    EXPECT_EQ(skin.pixelColor(298, 100), frame);
    // The program icon (the fixture's is plain green) at (9, 7), 16 x 16.
    EXPECT_EQ(boxOf(skin, qRgb(0, 255, 0), skin.rect()), QRect(9, 7, 16, 16));
    // The caption: white at (27, 8), its shadow one pixel right and down.
    const QRect bar(26, 0, 274, 30);
    const QRect white = boxOf(skin, qRgb(255, 255, 255), bar);
    const QRect shade = boxOf(skin, shadow.rgb(), bar);
    ASSERT_FALSE(white.isEmpty());
    ASSERT_FALSE(shade.isEmpty());
    EXPECT_GE(white.left(), 27);
    EXPECT_LE(white.left(), 30);
    EXPECT_GE(white.top(), 8);
    EXPECT_LE(white.bottom(), 29);
    EXPECT_GE(shade.left(), 28);
    EXPECT_GE(shade.top(), 9);
    EXPECT_GT(shade.right(), white.right()); // the shadow shows beyond the last white stroke

    // The caption follows the point size given.
    QImage big;
    DrawWindowSkin(big, QStringLiteral("새 글 알림"), 300, shadow, frame, body, 168, 14);
    EXPECT_GT(boxOf(big, qRgb(255, 255, 255), bar).width(), white.width());
}

TEST(SkinPanels, CaptionRepaintAndPanelSkin)
{
    const QColor bar(23, 78, 138);
    QImage skin = solid(200, 60, qRgb(1, 2, 3));
    DrawSkinCaption(skin, QStringLiteral("포함단어 설정"), 200, bar);
    EXPECT_EQ(skin.pixelColor(27, 7), bar);
    EXPECT_EQ(skin.pixelColor(199, 22), bar);
    EXPECT_EQ(skin.pixel(26, 7) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
    EXPECT_EQ(skin.pixel(27, 23) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
    EXPECT_FALSE(boxOf(skin, qRgb(255, 255, 255), QRect(27, 7, 173, 16)).isEmpty());

    QImage panel;
    DrawPanelSkin(panel, 152, 107, TColorToQColor(15204584), TColorToQColor(16774399));
    ASSERT_EQ(panel.size(), QSize(152, 107));
    EXPECT_EQ(boxOf(panel, TColorToQColor(16774399).rgb(), panel.rect()), QRect(2, 2, 148, 103));
    EXPECT_EQ(panel.pixelColor(1, 1), TColorToQColor(15204584));
    EXPECT_EQ(panel.pixelColor(150, 105), TColorToQColor(15204584));
}

TEST_F(SkinResources, ResourcePicturesIntoEveryKindOfTarget)
{
    QImage png;
    ASSERT_TRUE(LoadResourcePng("IMAGE_TEST", png));
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);

    TImage image;
    image.SetAutoSize(true);
    ASSERT_TRUE(LoadResourceImage(Kind::JPG, "IMAGE_TEST", &image));
    EXPECT_EQ(image.size(), QSize(24, 8));
    EXPECT_EQ(image.Movie(), nullptr);

    // A GIF runs in the image control.
    ASSERT_TRUE(LoadResourceImage(Kind::GIF, "IMAGE_TEST", &image));
    ASSERT_NE(image.Movie(), nullptr);
    EXPECT_EQ(image.Movie()->state(), QMovie::Running);
    EXPECT_EQ(image.Movie()->frameCount(), 2);
    EXPECT_EQ(image.Picture().size(), QSize(16, 16));

    std::vector<std::string> lines;
    ASSERT_TRUE(LoadResourceImage(Kind::TXT, "TEMPLATE_TEST", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"안녕하세요 %s님", "똠방각하 둘째 줄"}));

    // Missing names and kinds that do not fit the target leave it as it was.
    QImage kept = solid(2, 2, qRgb(9, 9, 9));
    EXPECT_FALSE(LoadResourceImage(Kind::PNG, "IMAGE_MISSING", kept));
    EXPECT_FALSE(LoadResourceImage(Kind::TXT, "TEMPLATE_TEST", kept));
    EXPECT_EQ(kept.size(), QSize(2, 2));
    EXPECT_FALSE(LoadResourceImage(Kind::PNG, "IMAGE_TEST", lines));
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_FALSE(LoadResourceImage(Kind::PNG, "IMAGE_BROKEN", &image));
    EXPECT_NE(image.Movie(), nullptr);
}

TEST_F(SkinResources, MissingBundleLeavesTheSkinWithoutIcon)
{
    resources::closeBundle();
    ASSERT_FALSE(resources::openBundle(QStringLiteral("/nonexistent/rscdata.rcc")));
    QImage skin;
    DrawWindowSkin(skin, QStringLiteral("x"), 100, Qt::yellow, Qt::blue, Qt::gray, 60);
    EXPECT_EQ(skin.pixelColor(15, 15), QColor(Qt::blue));
}
