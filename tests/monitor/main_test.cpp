/*
 * Runs the real main window against fakes: a Daum client that answers at once, a media player that
 * records its calls and a temporary home for the files. Window messages drive the start-up; each
 * reading fills the shared TAppState and posts its completion, which moves the sequencer on until
 * stage 6. There EvaluateAlerts turns matching articles and notifications into popups, sound, tray
 * animation and SMS events, and closing the last popup ends the activity. The exit saves and then
 * calls the EndProgram hook, which here counts instead of ending the process. A second fixture
 * adds a fake sign-in and calendar for the SMS events.
 */
#include "monitor/main.h"

#include "core/appstate.h"
#include "core/countthread.h"
#include "core/data.h"
#include "core/messageids.h"
#include "core/records.h"
#include "fakes/fake_google_calendar.h"
#include "fakes/fake_oauth.h"
#include "fakes/find_child.h"
#include "fakes/recording_media_player.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "monitor/hi.h"
#include "monitor/newpop.h"
#include "online/gcalops.h"
#include "online/navigate.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/messages.h"
#include "platform/resources.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The Daum side of the client as the main window sees it: fills the lists and posts the
// completion messages to the main window, found by class and caption.
struct FakeDaum : DaumClientOps {
    // Set by the fixture before the first message is posted; the reads use it without a null
    // check.
    TAppState *state = nullptr;
    std::vector<std::string> favorites{"c1", "c2"};
    std::set<int> silentRecent; // cafe indexes whose recent read never completes
    std::vector<std::string> calls;

    // The message is posted, not sent, so the sequencer gets its answer from the event loop after
    // the read has returned, as it would from a real reading.
    void post(unsigned msg) { messages::PostMessage(messages::FindWindow(MainWindowClass, ProgramTitle), msg); }
    void ReadFavoriteCafes() override
    {
        calls.push_back("favorites");
        for (const auto &code : favorites) {
            // A cafe already in the list is skipped. The poll after an account switch reads the
            // favorites again and must not double them.
            if (LookupCafe(state->Data.Daum, code))
                continue;
            auto cafe = std::make_unique<TCafeRec>();
            cafe->CafeCode = code;
            cafe->Name = code;
            cafe->Favorite = true;
            state->Data.Daum.CafeList.push_back(std::move(cafe));
        }
        post(WM_NEXT_STAGE);
    }
    void ReadBoards(int cafeIndex) override
    {
        calls.push_back("boards " + std::to_string(cafeIndex));
        // Adds a line of the form code=text, for "c1" the text "메모(c1)". The part after the equals
        // sign is what the cafe box shows later. The index must lie within CafeList.
        state->Data.Daum.MemoBoardList.push_back(state->Data.Daum.CafeList[cafeIndex]->CafeCode.str() + "=메모(" + state->Data.Daum.CafeList[cafeIndex]->Name.str() + ")");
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
        // The call is recorded in either case. Without the message the sequencer goes on waiting
        // until its watchdog gives the cafe up.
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
        // Sends the standard paths to test locations, away from the user's own files, before the
        // window can ask for one.
        QStandardPaths::setTestModeEnabled(true);
        daum_.state = &state;
        // Two accounts, so a poll has another one to switch to. The part before the equals sign is
        // the name shown in the account box and in the popup titles.
        state.Data.DaumAccountList = {"alpha=pw1", "beta=pw2"};
        state.Data.SelectDaumAccount(0);
        auto player = std::make_unique<fakes::RecordingMediaPlayer>();
        // Taken before the player moves into the window, which owns it from then on. The pointer
        // is good until window_ is reset.
        player_ = player.get();
        window_ = std::make_unique<TFrmMain>(state, std::move(player));
        window_->SetDaumClient(&daum_);
        window_->Hooks.EndProgram = [this] { ++ended_; };
        // Without a slide the popups open and close at once, and the tests can look at them right
        // after the call.
        window_->Output().SlideMs = 0;
    }
    void TearDown() override
    {
        // The window goes while the test paths are still in force, so whatever it does on its way
        // out stays inside them.
        window_.reset();
        QStandardPaths::setTestModeEnabled(false);
    }

    ::testing::AssertionResult reachesIdle(int ms = fakes::WaitMs)
    {
        // Both conditions are needed: the stage number tells how far the start-up has come, Busy
        // whether a reading is still under way.
        return fakes::waitUntil([this] { return StageNumber(state.Monitor.Stage) == 6 && !window_->Sequencer().Busy(); },
                                "stage 6 with nothing running", ms);
    }

