#include "monitor/main.h"

#include "core/appstate.h"
#include "core/countthread.h"
#include "core/data.h"
#include "core/messageids.h"
#include "core/records.h"
#include "fakes/temp_home.h"
#include "platform/messages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

// Lets the event loop run until the condition holds or the time is up.
#define WAIT_UNTIL(expr, timeout)                                                                                      \
    do {                                                                                                               \
        QElapsedTimer waitTimer;                                                                                       \
        waitTimer.start();                                                                                             \
        while (!(expr) && waitTimer.elapsed() < (timeout))                                                             \
            QTest::qWait(10);                                                                                          \
    } while (false)

namespace {

// The Daum side of the client as the main window sees it: fills the lists and posts the
// completion messages to the main window, found by class and caption.
struct FakeDaum : DaumClientOps {
    std::vector<std::string> favorites{"c1", "c2"};
    std::set<int> silentRecent; // cafe indexes whose recent read never completes
    std::vector<std::string> calls;

    void post(unsigned msg) { messages::PostMessage(messages::FindWindow(MainWindowClass, ProgramTitle), msg); }
    void ReadFavoriteCafes() override
    {
        calls.push_back("favorites");
        for (const auto &code : favorites) {
            if (LookupCafe(code))
                continue;
            auto cafe = std::make_unique<TCafeRec>();
            cafe->CafeCode = code;
            cafe->Name = code;
            cafe->Favorite = true;
            CafeList.push_back(std::move(cafe));
        }
        ++StartupStage;
        post(WM_NEXT_STAGE);
    }
    void ReadBoards(int cafeIndex) override
    {
        calls.push_back("boards " + std::to_string(cafeIndex));
        MemoBoardList.push_back(CafeList[cafeIndex]->CafeCode.str() + "=메모(" + CafeList[cafeIndex]->Name.str() + ")");
        post(WM_BOARDS_READ);
    }
    void ReadAlimis() override
    {
        calls.push_back("alimis");
        post(WM_ALIMIS_READ);
    }
    void ReadRecentArticles(int cafeIndex) override
    {
        calls.push_back("recent " + std::to_string(cafeIndex));
        if (!silentRecent.contains(cafeIndex))
            post(WM_RECENT_ARTICLES_READ);
    }
    void ReadBoardArticles(int, int) override {}
    void SwitchDaumAccount(int accountIndex) override
    {
        calls.push_back("switch " + std::to_string(accountIndex));
        post(WM_NEXT_STAGE);
    }
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        oldHome_ = qgetenv("MIRELLON_HOME");
        qputenv("MIRELLON_HOME", home_.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        StartupStage = 0;
        ExitFlag = false;
        FreeListItems(CafeList);
        FreeListItems(BoardList);
        FreeListItems(ArticleList);
        MemoBoardList.clear();
        DaumAccountList = {"alpha=pw1", "beta=pw2"};
        SelectDaumAccount(0);
        window_ = std::make_unique<TFrmMain>();
        window_->SetDaumClient(&daum_);
    }
    void TearDown() override
    {
        window_.reset();
        ExitFlag = false;
        StartupStage = 0;
        FreeListItems(CafeList);
        FreeListItems(BoardList);
        FreeListItems(ArticleList);
        MemoBoardList.clear();
        DaumAccountList.clear();
        DaumId.clear();
        QStandardPaths::setTestModeEnabled(false);
        if (oldHome_.isEmpty())
            qunsetenv("MIRELLON_HOME");
        else
            qputenv("MIRELLON_HOME", oldHome_);
    }

    bool reachesIdle(int ms = 5000)
    {
        WAIT_UNTIL(StartupStage == 6 && !window_->Sequencer().Busy(), ms);
        return StartupStage == 6 && !window_->Sequencer().Busy();
    }

    TempHome home_;
    QByteArray oldHome_;
    FakeDaum daum_;
    std::unique_ptr<TFrmMain> window_;
};

} // namespace

