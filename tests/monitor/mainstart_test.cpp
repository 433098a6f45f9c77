// The main window's start when the machine or the home folder is not as expected: files that
// cannot be read, no sound output. The window still comes up, and the user is told.

#include "monitor/main.h"

#include "controls/SizeManager.h"
#include "core/appstate.h"
#include "fakes/find_child.h"
#include "fakes/recording_media_player.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "platform/dialogs.h"
#include "platform/resources.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QStatusBar>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives each test its own temporary home and a fresh state_. The window is not built in SetUp but
// by makeWindow(), so a test can first put files or folders into the home that the start will run
// into.
class MainWindowStart : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.ok()); }
    // Shown boxes and queued answers are kept statically, so without this reset one test's boxes
    // would be counted in the next.
    void TearDown() override { MessageBox::reset(); }

    // Builds a window over state_ with a recording player in place of real sound. EndProgram
    // becomes a no-op so that nothing the window does can end the test process, and runPending()
    // lets work queued by the constructor finish before the caller checks anything.
    std::unique_ptr<TFrmMain> makeWindow()
    {
        auto player = std::make_unique<fakes::RecordingMediaPlayer>();
        auto window = std::make_unique<TFrmMain>(state_, std::move(player));
        window->Hooks.EndProgram = [] {};
        fakes::runPending();
        return window;
    }

    TempHome home_;
    TAppState state_;
};

// One file fails and one succeeds in the same start, which shows that the failure of the first
// neither stops the second from being read nor gets it named in the warning.
TEST_F(MainWindowStart, AWordFileThatCannotBeReadIsAnEmptyListAndIsNamed)
{
    // include.dat is a folder: it exists and cannot be read. writer.dat is fine.
    ASSERT_TRUE(QDir(home_.path()).mkpath("include.dat"));
    QFile writer(QDir(home_.path()).filePath("writer.dat"));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("kim\r\nlee\r\n");
    // Closed before the window is built, so the buffered lines are on disk when the start reads
    // them. The two CRLF lines then appear as "kim, lee".
    writer.close();
    // The answer has to be queued before makeWindow(), because the warning comes up while the
    // window starts.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);

    const auto window = makeWindow();
    EXPECT_TRUE(fakes::child<QLineEdit>(*window, "EdInclude")->text().isEmpty());
    EXPECT_EQ(fakes::child<QLineEdit>(*window, "EdWriter")->text(), "kim, lee");
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_NE(MessageBox::shown()[0].text.find("include.dat"), std::string::npos);
    EXPECT_EQ(MessageBox::shown()[0].text.find("writer.dat"), std::string::npos);
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Warning);
}

// The start itself shows no box here: the single box counted below comes from
// LoadBoardSelection(), which is why the answer is queued only after makeWindow(). A selection
// that cannot be read ends up as an empty list and an empty field.
TEST_F(MainWindowStart, AnUnreadableBoardSelectionWatchesNothingAndIsTold)
{
    ASSERT_TRUE(QDir(home_.path()).mkpath(BoardSelectionFile));
    const auto window = makeWindow();
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    window->LoadBoardSelection(); // as stage 2 does
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_NE(MessageBox::shown()[0].text.find(BoardSelectionFile), std::string::npos);
    EXPECT_TRUE(fakes::child<QLineEdit>(*window, "EdBoard")->text().isEmpty());
    EXPECT_TRUE(state_.Data.Daum.SelectionList.empty());
}

TEST_F(MainWindowStart, ASoundThatCannotBePlayedIsSaidOnceInTheStatusLineAndNothingStops)
{
    const auto window = makeWindow();
    // The cast is valid because makeWindow() passed in exactly this player type. The window keeps
    // ownership, so the reference must not be used after the window is gone.
    auto &player = static_cast<fakes::RecordingMediaPlayer &>(window->Player());
    EXPECT_TRUE(fakes::child<QStatusBar>(*window, "StatusBar")->currentMessage().isEmpty());
    player.Fail(QStringLiteral("no audio output"));
    EXPECT_EQ(fakes::child<QStatusBar>(*window, "StatusBar")->currentMessage().toStdString(), NoSoundOutputText);
    EXPECT_TRUE(MessageBox::shown().empty()) << "no box: the user may be away, and alerts still come";
    // The message is wiped by hand so that a second failure would be visible if it were written
    // again. An empty line after the next Fail() therefore proves that it is told once per window.
    fakes::child<QStatusBar>(*window, "StatusBar")->clearMessage();
    player.Fail(QStringLiteral("no audio output"));
    EXPECT_TRUE(fakes::child<QStatusBar>(*window, "StatusBar")->currentMessage().isEmpty()) << "told once";
}

// A main window that counts the notifications it would put up.
class CountingWindow : public TFrmMain {
public:
    using TFrmMain::TFrmMain;
    // Keeps only the text; the title and the last argument are dropped, since the tests compare
    // texts alone.
    void ShowTrayBalloon(const QString &, const QString &text, int) override { balloons.push_back(text.toStdString()); }
    std::vector<std::string> balloons;
};