    // One watched cafe "c1" with a recent article of board "b1", and the word that matches it.
    void haveMatchingArticle(int articleId = 7, const char *title = "고양이 사진")
    {
        // A second call finds the cafe and adds just another article, so a test can raise a
        // further alert in the same cafe.
        if (!LookupCafe(state.Data.Daum, "c1")) {
            auto cafe = std::make_unique<TCafeRec>();
            cafe->CafeCode = "c1";
            cafe->Name = "고양이카페";
            state.Data.Daum.CafeList.push_back(std::move(cafe));
        }
        auto article = std::make_unique<TArticleRec>();
        article->CafeCode = "c1";
        article->BoardId = "b1";
        article->ArticleId = articleId;
        article->Title = title;
        state.Data.Daum.ArticleList.push_back(std::move(article));
        fakes::child<QLineEdit>(*window_, "EdInclude")->setText("고양이");
    }
    // Fills the other source of alerts. It gets a popup of its own, apart from the one for
    // matching articles.
    void haveNotification()
    {
        auto alimi = std::make_unique<TAlimiRec>();
        alimi->IsBoardAlert = true;
        alimi->CafeCode = "c1";
        alimi->BoardId = "b1";
        alimi->ArticleId = 3;
        alimi->Text = "공지 새 댓글";
        alimi->TypeLabel = "댓글";
        state.Data.Daum.AlimiList.push_back(std::move(alimi));
    }
    void switches(bool popup, bool sound, bool sms)
    {
        fakes::child<QCheckBox>(*window_, "ChkPopup")->setChecked(popup);
        fakes::child<QCheckBox>(*window_, "ChkSound")->setChecked(sound);
        fakes::child<QCheckBox>(*window_, "ChkSMS")->setChecked(sms);
    }

    TempHome home_;
    TAppState state;
    // Declared before window_, as the state is: the window keeps a pointer to this client, and
    // members are destroyed in reverse order.
    FakeDaum daum_;
    fakes::RecordingMediaPlayer *player_ = nullptr; // the window's
    std::unique_ptr<TFrmMain> window_;
    int ended_ = 0; // the end of the program, asked for by the exit
};

} // namespace

TEST_F(MainWindow, RegistersItselfAndTakesItsMessages)
{
    TFrmMain &w = *window_;
    // The class and caption under which the fake client and a second copy of the program find the
    // window.
    ASSERT_EQ(messages::FindWindow(MainWindowClass, ProgramTitle), w.Handle());
    EXPECT_EQ(w.objectName(), "TFrmMain");
    EXPECT_EQ(w.windowTitle(), "Mirellon");
    EXPECT_EQ(w.size(), QSize(TFrmMain::DesignWidth, TFrmMain::DesignHeight));

    w.Hooks.WriteMemo = [](const std::string &, const std::string &) {}; // the memo can be written
    // The controls are first put into the opposite state of what the messages lead to, so the
    // change can come from nothing else.
    fakes::child<QPlainTextEdit>(w, "Mm1Line")->setPlainText("메모");
    fakes::child<QCheckBox>(w, "ChkSchedule")->setChecked(true);
    fakes::child<QPushButton>(w, "BtnWrite")->setEnabled(false);
    messages::PostMessage(w.Handle(), WM_SCHEDULE_CLOSED);
    messages::PostMessage(w.Handle(), WM_MEMO_WRITTEN);
    fakes::runPending();
    EXPECT_FALSE(fakes::child<QCheckBox>(w, "ChkSchedule")->isChecked());
    // PnlMain is still disabled at this point, which would make isEnabled false for the button in
    // any case. isEnabledTo leaves the panel out and shows the button's own state.
    EXPECT_TRUE(fakes::child<QPushButton>(w, "BtnWrite")->isEnabledTo(fakes::child<QFrame>(w, "PnlMain")));

    // While the exit runs nothing is taken any more.
    state.Monitor.ExitFlag = true;
    fakes::child<QCheckBox>(w, "ChkSchedule")->setChecked(true);
    fakes::child<QPushButton>(w, "BtnWrite")->setEnabled(false);
    // Each of the four would leave a trace if it were taken: the box unchecked, the button
    // enabled, the window shown or a call to the client.
    for (unsigned msg : {WM_SCHEDULE_CLOSED, WM_MEMO_WRITTEN, WM_SHOW_MAIN, WM_NEXT_STAGE})
        messages::PostMessage(w.Handle(), msg);
    fakes::runPending();
    EXPECT_TRUE(fakes::child<QCheckBox>(w, "ChkSchedule")->isChecked());
    EXPECT_FALSE(fakes::child<QPushButton>(w, "BtnWrite")->isEnabledTo(fakes::child<QFrame>(w, "PnlMain")));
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
    const QList<QAction *> actions = fakes::child<QMenu>(*window_, "PopupMenu")->actions();
    // Stops here on a different count, since the loop below indexes the actions by the expected
    // list.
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
    EXPECT_EQ(fakes::child<QMenu>(*window_, "PopupMenu")->defaultAction(), fakes::child<QAction>(*window_, "MenuOpen"));
    EXPECT_EQ(fakes::child<QSystemTrayIcon>(*window_, "TrayIcon")->contextMenu(), fakes::child<QMenu>(*window_, "PopupMenu"));
    // The first nine characters are the name and a blank; what follows is not compared.
    EXPECT_EQ(fakes::child<QSystemTrayIcon>(*window_, "TrayIcon")->toolTip().left(9), "Mirellon ");
    // The main controls come on with the end of the first reading step, but only those whose
    // window exists: the others stay off, and say why.
    window_->SetTrayActivity(false, {});
    // The end of an activity enables the panel as a whole, while the items inside still depend on
    // their hooks.
    EXPECT_TRUE(fakes::child<QFrame>(*window_, "PnlMain")->isEnabled());
    for (const char *name : {"MenuCal", "MenuAddr", "MenuSMS", "MenuEnv"})
        EXPECT_FALSE(fakes::child<QAction>(*window_, name)->isEnabled()) << name;
    for (const char *name : {"BtnCalendar", "BtnAddress", "BtnSMS", "BtnConfigure", "BtnId", "BtnWrite"}) {
        EXPECT_FALSE(fakes::child<QPushButton>(*window_, name)->isEnabled()) << name;
        EXPECT_FALSE(fakes::child<QPushButton>(*window_, name)->toolTip().isEmpty()) << name;
    }
    EXPECT_TRUE(fakes::child<QCheckBox>(*window_, "ChkLock")->isEnabled()) << "the lock is the window's own";

    int opened = 0;
    window_->Hooks.OpenCalendarView = [&] { return ++opened > 0; };
    // A wrong tab adds 100, so the total of 2 below proves one opening of the calendar and one of
    // the settings on tab 0.
    window_->Hooks.ShowSettings = [&](int tab) { opened += tab == 0 ? 1 : 100; };
    // Another start and end of an activity makes the window look at its hooks again. SMS has been
    // given none and stays off.
    window_->SetTrayActivity(true, "읽는 중");
    window_->SetTrayActivity(false, {});
    EXPECT_TRUE(fakes::child<QAction>(*window_, "MenuCal")->isEnabled());
    EXPECT_TRUE(fakes::child<QAction>(*window_, "MenuEnv")->isEnabled());
    EXPECT_FALSE(fakes::child<QAction>(*window_, "MenuSMS")->isEnabled());
    fakes::child<QAction>(*window_, "MenuCal")->trigger();
    fakes::child<QAction>(*window_, "MenuEnv")->trigger();
    EXPECT_EQ(opened, 2);
}