TEST_F(MainWindow, RegistersItselfAndTakesItsMessages)
{
    TFrmMain &w = *window_;
    ASSERT_EQ(messages::FindWindow(MainWindowClass, ProgramTitle), w.Handle());
    EXPECT_EQ(w.objectName(), "TFrmMain");
    EXPECT_EQ(w.windowTitle(), "Mirellon");
    EXPECT_EQ(w.size(), QSize(TFrmMain::DesignWidth, TFrmMain::DesignHeight));
    EXPECT_EQ(TFrmMain::Instance(), &w);

    w.ChkSchedule->setChecked(true);
    w.BtnWrite->setEnabled(false);
    messages::PostMessage(w.Handle(), WM_SCHEDULE_CLOSED);
    messages::PostMessage(w.Handle(), WM_MEMO_WRITTEN);
    WAIT_UNTIL(!w.ChkSchedule->isChecked() && w.BtnWrite->isEnabledTo(w.PnlMain), 2000);
    EXPECT_FALSE(w.ChkSchedule->isChecked());
    EXPECT_TRUE(w.BtnWrite->isEnabledTo(w.PnlMain));

    // While the exit runs nothing is taken any more.
    ExitFlag = true;
    w.ChkSchedule->setChecked(true);
    w.BtnWrite->setEnabled(false);
    for (unsigned msg : {WM_SCHEDULE_CLOSED, WM_MEMO_WRITTEN, WM_SHOW_MAIN, WM_NEXT_STAGE})
        messages::PostMessage(w.Handle(), msg);
    QTest::qWait(50);
    EXPECT_TRUE(w.ChkSchedule->isChecked());
    EXPECT_FALSE(w.BtnWrite->isEnabledTo(w.PnlMain));
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(daum_.calls.empty());
}

TEST_F(MainWindow, TrayMenuItemsInOrder)
{
    struct Item {
        const char *name; // "" for a separator
        const char *text;
        bool enabled;
    };
    const std::vector<Item> expected = {
        {"MenuOpen", "Mirellon 열기(&O)", true}, {"", "", true},
        {"MenuCal", "캘린더(&C)", false},        {"MenuAddr", "주소록(&A)", false},
        {"MenuSMS", "문자(&S)", false},          {"", "", true},
        {"MenuEnv", "환경 설정(&E)", false},     {"MenuUrl", "Mirellon 홈페이지(&H)", true},
        {"", "", true},                          {"MenuExit", "종료(&X)", true},
    };
    const QList<QAction *> actions = window_->PopupMenu->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QAction *a = actions[static_cast<qsizetype>(i)];
        const bool separator = *expected[i].name == '\0';
        EXPECT_EQ(a->isSeparator(), separator) << i;
        if (separator)
            continue;
        EXPECT_EQ(a->objectName().toStdString(), expected[i].name);
        EXPECT_EQ(a->text().toStdString(), expected[i].text);
        EXPECT_EQ(a->isEnabled(), expected[i].enabled) << expected[i].name;
    }
    EXPECT_EQ(window_->PopupMenu->defaultAction(), window_->MenuOpen);
    EXPECT_EQ(window_->TrayIcon->contextMenu(), window_->PopupMenu);
    EXPECT_EQ(window_->TrayIcon->toolTip().left(9), "Mirellon ");
    // The main controls come on with the end of the first reading step.
    window_->SetTrayActivity(false, {});
    EXPECT_TRUE(window_->MenuCal->isEnabled());
    EXPECT_TRUE(window_->MenuEnv->isEnabled());
}

