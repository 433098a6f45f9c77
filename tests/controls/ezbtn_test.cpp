#include "controls/EzBtn.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QImage solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

const QRgb Flat = qRgb(10, 10, 10), Up = qRgb(0, 200, 0), Down = qRgb(0, 0, 200), Downed = qRgb(200, 200, 0),
           Disabled = qRgb(120, 120, 120), Parent = qRgb(255, 0, 255);

// A shown window with one button at (10, 10).
class Button : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(100, 60);
        window->setAutoFillBackground(true);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, QColor(Parent));
        window->setPalette(pal);
        button = new TEzBtn(window.get());
        button->move(10, 10);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        button->OnClick = [this] { ++clicks; };
    }

    void giveAllPictures()
    {
        button->SetAFlatBitmap(solid(20, 12, Flat));
        button->SetAUpBitmap(solid(20, 12, Up));
        button->SetADownBitmap(solid(20, 12, Down));
        button->SetADisabledBitmap(solid(20, 12, Disabled));
    }

    // The colour the button shows at a point of its own.
    QRgb shown(int x = 5, int y = 5) const { return button->grab().toImage().pixel(x, y) & 0xFFFFFF; }

    void move(QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(button->mapToGlobal(pos)), Qt::NoButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(button, &e);
    }

    std::unique_ptr<QWidget> window;
    TEzBtn *button = nullptr;
    int clicks = 0;
};

} // namespace