TEST_F(MainWindow, ClosingHidesToTheTrayAndASecondCopyBringsItBack)
{
    TFrmMain &w = *window_;
    // Replaced so that the result does not depend on whether the desktop running the tests has a
    // tray.
    w.TrayAvailable = [] { return true; }; // a desktop with a tray
    QWidget schedule;
    w.ScheduleWindow = &schedule;
    w.show();
    schedule.show();
    // close returns false because the window refuses the close event. It hides itself and the
    // schedule window instead, and the program goes on.
    EXPECT_FALSE(w.close()); // refused
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(schedule.isVisible());

    for (const bool scheduleChecked : {false, true}) {
        w.hide();
        // With its signals blocked the box changes without showing or hiding the schedule by
        // itself. What happens to the schedule then comes from the message alone.
        fakes::child<QCheckBox>(w, "ChkSchedule")->blockSignals(true);
        fakes::child<QCheckBox>(w, "ChkSchedule")->setChecked(scheduleChecked);
        fakes::child<QCheckBox>(w, "ChkSchedule")->blockSignals(false);
        // What a second copy of the program posts.
        messages::PostMessage(messages::FindWindow(MainWindowClass, ProgramTitle), WM_SHOW_MAIN);
        fakes::runPending();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(schedule.isVisible(), scheduleChecked);
    }
    // The tray's open item does the same.
    w.hide();
    fakes::child<QAction>(w, "MenuOpen")->trigger();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindow, StartsUpAndPollsThroughTheClient)
{
    TFrmMain &w = *window_;
    EXPECT_FALSE(fakes::child<QTimer>(w, "TmrApp")->isActive());
    EXPECT_FALSE(fakes::child<QTimer>(w, "TmrRead")->isActive());
    EXPECT_FALSE(fakes::child<QComboBox>(w, "CbIdList")->isEnabled()); // main controls off until the first reading step ends
    // This message starts the whole chain. From here each completion message leads to the next
    // read without further help from the test.
    messages::PostMessage(w.Handle(), WM_NEXT_STAGE);
    ASSERT_TRUE(reachesIdle()) << "stage " << StageNumber(state.Monitor.Stage);
    // The boards of both cafes are read before the notifications, and the recent articles come
    // last, one cafe after the other.
    EXPECT_EQ(daum_.calls, (std::vector<std::string>{"favorites", "boards 0", "boards 1", "alimis", "recent 0",
                                                     "recent 1"}));
    EXPECT_TRUE(fakes::child<QTimer>(w, "TmrRead")->isActive());
    // The setting is in minutes and the timer in milliseconds: an interval of 5 gives 300000.
    EXPECT_EQ(fakes::child<QTimer>(w, "TmrRead")->interval(), state.Data.Settings.Interval * 60000);
    EXPECT_TRUE(fakes::child<QTimer>(w, "TmrApp")->isActive());
    EXPECT_FALSE(fakes::child<QFrame>(w, "PnlOpen")->isHidden());
    EXPECT_EQ(fakes::child<QComboBox>(w, "CbIdList")->count(), 2);
    EXPECT_EQ(fakes::child<QComboBox>(w, "CbIdList")->currentText(), "alpha");
    EXPECT_TRUE(fakes::child<QComboBox>(w, "CbIdList")->isEnabled());
    EXPECT_EQ(fakes::child<QComboBox>(w, "CbCafe")->count(), 2);
    EXPECT_EQ(fakes::child<QComboBox>(w, "CbCafe")->itemText(0), "메모(c1)");
    EXPECT_EQ(fakes::child<QLineEdit>(w, "EdBoard")->text(), "전체");
    EXPECT_FALSE(w.AlertSoundPath.empty());

    w.Ticker().Tick();
    EXPECT_TRUE(fakes::child<QLabel>(w, "StatusClock")->text().contains("월 ")) << fakes::child<QLabel>(w, "StatusClock")->text().toStdString();
    EXPECT_TRUE(fakes::child<QTimer>(w, "TmrApp")->isActive());

    // A poll: the other account is signed in, its cafe never answers, the watchdog gives it up and
    // the poll ends with the timer armed again.
    daum_.calls.clear();
    // Index 1 is cafe "c2".
    daum_.silentRecent = {1};
    // Calls the timer's handler directly instead of waiting for the interval. Both timers and the
    // main controls go off while the poll runs, so no second poll or tick can come in between.
    w.Sequencer().TmrReadTimer();
    EXPECT_FALSE(fakes::child<QTimer>(w, "TmrRead")->isActive());
    EXPECT_FALSE(fakes::child<QTimer>(w, "TmrApp")->isActive());
    EXPECT_FALSE(fakes::child<QComboBox>(w, "CbIdList")->isEnabled());
    // The seventh call is the read that gets no answer. The watchdog must be running too before
    // the test may shorten it.
    ASSERT_TRUE(fakes::waitUntil([&] { return daum_.calls.size() == 7 && fakes::child<QTimer>(w, "TmrWatch")->isActive(); },
                                 "the reading waiting for the silent cafe"));
    // The poll begins with the account not used last, then takes the same path as the start-up.
    EXPECT_EQ(daum_.calls, (std::vector<std::string>{"switch 1", "favorites", "boards 0", "boards 1", "alimis",
                                                     "recent 0", "recent 1"}));
    ASSERT_TRUE(fakes::child<QTimer>(w, "TmrWatch")->isActive());
    // Restarts the running watchdog with 1 ms, so it fires in the next event loop passes and not
    // after its full time.
    fakes::child<QTimer>(w, "TmrWatch")->start(1); // its time has come
    ASSERT_TRUE(reachesIdle());
    EXPECT_EQ(state.Data.DaumId, "beta");
    EXPECT_TRUE(fakes::child<QTimer>(w, "TmrRead")->isActive());
    EXPECT_TRUE(fakes::child<QTimer>(w, "TmrApp")->isActive());
    // The cafe that was given up does not count as read, though the poll as a whole came to its
    // end.
    EXPECT_EQ(w.Sequencer().ReadCafes(), std::set<std::string>{"c1"});
}