TEST_F(MainWindow, ClosingHidesToTheTrayAndASecondCopyBringsItBack)
{
    TFrmMain &w = *window_;
    QWidget schedule;
    w.ScheduleWindow = &schedule;
    w.show();
    schedule.show();
    EXPECT_FALSE(w.close()); // refused
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(schedule.isVisible());

    for (const bool scheduleChecked : {false, true}) {
        w.hide();
        w.ChkSchedule->blockSignals(true);
        w.ChkSchedule->setChecked(scheduleChecked);
        w.ChkSchedule->blockSignals(false);
        // What a second copy of the program posts.
        messages::PostMessage(messages::FindWindow(MainWindowClass, ProgramTitle), WM_SHOW_MAIN);
        WAIT_UNTIL(w.isVisible(), 2000);
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(schedule.isVisible(), scheduleChecked);
    }
    // The tray's open item does the same.
    w.hide();
    w.MenuOpen->trigger();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindow, StartsUpAndPollsThroughTheClient)
{
    TFrmMain &w = *window_;
    EXPECT_FALSE(w.TmrApp->isActive());
    EXPECT_FALSE(w.TmrRead->isActive());
    EXPECT_FALSE(w.CbIdList->isEnabled()); // main controls off until the first reading step ends
    messages::PostMessage(w.Handle(), WM_NEXT_STAGE);
    ASSERT_TRUE(reachesIdle()) << "stage " << StartupStage;
    EXPECT_EQ(daum_.calls, (std::vector<std::string>{"favorites", "boards 0", "boards 1", "alimis", "recent 0",
                                                     "recent 1"}));
    EXPECT_TRUE(w.TmrRead->isActive());
    EXPECT_EQ(w.TmrRead->interval(), Settings.Interval * 60000);
    EXPECT_TRUE(w.TmrApp->isActive());
    EXPECT_FALSE(w.PnlOpen->isHidden());
    EXPECT_EQ(w.CbIdList->count(), 2);
    EXPECT_EQ(w.CbIdList->currentText(), "alpha");
    EXPECT_TRUE(w.CbIdList->isEnabled());
    EXPECT_EQ(w.CbCafe->count(), 2);
    EXPECT_EQ(w.CbCafe->itemText(0), "메모(c1)");
    EXPECT_EQ(w.EdBoard->text(), "전체");
    EXPECT_FALSE(w.AlertSoundPath.empty());

    w.Ticker().Tick();
    EXPECT_TRUE(w.StatusClock->text().contains("월 ")) << w.StatusClock->text().toStdString();
    EXPECT_TRUE(w.TmrApp->isActive());

    // A poll: the other account is signed in, its cafe never answers, the watchdog gives it up and
    // the poll ends with the timer armed again.
    daum_.calls.clear();
    daum_.silentRecent = {1};
    w.Sequencer().TmrReadTimer();
    EXPECT_FALSE(w.TmrRead->isActive());
    EXPECT_FALSE(w.TmrApp->isActive());
    EXPECT_FALSE(w.CbIdList->isEnabled());
    WAIT_UNTIL(daum_.calls.size() == 7 && w.TmrWatch->isActive(), 5000);
    EXPECT_EQ(daum_.calls, (std::vector<std::string>{"switch 1", "favorites", "boards 0", "boards 1", "alimis",
                                                     "recent 0", "recent 1"}));
    ASSERT_TRUE(w.TmrWatch->isActive());
    w.TmrWatch->start(1); // its time has come
    ASSERT_TRUE(reachesIdle());
    EXPECT_EQ(DaumId, "beta");
    EXPECT_TRUE(w.TmrRead->isActive());
    EXPECT_TRUE(w.TmrApp->isActive());
    EXPECT_EQ(w.Sequencer().ReadCafes(), std::set<std::string>{"c1"});
}

TEST_F(MainWindow, ExitSavesOnceAndStopsEverything)
{
    TFrmMain &w = *window_;
    int saves = 0;
    w.Hooks.SaveAtExit = [&] { ++saves; };
    w.TmrApp->start();
    w.TmrRead->start();
    w.MenuExit->trigger();
    EXPECT_TRUE(ExitFlag);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(w.TmrApp->isActive());
    EXPECT_FALSE(w.TmrRead->isActive());
    EXPECT_FALSE(w.TrayIcon->isVisible());
    // Nothing switches a timer on again, and a second exit (the end of the session) saves nothing more.
    w.Ticker().Tick();
    w.SetEnabled(MonitorTimer::Read, true);
    EXPECT_FALSE(w.TmrApp->isActive());
    EXPECT_FALSE(w.TmrRead->isActive());
    w.ExitProgram();
    EXPECT_EQ(saves, 1);
}
