/*
 * Paints the skinned window offscreen and reads its pixels back, then sends it mouse and key
 * events and checks what it does. The fixture opens the test bundle, builds a 300 x 168 form with
 * a title, colours and three buttons, and waits until it is exposed; two tests start from that
 * state. The maximise test builds a plain TSkinForm on the other bundle instead, since it compares
 * the button's picture with images loaded from there.
 */
#include "controls/EzBtn.h"
#include "controls/SkinForm.h"
#include "core/skin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Counts the background presses that reach the virtual handler and then hands each to the base
// class, so the form still reacts as it does without the counter.
class TestForm : public TSkinForm {
public:
    using TSkinForm::TSkinForm;
    int backPresses = 0;

protected:
    void ImgBackMouseDown(QMouseEvent *event) override
    {
        ++backPresses;
        TSkinForm::ImgBackMouseDown(event);
    }
};

class SkinForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here leaves SetUp at once, and googletest then skips the test body, so
        // no test runs with form still null.
        ASSERT_TRUE(resources::openBundle(MIRELLON_TEST_BUNDLE));
        form = std::make_unique<TestForm>();
        form->setWindowTitle(QStringLiteral("새 글 알림"));
        form->resize(300, 168);
        // The rendering test finds the first colour again in the caption's shadow, the second in
        // the frame and the third in the body.
        form->SetSkin(QColor(255, 204, 3), TColorToQColor(5615907), TColorToQColor(15921906));
        form->AddSkinButtons(TSkinForm::CloseButton | TSkinForm::MinimizeButton | TSkinForm::MaximizeButton);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override { resources::closeBundle(); }

    // Pixels of exactly this colour in the area.
    static QRect boxOf(const QImage &image, QRgb colour, const QRect &area)
    {
        // Starts as a null rectangle that grows by each matching pixel, so no match gives an empty
        // box. It is a bounding box only: gaps between matches do not show. The masks drop the
        // alpha byte, and the area must lie inside the image.
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) box |= QRect(x, y, 1, 1);
        return box;
    }

    std::unique_ptr<TestForm> form;
};

} // namespace

TEST_F(SkinForm, RendersCaptionIconAndBodyAndFollowsResizes)
{
    // Rendered offscreen into a PNG file, then read back from it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("skin.png"));
    // PNG is lossless, so exact colours can be compared after the round trip.
    ASSERT_TRUE(form->grab().save(file, "PNG"));
    QImage shot(file);
    ASSERT_EQ(shot.size(), QSize(300, 168));

    const QRgb frame = TColorToQColor(5615907).rgb(), body = TColorToQColor(15921906).rgb();
    EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, frame & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(1, 120) & 0xFFFFFF, frame & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(150, 167) & 0xFFFFFF, frame & 0xFFFFFF);
    // The body leaves 30 rows above it and 2 pixels on the other sides: 300 - 2 - 2 = 296 and 168
    // - 30 - 2 = 136.
    EXPECT_EQ(boxOf(shot, body, shot.rect()), QRect(2, 30, 296, 136));
    EXPECT_EQ(boxOf(shot, qRgb(0, 255, 0), shot.rect()), QRect(9, 7, 16, 16)); // the fixture's icon
    const QRect captionArea(26, 0, 240, 30); // left of the window buttons
    const QRect white = boxOf(shot, qRgb(255, 255, 255), captionArea);
    const QRect shadow = boxOf(shot, qRgb(255, 204, 3), captionArea);
    ASSERT_FALSE(white.isEmpty());
    ASSERT_FALSE(shadow.isEmpty());
    // Ranges instead of exact positions, because where a glyph's first pixel falls depends on the
    // font.
    EXPECT_LE(white.left(), 30);
    EXPECT_GE(white.left(), 27);
    EXPECT_GE(shadow.left(), 28);
    EXPECT_GE(shadow.top(), 9);

    // The buttons keep their distances from the right edge; the skin follows the size and title.
    EXPECT_EQ(form->BtnClose->x(), 300 - 21);
    EXPECT_EQ(form->BtnMini->x(), 300 - 47);
    EXPECT_EQ(form->BtnResize->x(), 300 - 34);
    EXPECT_EQ(form->BtnClose->toolTip(), QStringLiteral("닫기"));
    form->resize(400, 200);
    EXPECT_EQ(form->BtnClose->x(), 400 - 21);
    EXPECT_EQ(form->ImgBack->size(), QSize(400, 200));
    const QImage bigger = form->grab().toImage();
    // The margins stay as they were: 400 - 4 = 396 and 200 - 32 = 168.
    EXPECT_EQ(boxOf(bigger, body, bigger.rect()), QRect(2, 30, 396, 168));
    form->setWindowTitle(QString());
    EXPECT_TRUE(boxOf(form->grab().toImage(), qRgb(255, 255, 255), captionArea).isEmpty());
}

TEST_F(SkinForm, PressOnTheBackgroundMovesEscAndCloseButtonClose)
{
    auto *edit = new QLineEdit(form.get());
    edit->setGeometry(50, 60, 100, 22);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    edit->show();
    QTest::mousePress(form.get(), Qt::LeftButton, {}, QPoint(150, 15));
    QTest::mouseRelease(form.get(), Qt::LeftButton, {}, QPoint(150, 15));
    // The press inside the edit must leave the count at 1: only the one at (150, 15), above the
    // body, is a background press.
    QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(form->backPresses, 1);

    // Esc in a child closes the window as "cancel".
    edit->setFocus();
    // QLineEdit does not use Esc, so Qt passes the key up to the form.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);

    form->EscCloses = false;
    // Closing only hid the form, so the same object can be shown again.
    form->show();
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());

    QTest::mouseClick(form->BtnClose, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(form->isVisible());
}

TEST(SkinFormMaximise, TheResizeButtonOffersTheOtherWayWithItsPictureAndHint)
{
    ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
    TSkinForm form;
    form.resize(300, 168);
    form.AddSkinButtons(TSkinForm::MaximizeButton);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QImage maximise, normal;
    ASSERT_TRUE(LoadResourceImage(resources::Kind::PNG, "IMAGE_MAXMIZE", maximise));
    ASSERT_TRUE(LoadResourceImage(resources::Kind::PNG, "IMAGE_NORMAL", normal));
    // If both pictures were equal, the comparisons below would pass whichever one the button
    // showed.
    ASSERT_NE(maximise, normal);

    form.ToggleMaximised();
    EXPECT_TRUE(form.isMaximized());
    EXPECT_EQ(form.BtnResize->AFlatBitmap(), normal);
    EXPECT_EQ(form.BtnResize->toolTip(), QStringLiteral("원래 화면크기로"));
    form.ToggleMaximised();
    EXPECT_FALSE(form.isMaximized());
    EXPECT_EQ(form.BtnResize->AFlatBitmap(), maximise);
    EXPECT_EQ(form.BtnResize->toolTip(), QStringLiteral("최대화"));
    resources::closeBundle();
}