TEST_F(MainWindow, ExitSavesOnceAndStopsEverything)
{
    TFrmMain &w = *window_;
    int saves = 0;
    QObject::connect(&w, &TFrmMain::savingAtExit, [&] { ++saves; });
    // Started by hand, since this window has not gone through the start-up. Otherwise the checks
    // that the exit stops them would hold without it.
    fakes::child<QTimer>(w, "TmrApp")->start();
    fakes::child<QTimer>(w, "TmrRead")->start();
    fakes::child<QAction>(w, "MenuExit")->trigger();
    EXPECT_TRUE(state.Monitor.ExitFlag);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(ended_, 1) << "the program's end comes after the save";
    EXPECT_FALSE(fakes::child<QTimer>(w, "TmrApp")->isActive());
    EXPECT_FALSE(fakes::child<QTimer>(w, "TmrRead")->isActive());
    EXPECT_FALSE(fakes::child<QSystemTrayIcon>(w, "TrayIcon")->isVisible());
    // Nothing switches a timer on again, and a second exit (the end of the session) saves nothing more.
    w.Ticker().Tick();
    w.SetEnabled(MonitorTimer::Read, true);
    EXPECT_FALSE(fakes::child<QTimer>(w, "TmrApp")->isActive());
    EXPECT_FALSE(fakes::child<QTimer>(w, "TmrRead")->isActive());
    w.ExitProgram();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(ended_, 1);
}

