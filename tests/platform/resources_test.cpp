/*
 * Loads pictures, raw bytes and text templates from a resource bundle by name and kind and
 * compares them with known contents. The open bundle is state shared by all the free loading
 * functions, so the fixture opens it before a test body runs and closes it afterwards. Success
 * cases look at sizes, sampled pixels and exact text. Failure cases hand in a target that already
 * holds something and check that it is unchanged, then repeat this with no bundle open and finally
 * open the bundle again.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QMovie>
#include <QPixmap>

#include <cstdlib>
#include <string>

using resources::Kind;

namespace {

class Resources : public ::testing::Test {
protected:
    // A failed ASSERT here makes the test body be skipped, so no test runs against a closed
    // bundle; TearDown still runs.
    void SetUp() override { ASSERT_TRUE(resources::openBundle(MIRELLON_TEST_BUNDLE)); }
    void TearDown() override { resources::closeBundle(); }
};

// Colour channels may differ by up to 8, because JPEG does not keep exact values: a grey of 128
// passes from 120 to 136. Alpha must match exactly, so a lost transparent background is not taken
// for a near match.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8 && a.alpha() == b.alpha();
}

TEST_F(Resources, PicturesLoadByNameAndKind)
{
    // The same name under each kind is a different picture.
    const struct {
        Kind kind;
        int width, height;
        int x, y;
        QColor colour;
    } cases[] = {
        {Kind::PNG, 16, 16, 0, 0, QColor(0, 0, 0, 0)}, // alpha kept
        {Kind::PNG, 16, 16, 1, 0, QColor(255, 0, 0)},
        {Kind::PNG, 16, 16, 15, 15, QColor(0, 0, 255)},
        {Kind::ICO, 16, 16, 5, 5, QColor(0, 255, 0)},
        {Kind::GIF, 16, 16, 5, 5, QColor(255, 0, 0)}, // the first frame
        {Kind::JPG, 24, 8, 12, 4, QColor(128, 128, 128)},
    };
    for (const auto &c : cases) {
        QImage image;
        ASSERT_TRUE(resources::loadImage("IMAGE_TEST", c.kind, image)) << int(c.kind);
        EXPECT_EQ(image.size(), QSize(c.width, c.height)) << int(c.kind);
        const QColor got = image.pixelColor(c.x, c.y);
        EXPECT_TRUE(near(got, c.colour)) << int(c.kind) << " at " << c.x << "," << c.y << ": "
                                         << got.name(QColor::HexArgb).toStdString();
    }

    QPixmap pixmap;
    ASSERT_TRUE(resources::loadPixmap("IMAGE_TEST", Kind::PNG, pixmap));
    EXPECT_EQ(pixmap.size(), QSize(16, 16));
    EXPECT_TRUE(pixmap.hasAlphaChannel());
}

TEST_F(Resources, GifBytesAnimateInAMovie)
{
    QByteArray bytes;
    ASSERT_TRUE(resources::loadBytes("IMAGE_TEST", Kind::GIF, bytes));
    // The buffer works on `bytes` itself and the movie reads through the buffer. Declared in this
    // order they are destroyed in reverse, so neither loses its source while in use.
    QBuffer buffer(&bytes);
    QMovie movie(&buffer);
    ASSERT_TRUE(movie.isValid());
    EXPECT_EQ(movie.frameCount(), 2);
    ASSERT_TRUE(movie.jumpToFrame(0));
    EXPECT_TRUE(near(movie.currentImage().pixelColor(3, 3), QColor(255, 0, 0)));
    // Stepping by hand needs no running event loop or timer.
    ASSERT_TRUE(movie.jumpToNextFrame());
    EXPECT_TRUE(near(movie.currentImage().pixelColor(3, 3), QColor(0, 255, 0)));
}

TEST_F(Resources, TextTemplateComesBackAsUtf8)
{
    std::string text;
    ASSERT_TRUE(resources::loadText("TEMPLATE_TEST", text));
    // The `%s` and the CR LF pairs come back untouched: loading neither fills in placeholders nor
    // converts line ends.
    EXPECT_EQ(text, "안녕하세요 %s님\r\n똠방각하 둘째 줄\r\n");
}

TEST_F(Resources, FailuresLeaveTheTargetAsItWas)
{
    QImage sentinel(3, 3, QImage::Format_RGB32);
    sentinel.fill(Qt::yellow);
    const struct {
        const char *name;
        Kind kind;
    } cases[] = {
        {"IMAGE_NONE", Kind::PNG},        // no such name
        {"TEMPLATE_TEST", Kind::PNG},     // a name of another kind
        {"IMAGE_BROKEN", Kind::PNG},      // bytes that are no picture
        {"IMAGE_TEST", Kind::TXT},        // a template is no picture
        {"", Kind::PNG},
    };
    for (const auto &c : cases) {
        // A fresh copy for each case, so one that did change the image could not spoil the next.
        QImage image = sentinel;
        EXPECT_FALSE(resources::loadImage(c.name, c.kind, image)) << c.name;
        EXPECT_EQ(image, sentinel) << c.name;
    }
    std::string text = "unchanged";
    EXPECT_FALSE(resources::loadText("GOOGLE_NONE", text));
    EXPECT_FALSE(resources::loadText("../PNG/IMAGE_TEST", text)); // a name never leaves its kind
    EXPECT_EQ(text, "unchanged");
    QByteArray bytes;
    EXPECT_FALSE(resources::loadBytes("../TXT/TEMPLATE_TEST", Kind::PNG, bytes));
    EXPECT_TRUE(bytes.isEmpty());

    // Without a bundle nothing loads and nothing breaks; a bundle opened again works.
    for (const QString &path : {QStringLiteral("/nonexistent/rscdata.rcc"), QStringLiteral(MIRELLON_SOURCE_DIR "/tests/fixtures/testbundle.qrc")}) {
        // On the first round the fixture's bundle is still open, so a failed open must also let go
        // of the bundle that was there before.
        EXPECT_FALSE(resources::openBundle(path)) << path.toStdString();
        EXPECT_FALSE(resources::bundleOpen());
        QImage image = sentinel;
        EXPECT_FALSE(resources::loadImage("IMAGE_TEST", Kind::PNG, image));
        EXPECT_EQ(image, sentinel);
        EXPECT_FALSE(resources::loadText("TEMPLATE_TEST", text));
        EXPECT_EQ(text, "unchanged");
    }
    ASSERT_TRUE(resources::openBundle(MIRELLON_TEST_BUNDLE));
    QImage image;
    EXPECT_TRUE(resources::loadImage("IMAGE_TEST", Kind::PNG, image));
}

} // namespace
