/*
 * Drives the single progress window through its free functions: ShowProgress makes it or updates
 * the existing one, ProgressWindow gives the current one or null, and HideProgress frees it.
 * Because the tests share that window, those using it run in a fixture that frees it after each of
 * them. Text and bar are read back from the window's own widgets, and mouse events go to ImgBack,
 * where a click hides the window and a drag moves it.
 */
#include "core/progress.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

namespace {

class Progress : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early; a window left over would be updated by the next
    // test's ShowProgress instead of made anew.
    void TearDown() override { HideProgress(); }
};

// Needs an existing window, as does barValue: the pointer is not checked for null.
QString labelText() { return ProgressWindow()->LblText->text(); }
int barValue() { return ProgressWindow()->ProgressBar->value(); }

// The global point is worked out from where the target stands at the moment of the call, so one
// local point gives another global point once the window has moved.
void sendMouse(QWidget *target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    const QPointF global = target->mapToGlobal(QPointF(local));
    QMouseEvent e(type, QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

} // namespace

// Halves go to the even neighbour: 12.5 gives 12, but 37.5 gives 38. Positions outside the range
// are held to its ends, so 9 of 5 gives 100 and -1 gives 0.
TEST(ProgressPercent, RoundsHalfToEvenWithinTheRange)
{
    const struct {
        int position, total, percent;
    } cases[] = {
        {1, 8, 12},  // 12.5
        {3, 8, 38},  // 37.5
        {5, 8, 62},  // 62.5
        {7, 8, 88},  // 87.5
        {1, 3, 33},  {2, 3, 67}, {1, 200, 0}, // 0.5
        {3, 200, 2}, // 1.5
        {0, 5, 0},   {5, 5, 100}, {9, 5, 100}, {-1, 5, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProgressPercent(c.position, c.total), c.percent) << c.position << "/" << c.total;
}

TEST_F(Progress, OneWindowShowsTheCountedTextAndTheBar)
{
    // Destroyed before TearDown runs, taking its child window along, so HideProgress then finds
    // nothing to free.
    QWidget owner;
    owner.resize(400, 300);
    owner.show();

    ShowProgress(&owner, "최신글을 읽습니다...", 1, 8);
    TFrmProgress *window = ProgressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), &owner);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(labelText(), "최신글을 읽습니다...(1/8)");
    EXPECT_EQ(barValue(), 12);

    ShowProgress(&owner, "최신글을 읽습니다...", 3, 8);
    EXPECT_EQ(ProgressWindow(), window); // the same window, updated
    EXPECT_EQ(labelText(), "최신글을 읽습니다...(3/8)");
    EXPECT_EQ(barValue(), 38);

    // No total: the bare text, the bar stays where it was.
    ShowProgress(&owner, "문자를 발송합니다...", 0, 0);
    EXPECT_EQ(labelText(), "문자를 발송합니다...");
    EXPECT_EQ(barValue(), 38);
    // A negative total counts as none, so position 5 shows in neither text nor bar.
    ShowProgress(&owner, "<b>접속중</b>", 5, -1);
    EXPECT_EQ(labelText(), "<b>접속중</b>");
    EXPECT_EQ(window->LblText->textFormat(), Qt::PlainText);
    EXPECT_EQ(barValue(), 38);
}

TEST_F(Progress, TheLabelIsCentredAndTheWindowTakesThePicturesSize)
{
    ShowProgress(nullptr, "게시판 리스트를 읽습니다...", 2, 3);
    TFrmProgress *window = ProgressWindow();
    ASSERT_NE(window, nullptr);
    // The test bundle is not the program's: no picture, the design size.
    EXPECT_EQ(window->size(), QSize(227, 87));
    QLabel *label = window->findChild<QLabel *>("LblText");
    ASSERT_EQ(label, window->LblText);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->x(), (227 - label->width()) / 2);
    auto *bar = window->findChild<QProgressBar *>("ProgressBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->size(), QSize(200, 16));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 67);

    QPixmap picture(300, 120);
    picture.fill(Qt::yellow);
    TFrmProgress pictured(nullptr, picture);
    EXPECT_EQ(pictured.size(), QSize(300, 120));
    ASSERT_NE(pictured.findChild<QLabel *>("ImgBack"), nullptr);
    EXPECT_EQ(pictured.ImgBack->size(), QSize(300, 120));
    // (300 - 200) / 2 = 50 centres a bar 200 wide.
    EXPECT_EQ(pictured.ProgressBar->x(), 50);
}

TEST_F(Progress, AClickHidesTheWindowUntilHideProgressFreesIt)
{
    HideProgress(); // nothing there: nothing happens
    EXPECT_EQ(ProgressWindow(), nullptr);

    ShowProgress(nullptr, "구글일정을 읽습니다...", 1, 4);
    // QPointer turns null when its object is destroyed, so the isNull check below proves that
    // HideProgress frees the window before it returns.
    QPointer<TFrmProgress> window = ProgressWindow();
    ASSERT_TRUE(window);
    QTest::mouseClick(window->ImgBack, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(window->isVisible());

    // Later calls update the hidden window, they do not show it again.
    ShowProgress(nullptr, "구글일정을 읽습니다...", 2, 4);
    EXPECT_EQ(ProgressWindow(), window.data());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(labelText(), "구글일정을 읽습니다...(2/4)");
    EXPECT_EQ(barValue(), 50);

    HideProgress();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(ProgressWindow(), nullptr);
    HideProgress();

    // A new call after that makes a new, visible window.
    ShowProgress(nullptr, "다시", 0, 0);
    ASSERT_NE(ProgressWindow(), nullptr);
    EXPECT_TRUE(ProgressWindow()->isVisible());
    EXPECT_EQ(barValue(), 0);
}

TEST_F(Progress, DraggingMovesTheWindowAndDoesNotHideIt)
{
    ShowProgress(nullptr, "이동", 0, 0);
    TFrmProgress *window = ProgressWindow();
    ASSERT_NE(window, nullptr);
    window->move(100, 100);
    const QPoint start = window->pos();

    sendMouse(window->ImgBack, QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton);
    sendMouse(window->ImgBack, QEvent::MouseMove, QPoint(60, 50), Qt::LeftButton);
    // The window has already moved, so the same local point now lies another (40, 30) further on
    // the screen. The release must not add that to the position.
    sendMouse(window->ImgBack, QEvent::MouseButtonRelease, QPoint(60, 50), Qt::NoButton);
    EXPECT_TRUE(window->isVisible());
    // Offscreen there is no system move: the window follows the mouse itself.
    EXPECT_EQ(window->pos(), start + QPoint(40, 30));
}

TEST_F(Progress, AnOwnerThatGoesTakesTheWindowWithIt)
{
    auto *owner = new QWidget;
    ShowProgress(owner, "소유자", 1, 2);
    ASSERT_NE(ProgressWindow(), nullptr);
    // Deleting the parent deletes the window outside HideProgress. ProgressWindow must then give
    // null, or the HideProgress below would free the window twice.
    delete owner;
    EXPECT_EQ(ProgressWindow(), nullptr);
    HideProgress();
}