TEST_F(MainWindow, AnArticleAlertShowsItsPopupAndLoopsTheSoundAndTheTrayUntilItIsClosed)
{
    TFrmMain &w = *window_;
    w.FetchAlertSound(); // as stage 0 does
    ASSERT_FALSE(w.AlertSoundPath.empty());
    struct Case {
        bool popup;
        bool sound;
    };
    // Sound without a popup is one of the cases because it must stay silent: with no popup there
    // would be nothing to close and so nothing to end the loop.
    const Case cases[] = {{true, true}, {true, false}, {false, true}};
    int articleId = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("popup ") + (c.popup ? "on" : "off") + ", sound " + (c.sound ? "on" : "off"));
        // Leaves the article added next as the only one. Its id is new in each case, because an
        // article once alerted is not alerted again.
        FreeListItems(state.Data.Daum.ArticleList);
        haveMatchingArticle(articleId, "고양이 사진");
        switches(c.popup, c.sound, false);
        // Switched off so that the check after closing proves that the popup's end brought the
        // controls back.
        w.EnableMainControls(false);
        player_->Calls.clear();
        state.Monitor.Stage = TStartupStage(6);
        w.EvaluateAlerts();

        const auto open = w.Output().OpenPopups();
        if (!c.popup) {
            EXPECT_TRUE(open.empty());
            EXPECT_TRUE(player_->Calls.empty());
            EXPECT_FALSE(w.TrayCycling());
            continue;
        }
        ASSERT_EQ(open.size(), 1u);
        auto *popup = qobject_cast<TFrmPopup *>(open.front());
        ASSERT_TRUE(popup);
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->Title(), "게시판 알림 - alpha");
        // The heading is the name of the cafe, not its code.
        EXPECT_EQ(popup->LblMent->text(), "[고양이카페]");
        ASSERT_EQ(popup->LineLabels().size(), 1u);
        const auto *link = qobject_cast<TLinkLabel *>(popup->LineLabels().front());
        ASSERT_TRUE(link);
        EXPECT_EQ(link->text(), "고양이 사진");
        // The link is put together from the cafe code, the board id and the article id; the first
        // case ends in "/c1/b1/1".
        EXPECT_TRUE(link->Target.endsWith("/c1/b1/" + QString::number(articleId))) << link->Target.toStdString();
        EXPECT_EQ(popup->NotifyWindow(), w.Handle());
        // Read now, because the popup may no longer exist after the click.
        const int slot = popup->Slot();
        EXPECT_EQ(state.Monitor.PopupSlots[static_cast<std::size_t>(slot)].Handle, popup);
        EXPECT_EQ(player_->Looping(), c.sound);
        if (c.sound) {
            EXPECT_EQ(player_->Source().toStdString(), w.AlertSoundPath);
        }
        EXPECT_TRUE(w.TrayCycling());

        // The popup tells the window (WM_POPUP_CLOSED); the window frees the slot and ends the
        // activity: sound, animation, and the main controls come back.
        popup->BtnOk->click();
        EXPECT_FALSE(state.Monitor.PopupSlots[static_cast<std::size_t>(slot)].Handle);
        EXPECT_FALSE(player_->Playing());
        EXPECT_FALSE(player_->Loop());
        EXPECT_FALSE(w.TrayCycling());
        EXPECT_TRUE(fakes::child<QFrame>(w, "PnlMain")->isEnabled());
        EXPECT_TRUE(w.Output().OpenPopups().empty());
        ++articleId;
    }
}

TEST_F(MainWindow, SoundAndTrayRunUntilTheLastAlertIsClosedOrTheTrayIsClicked)
{
    TFrmMain &w = *window_;
    w.FetchAlertSound();
    // A notification and an article in the same evaluation give two popups, with the
    // notification's opened first.
    haveNotification();
    haveMatchingArticle();
    switches(true, true, false);
    state.Monitor.Stage = TStartupStage(6);
    w.EvaluateAlerts();
    const auto open = w.Output().OpenPopups();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(qobject_cast<TFrmPopup *>(open[0])->Title(), "카페 알림 - alpha");
    EXPECT_EQ(qobject_cast<TFrmPopup *>(open[1])->Title(), "게시판 알림 - alpha");

    // One of two alerts closed: the other one still sounds.
    open[1]->ClosePopup();
    EXPECT_TRUE(player_->Looping());
    EXPECT_TRUE(w.TrayCycling());
    // The last open popup ends the sound and the animation, whatever the order in which the popups
    // were closed.
    open[0]->ClosePopup();
    EXPECT_FALSE(player_->Playing());
    EXPECT_FALSE(w.TrayCycling());

    // A click on the cycling tray icon ends it while the popups stay.
    haveMatchingArticle(8, "고양이 영상");
    // The earlier notification and article are still in the lists but have been alerted, so one
    // popup opens for the new article.
    w.EvaluateAlerts();
    ASSERT_EQ(w.Output().OpenPopups().size(), 1u);
    ASSERT_TRUE(player_->Looping());
    // Emits the signal a real click on the icon would cause. Sound and animation stop, and the
    // popup stays for the user to read.
    emit fakes::child<QSystemTrayIcon>(w, "TrayIcon")->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(player_->Playing());
    EXPECT_FALSE(w.TrayCycling());
    EXPECT_EQ(w.Output().OpenPopups().size(), 1u);
}