TEST_F(MainWindowStart, ReadingStepsShowInTheTooltipAndTheStatusLineNotAsNotifications)
{
    // Built directly because makeWindow() returns a plain TFrmMain, whose balloons could not be
    // counted.
    CountingWindow window(state_, std::make_unique<fakes::RecordingMediaPlayer>());
    window.Hooks.EndProgram = [] {};
    window.balloons.clear(); // the greeting of the start
    const std::string step = NumberedStatus(RecentStatusText, 2, 5);
    window.ShowBusy(RecentStatusText);
    window.SetTrayActivity(true, step);
    EXPECT_TRUE(window.balloons.empty());
    EXPECT_EQ(fakes::child<QStatusBar>(window, "StatusBar")->currentMessage().toStdString(), step);
    EXPECT_TRUE(fakes::child<QSystemTrayIcon>(window, "TrayIcon")->toolTip().contains(QString::fromStdString(step)));
    EXPECT_TRUE(window.TrayCycling()) << "the tray still shows that something is read";

    // Ending the activity with an empty text must clear both places, or the last step would stay
    // on display after the reading is over.
    window.SetTrayActivity(false, {});
    EXPECT_TRUE(fakes::child<QStatusBar>(window, "StatusBar")->currentMessage().isEmpty());
    EXPECT_FALSE(fakes::child<QSystemTrayIcon>(window, "TrayIcon")->toolTip().contains(QString::fromStdString(step)));

    // An alert is what the user must see: it still comes as a notification.
    window.Output().StartAlertSound("새 글 알림", "IMAGE_ALERT");
    // Comparing the whole vector also shows that no balloon came from the steps before: the alert
    // is the single entry.
    EXPECT_EQ(window.balloons, std::vector<std::string>{"새 글 알림"});
}

TEST_F(MainWindowStart, StageZeroPutsBothSoundsInPlaceFromTheBundle)
{
    // The bundle must be open before FetchAlertSound(), which has no maker host here and so takes
    // the sounds from it.
    ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
    const auto window = makeWindow();
    window->FetchAlertSound(); // as stage 0 does, with no maker host set
    // The size limit rules out an empty or cut-off file, which a mere existence check would
    // accept.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(window->AlertSoundPath)).size() > 4096);
    QFile wakeUp(QString::fromUtf8(WakeUpSoundFile));
    ASSERT_TRUE(wakeUp.open(QIODevice::ReadOnly)) << "the reminders' sound must be there to be played";
    EXPECT_GT(wakeUp.size(), 4096);
    EXPECT_EQ(window->Output().WakeUpSoundPath, WakeUpSoundFile);
    resources::closeBundle();
}

TEST_F(MainWindowStart, ClosingWithoutATrayMinimisesSoTheWindowStaysReachable)
{
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        const auto window = makeWindow();
        // Set after construction but before close(), because the answer decides what closing does:
        // with a tray the window is hidden, without one it is minimised. A minimised window still
        // counts as visible in Qt, hence the same !tray in both checks.
        window->TrayAvailable = [tray] { return tray; };
        window->show();
        window->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(window->isVisible(), !tray);
        EXPECT_EQ(window->isMinimized(), !tray);
    }
}

TEST_F(MainWindowStart, ItsBottomRightCornerResizesItAndItStaysAtLeastItsDesignSize)
{
    const auto window = makeWindow();
    window->setGeometry(40, 30, TFrmMain::DesignWidth, TFrmMain::DesignHeight);
    window->show();
    // The corner positions below are global, so the window must be on screen before they are
    // computed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    SizingGrip *grip = window->findChild<SizingGrip *>();
    ASSERT_NE(grip, nullptr);
    grip->PlacesItself = true;
    // Builds the events as Qt would deliver them: a move names no button of its own but lists the
    // held ones, and a release lists none as still held. They go to the window, not to the grip.
    const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(window->mapFromGlobal(global)), QPointF(global),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
    };
    const QPoint corner = window->mapToGlobal(QPoint(window->width() - 2, window->height() - 2));
    send(QEvent::MouseButtonPress, corner, Qt::LeftButton);
    send(QEvent::MouseMove, corner + QPoint(60, 40), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, corner + QPoint(60, 40), Qt::NoButton);
    // The corner follows the pointer (pressed two pixels inside it).
    EXPECT_EQ(window->size(), QSize(TFrmMain::DesignWidth + 58, TFrmMain::DesignHeight + 38));

    // Measured again because the first drag moved the corner. Going back 300 pixels from 58 and 38
    // above the design size would end far below it, so the size stops at DesignWidth by
    // DesignHeight.
    const QPoint grown = window->mapToGlobal(QPoint(window->width() - 2, window->height() - 2));
    send(QEvent::MouseButtonPress, grown, Qt::LeftButton);
    send(QEvent::MouseMove, grown - QPoint(300, 300), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grown - QPoint(300, 300), Qt::NoButton);
    EXPECT_EQ(window->size(), QSize(TFrmMain::DesignWidth, TFrmMain::DesignHeight));
}

} // namespace