TEST_F(Button, ShowsThePictureOfEachState)
{
    giveAllPictures();
    EXPECT_EQ(button->size(), QSize(20, 12)); // sized by the normal picture
    EXPECT_EQ(shown(), Flat & 0xFFFFFF);

    move({5, 5});
    EXPECT_TRUE(button->MouseOver());
    EXPECT_EQ(shown(), Up & 0xFFFFFF);

    QTest::mousePress(button, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(shown(), Down & 0xFFFFFF);

    // Held and moved outside: the up picture; released outside: no click.
    move({40, 40}, Qt::LeftButton);
    EXPECT_FALSE(button->MouseOver());
    EXPECT_TRUE(button->Pressed());
    EXPECT_EQ(shown(), Up & 0xFFFFFF);
    QTest::mouseRelease(button, Qt::LeftButton, {}, {40, 40});
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(shown(), Flat & 0xFFFFFF);

    // Pressed and released over it: one click, and the normal picture again.
    move({5, 5});
    QTest::mouseClick(button, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->MouseOver());
    EXPECT_EQ(shown(), Flat & 0xFFFFFF);

    button->setEnabled(false);
    EXPECT_EQ(shown(), Disabled & 0xFFFFFF);
    QTest::mouseClick(button, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(clicks, 1);
}

TEST_F(Button, LatchedDownAndFallbacks)
{
    giveAllPictures();
    // Down without a downed picture: the other rules.
    button->SetDown(true);
    EXPECT_EQ(shown(), Flat & 0xFFFFFF);
    move({5, 5});
    EXPECT_EQ(shown(), Up & 0xFFFFFF);
    // With one, it takes precedence over the mouse.
    button->SetADownedBitmap(solid(20, 12, Downed));
    EXPECT_EQ(shown(), Downed & 0xFFFFFF);
    move({40, 40});
    EXPECT_EQ(shown(), Downed & 0xFFFFFF);
    button->SetDown(false);
    EXPECT_EQ(shown(), Flat & 0xFFFFFF);

    // Only a normal picture: it shows in every state, disabled included.
    auto *plain = new TEzBtn(window.get());
    plain->SetAFlatBitmap(solid(8, 8, Flat));
    plain->show();
    const auto plainShown = [&] { return plain->grab().toImage().pixel(3, 3) & 0xFFFFFF; };
    QMouseEvent over(QEvent::MouseMove, QPointF(3, 3), QPointF(plain->mapToGlobal(QPoint(3, 3))), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plain, &over);
    EXPECT_EQ(plainShown(), Flat & 0xFFFFFF);
    QTest::mousePress(plain, Qt::LeftButton, {}, {3, 3});
    EXPECT_EQ(plainShown(), Flat & 0xFFFFFF);
    QTest::mouseRelease(plain, Qt::LeftButton, {}, {3, 3});
    plain->SetDown(true);
    EXPECT_EQ(plainShown(), Flat & 0xFFFFFF);
    plain->setEnabled(false);
    EXPECT_EQ(plainShown(), Flat & 0xFFFFFF);

    // Without any picture nothing is drawn: the parent shows through.
    auto *empty = new TEzBtn(window.get());
    empty->move(60, 10);
    empty->show();
    EXPECT_EQ(window->grab().toImage().pixel(70, 20) & 0xFFFFFF, Parent & 0xFFFFFF);
}

TEST_F(Button, MaskDecidesWhatBelongsToTheButton)
{
    giveAllPictures();
    // Left half white (the button), right half black; a near-white pixel is not white.
    QImage mask = solid(20, 12, qRgb(0, 0, 0));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 10; ++x) mask.setPixel(x, y, qRgb(255, 255, 255));
    mask.setPixel(2, 2, qRgb(254, 255, 255));
    EXPECT_FALSE(button->UseMask());
    button->SetUseMask(true);
    EXPECT_FALSE(button->UseMask()); // not without a mask
    button->SetAMaskBitmap(mask);
    button->SetUseMask(true);
    ASSERT_TRUE(button->UseMask());

    EXPECT_TRUE(button->HitTest(5, 5));
    EXPECT_FALSE(button->HitTest(2, 2));
    EXPECT_FALSE(button->HitTest(15, 5));
    EXPECT_FALSE(button->HitTest(25, 5)); // outside the control

    // Over the black half the button is not hovered and a click is ignored.
    move({15, 5});
    EXPECT_FALSE(button->MouseOver());
    QTest::mouseClick(button, Qt::LeftButton, {}, {15, 5});
    EXPECT_EQ(clicks, 0);
    move({5, 5});
    EXPECT_EQ(shown(5, 5), Up & 0xFFFFFF);
    QTest::mouseClick(button, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(clicks, 1);

    // Painting through the mask: the parent shows where the mask is black.
    button->SetTransparentPaint(true);
    const QImage onWindow = window->grab().toImage();
    EXPECT_EQ(onWindow.pixel(10 + 4, 10 + 4) & 0xFFFFFF, Flat & 0xFFFFFF);
    EXPECT_EQ(onWindow.pixel(10 + 15, 10 + 4) & 0xFFFFFF, Parent & 0xFFFFFF);

    // An empty mask switches both off.
    button->SetAMaskBitmap(QImage());
    EXPECT_FALSE(button->UseMask());
    EXPECT_FALSE(button->TransparentPaint());
    EXPECT_TRUE(button->HitTest(15, 5));
}

TEST_F(Button, CentredPictureAndItsMask)
{
    button->SetAutoSize(false);
    button->resize(40, 30);
    button->SetAFlatBitmap(solid(20, 10, Flat));
    EXPECT_EQ(button->size(), QSize(40, 30));
    button->SetCenter(true);
    QImage mask = solid(20, 10, qRgb(255, 255, 255));
    button->SetAMaskBitmap(mask);
    button->SetUseMask(true);
    // The picture sits at (10, 10); the mask moves with it.
    EXPECT_EQ(shown(10, 10), Flat & 0xFFFFFF);
    EXPECT_EQ(shown(29, 19), Flat & 0xFFFFFF);
    EXPECT_FALSE(button->HitTest(5, 5));
    EXPECT_TRUE(button->HitTest(10, 10));
    EXPECT_FALSE(button->HitTest(30, 10));
}

TEST(ButtonCaption, BlendWeighsTheSixteenMaskPixelsOfEachBlock)
{
    // Image 4 x 1 over blue; per pixel a 4 x 4 block with 16, 8, 1 and 0 set mask pixels.
    QImage image = solid(4, 1, qRgb(0, 0, 255));
    QImage mask(16, 4, QImage::Format_Grayscale8);
    mask.fill(0);
    const int setCounts[] = {16, 8, 1, 0};
    for (int block = 0; block < 4; ++block)
        for (int i = 0; i < setCounts[block]; ++i) mask.setPixel(4 * block + i % 4, i / 4, 255);
    TEzBtn::BlendCaption(image, mask, QColor(255, 0, 0));
    // a = count * 255 / 16; channel = ((255 - a) * old + a * caption) / 256
    EXPECT_EQ(image.pixel(0, 0), qRgb(254, 0, 0)); // the whole block: the caption colour less one step
    EXPECT_EQ(image.pixel(1, 0), qRgb(126, 0, 127));
    EXPECT_EQ(image.pixel(2, 0), qRgb(14, 0, 239));
    EXPECT_EQ(image.pixel(3, 0), qRgb(0, 0, 255));
}

TEST_F(Button, CaptionColourAndOffsetFollowTheState)
{
    button->SetAFlatBitmap(solid(40, 20, qRgb(0, 0, 0)));
    button->SetAUpBitmap(solid(40, 20, qRgb(0, 0, 0)));
    button->SetADownBitmap(solid(40, 20, qRgb(0, 0, 0)));
    QFont font = button->font();
    font.setPixelSize(12);
    font.setBold(true);
    button->setFont(font);
    button->SetCaption(QStringLiteral("확인"));
    button->SetFontColor(QColor(255, 0, 0));
    button->SetTextUpColor(QColor(0, 255, 0));
    button->SetTextDisabledColor(QColor(0, 0, 255));
    button->SetDrawCaption(true);

    // The brightest caption pixel tells the colour; every pixel is a mix of black and it.
    const auto captionColour = [&] {
        const QImage img = button->grab().toImage();
        int best = 0;
        QRgb colour = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                const int sum = qRed(p) + qGreen(p) + qBlue(p);
                if (sum > best) best = sum, colour = p & 0xFFFFFF;
            }
        return colour;
    };
    EXPECT_EQ(captionColour(), qRgb(254, 0, 0) & 0xFFFFFF);
    move({5, 5});
    EXPECT_EQ(captionColour(), qRgb(0, 254, 0) & 0xFFFFFF);
    const QImage over = button->RenderCaption(button->AFlatBitmap());
    QTest::mousePress(button, Qt::LeftButton, {}, {5, 5});
    const QImage pressed = button->RenderCaption(button->AFlatBitmap());
    QTest::mouseRelease(button, Qt::LeftButton, {}, {60, 60});
    // Pressed with the mouse over it, the caption moves one pixel right and down.
    ASSERT_EQ(over.size(), pressed.size());
    int differing = 0;
    for (int y = 0; y + 1 < over.height(); ++y)
        for (int x = 0; x + 1 < over.width(); ++x) {
            EXPECT_EQ(over.pixel(x, y), pressed.pixel(x + 1, y + 1)) << x << "," << y;
            differing += over.pixel(x, y) != pressed.pixel(x, y);
        }
    EXPECT_GT(differing, 0);
    move({60, 60});

    button->setEnabled(false);
    EXPECT_EQ(captionColour(), qRgb(0, 0, 254) & 0xFFFFFF);
}

TEST_F(Button, ShortcutOfTheActionAndClickWithoutHandler)
{
    QAction action(QStringLiteral("보내기"));
    action.setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    button->SetAutoSize(false);
    button->resize(80, 20);
    button->SetAFlatBitmap(solid(80, 20, qRgb(0, 0, 0)));
    button->SetAction(&action);
    button->SetCaption(QStringLiteral("a"));
    button->SetDrawCaption(true);
    QFont font = button->font();
    font.setPixelSize(12);
    button->setFont(font);
    button->SetFontColor(Qt::white);
    // Columns with caption pixels.
    const auto litColumns = [&] {
        const QImage img = button->RenderCaption(button->AFlatBitmap());
        std::vector<bool> lit(std::size_t(img.width()), false);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) != 0) lit[std::size_t(x)] = true;
        return lit;
    };
    const auto anyLit = [](const std::vector<bool> &lit, int from, int to) {
        return std::any_of(lit.begin() + from, lit.begin() + to, [](bool b) { return b; });
    };
    // Without the shortcut the caption is centred.
    std::vector<bool> lit = litColumns();
    EXPECT_FALSE(anyLit(lit, 0, 30));
    EXPECT_TRUE(anyLit(lit, 30, 50));
    // With it the caption starts at the left and the shortcut is centred right of its offset.
    button->SetDrawShortCut(true);
    button->SetShortCutXOffset(30);
    lit = litColumns();
    EXPECT_TRUE(anyLit(lit, 0, 10));
    EXPECT_FALSE(anyLit(lit, 12, 30));
    EXPECT_TRUE(anyLit(lit, 30, 55));
    EXPECT_TRUE(anyLit(lit, 55, 80));

    button->OnClick = nullptr;
    int signalled = 0;
    QObject::connect(button, &TEzBtn::clicked, [&] { ++signalled; });
    QTest::mouseClick(button, Qt::LeftButton, {}, {5, 5});
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(signalled, 1);
}