TEST_F(MainWindow, OnlyThePopupAStageWaitsForMovesStartUpOn)
{
    TFrmMain &w = *window_;
    int calendarClosed = 0;
    // By returning true the hook says that the view takes care of the next step. The sequencer
    // therefore stays at stage 0 and does not begin with the favorites.
    w.Hooks.OpenCalendarView = [] { return true; }; // the view moves stage 0 on itself
    w.Hooks.CloseCalendarView = [&] { ++calendarClosed; };
    // Sent, not posted: the message has been handled when the call returns, so the stage can be
    // checked on the next line.
    messages::SendMessage(w.Handle(), WM_NEXT_STAGE);
    ASSERT_EQ(StageNumber(state.Monitor.Stage), 0);

    // The calendar view shows today's alarms and waits for that popup; a notice of another
    // window is open beside it.
    TFrmHi *notice = w.ShowInfoPopup("문자를 보냈습니다.", true, {});
    TFrmHi *alarms = w.ShowInfoPopup("", false, {"[오늘의 일정]", "09:00 회의"});
    ASSERT_TRUE(notice && alarms);
    ASSERT_NE(notice, alarms);
    // Tells the sequencer which popup to wait for. Without it the end of the notice and the end of
    // the alarms could not be told apart.
    w.Sequencer().AwaitPopup(alarms);

    // This popup reports its closing as well, but it is not the awaited one, so stage, calendar
    // view and client stay as they were.
    notice->ClosePopup();
    fakes::runPending();
    EXPECT_EQ(StageNumber(state.Monitor.Stage), 0);
    EXPECT_EQ(calendarClosed, 0);
    EXPECT_TRUE(daum_.calls.empty());
    EXPECT_TRUE(alarms->isVisible());

    // Closing the awaited popup closes the calendar view and starts the first read within the
    // click; the rest of the start-up follows through the event loop.
    alarms->BtnOk->click();
    EXPECT_EQ(calendarClosed, 1);
    ASSERT_FALSE(daum_.calls.empty());
    EXPECT_EQ(daum_.calls.front(), "favorites");
    ASSERT_TRUE(reachesIdle());
}

TEST_F(MainWindow, RemindersOfTheApplicationTimerOpenAnInformationPopupThatStaysOpen)
{
    TFrmMain &w = *window_;
    const bool autoLock = state.Data.Settings.AutoLock;
    // The window's ticker reads a real idle time, and a machine left alone for over half an hour
    // would otherwise be locked by this tick.
    state.Data.Settings.AutoLock = false;
    // A time long past, so the line is due on the window's own clock.
    state.Monitor.AlarmList = {dt::toDecimalText(*dt::encode({2024, 3, 7, 13, 0, 0, 0})) + "=sc00001"};
    state.Monitor.FindScheduleItem = ([](const std::string &key) -> std::optional<TReminderEntry> {
        if (key != "sc00001")
            return std::nullopt;
        return TReminderEntry{*dt::encode({2024, 3, 7, 13, 0, 0, 0}), "회의", "본관"};
    });
    w.Ticker().Tick();
    state.Data.Settings.AutoLock = autoLock;

    const auto open = w.Output().OpenPopups();
    ASSERT_EQ(open.size(), 1u);
    const auto *reminder = qobject_cast<TFrmHi *>(open.front());
    ASSERT_TRUE(reminder);
    // The lines of the reminder are joined by line breaks into one text.
    EXPECT_EQ(reminder->Text(), "[13:00]\n회의, 장소: 본관");
    EXPECT_FALSE(reminder->TmrOff->isActive()) << "no automatic closing";
    // The popup holds a slot like an alert does, but as an untitled one.
    EXPECT_TRUE(state.Monitor.PopupSlots[static_cast<std::size_t>(reminder->Slot())].Title.empty());
    EXPECT_TRUE(state.Monitor.AlarmList.empty());
}

// The SMS to oneself through the web-services client: signed in with a code only, the client gets
// its token from the sign-in fake and posts the event to the fake calendar.
class MainWindowWithCalendar : public MainWindow {
protected:
    void SetUp() override
    {
        // The base comes first, since it builds the window and selects the account that the
        // settings below add to.
        MainWindow::SetUp();
        state.Data.Settings.GoogleId = "me@gmail.com";
        state.Google.Code = "4/code";
        // The state and the sign-in fake must hold the same code, as the client exchanges it for a
        // token.
        signIn_.setCode("4/code");
        // The calendar takes the token given out last and refuses an empty one, so an event that
        // arrives shows that the client signed in first.
        google_.setTokenCheck([this](const std::string &token) {
            return !token.empty() && token == signIn_.lastAccessToken();
        });
        client_ = std::make_unique<TNavigateClient>(state);
        // Must match what signIn_ was built with.
        client_->GoogleClient = {"client-id", "client-secret", "urn:ietf:wg:oauth:2.0:oob"};
        client_->Hosts.GoogleSignIn = signIn_.baseUrl();
        client_->Hosts.GoogleApi = google_.baseUrl();
        // With the manual clock the start time of an event can be compared exactly.
        client_->SetClock(&clock_);
        calendar_ = std::make_unique<TGoogleCalendarOps>(*client_);
        MessageBox::reset();
    }
    void TearDown() override
    {
        // The window goes first because it uses the other two, then the calendar, which works
        // through the client. Left to the destructors the order would be wrong: members of this
        // class are destroyed before those of the base, where the window lives. The base's own
        // reset then finds nothing to do.
        window_.reset();
        calendar_.reset();
        client_.reset();
        MessageBox::reset();
        MainWindow::TearDown();
    }

    FakeGoogleSignIn signIn_{"client-id", "client-secret", "urn:ietf:wg:oauth:2.0:oob"};
    FakeGoogleCalendar google_{"me@gmail.com"};
    dt::ManualClock clock_{*dt::encode({2026, 3, 2, 10, 0, 0, 0})};
    std::unique_ptr<TNavigateClient> client_;
    std::unique_ptr<TGoogleCalendarOps> calendar_;
};

TEST_F(MainWindowWithCalendar, AnAlertWithSmsOnArrivesInTheCalendarEvenWithPopupsOff)
{
    TFrmMain &w = *window_;
    w.SetWebClient(client_.get(), calendar_.get());
    w.FetchAlertSound();
    EXPECT_EQ(w.AlertSoundPath, client_->DataFolder() + "find.mp3");
    // The quotation marks have to pass through the JSON of the request and come back unchanged in
    // the summary.
    haveMatchingArticle(7, "고양이 \"사진\" 올림");
    // Sound is on but popups are off, so the SMS is the one output left.
    switches(false, true, true);
    state.Monitor.Stage = TStartupStage(6);
    player_->Calls.clear();
    w.EvaluateAlerts();

    EXPECT_TRUE(w.Output().OpenPopups().empty());
    EXPECT_TRUE(player_->Calls.empty());
    // One code exchanged for one token.
    ASSERT_EQ(signIn_.grants().size(), 1u);
    const auto ids = google_.eventIds("me@gmail.com");
    ASSERT_EQ(ids.size(), 1u);
    const auto event = google_.event("me@gmail.com", ids.front());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->at("summary"), "게시판 알림 - 고양이 \"사진\" 올림");
    EXPECT_EQ(event->at("reminders").at("overrides"),
              nlohmann::json::parse(R"([{"method": "sms", "minutes": "1"}])"));
    const QDateTime alerted = dt::toQDateTime(clock_.now());
    // The event starts two minutes after the alert, at 10:02 for an alert at 10:00. Its reminder
    // comes one minute before the start, at 10:01, which is still ahead when the event is posted.
    EXPECT_EQ(google_.eventStart("me@gmail.com", ids.front()), alerted.addSecs(120).toUTC());
    EXPECT_TRUE(MessageBox::shown().empty());

    // Without the client the SMS cannot go, and the user is told.
    w.SetWebClient(nullptr, nullptr);
    haveMatchingArticle(8, "고양이 영상");
    // Answers the message box in advance, so the evaluation does not stop to wait for a user.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    w.EvaluateAlerts();
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_NE(MessageBox::shown().front().text.find("문자"), std::string::npos) << MessageBox::shown().front().text;
    EXPECT_EQ(google_.eventIds("me@gmail.com").size(), 1u);
}

// The exit routine: the queued SMS-to-self events leave the calendar, the alerted items keep only
// what the last reading still lists, and the settings file gets the switches and both lists.
TEST_F(MainWindowWithCalendar, ExitDeletesTheQueuedEventsPrunesTheAlertedItemsAndWritesTheSettings)
{
    TFrmMain &w = *window_;
    w.SetWebClient(client_.get(), calendar_.get());
    haveMatchingArticle(7, "고양이 사진");
    switches(true, false, true);
    state.Monitor.Stage = TStartupStage(6);
    // Puts one event into the calendar and a line about the alert into smsout.dat, the two things
    // the exit has to deal with.
    w.EvaluateAlerts();
    ASSERT_EQ(google_.eventIds("me@gmail.com").size(), 1u);

    // A line of a watched cafe that was not read in this run stays; a line of a cafe that is
    // watched no more goes, and so does an empty line.
    auto other = std::make_unique<TCafeRec>();
    other->CafeCode = "other";
    other->Name = "다른 카페";
    state.Data.Daum.CafeList.push_back(std::move(other));
    {
        QFile f("smsout.dat");
        ASSERT_TRUE(f.open(QIODevice::Append));
        // The break at the front parts these lines from what the alert has written. Of the two,
        // the cafe "other" is in the list and "gone" is not, which decides which line stays.
        f.write("\r\nB|other|b1|3|elsewhere\r\nB|gone|b1|4|unwatched\r\n");
    }
    // An earlier, longer cafe list in the file.
    ASSERT_TRUE(IniFile(SettingsFile).writeInteger("Cafe", "Count", 5));
    // Item4 lies beyond the new list of two cafes, so the exit has no value to write there.
    ASSERT_TRUE(IniFile(SettingsFile).writeString("Cafe", "Item4", "old|옛 카페"));
    auto alarm = std::make_unique<TSmsAlarmItem>();
    alarm->Key = "sc00002";
    // The fraction .75 is exact in binary, so the decimal text in the file can be compared as it
    // stands.
    alarm->AlarmTime = 46100.75;
    alarm->EventId = "evt-with-a-long-id-0123456789abcdef";
    state.Data.SmsAlarmList.push_back(std::move(alarm));

    w.ExitProgram();

    EXPECT_TRUE(google_.eventIds("me@gmail.com").empty()); // the queued event is gone
    QFile f("smsout.dat");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray kept = f.readAll();
    EXPECT_TRUE(kept.contains("B|other|b1|3|elsewhere"));
    EXPECT_FALSE(kept.contains("unwatched"));
    // Two breaks in a row would be an empty line left in the middle; the next check looks for one
    // at the start.
    EXPECT_FALSE(kept.contains("\r\n\r\n")) << kept.toStdString();
    EXPECT_FALSE(kept.startsWith("\r\n"));

    const IniFile ini(SettingsFile);
    EXPECT_EQ(ini.readString("Daum", "Pop", ""), "1");
    EXPECT_EQ(ini.readString("Daum", "Sound", ""), "0");
    EXPECT_EQ(ini.readString("Daum", "SMS", ""), "1");
    EXPECT_EQ(ini.readInteger("Alarm", "Count", -1), 1);
    EXPECT_EQ(ini.readString("Alarm", "Item0", ""), "sc00002|46100.75|evt-with-a-long-id-0123456789abcdef");
    // The count falls from 5 to the 2 cafes of the list, which hides the old items behind it from
    // a reader that goes by the count.
    EXPECT_EQ(ini.readInteger("Cafe", "Count", -1), static_cast<int>(state.Data.Daum.CafeList.size()));
    for (std::size_t i = 0; i < state.Data.Daum.CafeList.size(); ++i)
        EXPECT_EQ(ini.readString("Cafe", "Item" + std::to_string(i), ""),
                  state.Data.Daum.CafeList[i]->CafeCode.str() + "|" + state.Data.Daum.CafeList[i]->Name.str());
    EXPECT_EQ(ini.readString("Cafe", "Item4", ""), "old|옛 카페"); // beyond the count, never read
    FreeListItems(state.Data.SmsAlarmList);
}

TEST_F(MainWindowWithCalendar, TheExitSavesFirstAndEndsSoonWhenTheCalendarDoesNotAnswer)
{
    TFrmMain &w = *window_;
    w.SetWebClient(client_.get(), calendar_.get());
    // Several deletions are queued so that the budget has to hold for all of them together and not
    // for each request.
    for (const char *ev : {"ev1", "ev2", "ev3", "ev4"})
        ASSERT_TRUE(calendar_->QueueEventDeletion("me@gmail.com", ev));
    client_->Hosts.GoogleApi = "http://127.0.0.1:9"; // nothing answers
    switches(false, true, true);
    QElapsedTimer took;
    took.start();
    // The deletions are bound to fail here. The settings must be on disk all the same, so the save
    // cannot depend on the calendar's answer.
    w.ExitProgram();
    EXPECT_LT(took.elapsed(), 3000) << "the exit ends within its time budget";
    EXPECT_EQ(ended_, 1);
    const IniFile ini(SettingsFile);
    EXPECT_EQ(ini.readString("Daum", "Pop", ""), "0");
    EXPECT_EQ(ini.readString("Daum", "SMS", ""), "1");
    EXPECT_EQ(calendar_->QueuedEventDeletions().size(), 4u) << "left for the next run's exit";
}

TEST_F(MainWindow, ASessionEndThatIsCancelledLeavesAWorkingProgram)
{
    TFrmMain &w = *window_;
    // The bundle supplies the sound file. It is closed again right after the fetch, so the later
    // check on the path is about a file on disk and not about the bundle.
    ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
    w.FetchAlertSound(); // as stage 0 does
    resources::closeBundle();
    switches(true, true, false);
    // Writes the settings as the exit does but leaves the flag, the hook and the sound file alone,
    // because the program may have to go on working.
    w.SaveForSessionEnd();
    EXPECT_EQ(IniFile(SettingsFile).readString("Daum", "Pop", ""), "1");
    EXPECT_FALSE(state.Monitor.ExitFlag);
    EXPECT_EQ(ended_, 0) << "the session may still be cancelled";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(w.AlertSoundPath))) << "the sound is still there to play";

    // The logout was cancelled; later the user changes a switch and exits.
    switches(false, true, false);
    w.ExitProgram();
    EXPECT_EQ(IniFile(SettingsFile).readString("Daum", "Pop", ""), "0") << "the exit still saves";
    // The real exit removes the fetched sound file, which the session-end save had left in place.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(w.AlertSoundPath)));
    EXPECT_EQ(ended_, 1);
}

