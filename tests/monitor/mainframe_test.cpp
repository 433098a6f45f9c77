/*
 * Checks the main window at three levels: plain functions on plain values, a live TFrmMain driven
 * through its widgets, and the unlock dialog by itself. The live tests share a fixture that builds
 * the window over a temporary home with a fake player, harmless hooks and a recording lock view,
 * and they find widgets by object name. The window works on the fixture's TAppState, so a test
 * changes a setting there and the window sees it. Calls that open a modal dialog block until it
 * closes, so the answer has to be arranged before the call is made.
 */
#include "monitor/mainframe.h"

#include "controls/EzBtn.h"
#include "core/appstate.h"
#include "core/data.h"
#include "core/skin.h"
#include "core/messageids.h"
#include "fakes/find_child.h"
#include "fakes/recording_media_player.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "monitor/main.h"
#include "monitor/unlock.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/messages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <optional>

TEST(MainFrameRules, PollIntervalIsOffForNoneAndNeverOverflows)
{
    // The last minute count that fits an int is 35791: times 60000 it gives 2147460000, below
    // INT_MAX at 2147483647. One minute more would be 2147520000, so the result is held at INT_MAX
    // instead of wrapping to a negative interval.
    const std::pair<int, int> cases[] = {{-3, 0},      {0, 0},          {2, 120000},          {5, 300000},
                                         {35791, 2147460000}, {35792, INT_MAX}, {INT_MAX, INT_MAX}};
    for (const auto &[minutes, ms] : cases)
        EXPECT_EQ(PollIntervalMs(minutes), ms) << minutes;
}

// The start is the stored map point and the end lies 1000 further on both axes, so 200000 becomes
// 201000.00. The start name is the full address and the end name is the one RouteEndName gives.
// Names are percent-encoded as EUC-KR bytes, not UTF-8, with a plus for a blank.
TEST(MainFrameRules, RouteQueryForAStoredAddress)
{
    TSettings settings;
    settings.MyAddress = "서울 강남구 역삼동 123";
    settings.MyX = "200000";
    settings.MyY = "450000";
    const std::string expected =
        "map_type=TYPE_SKYVIEW&map_hybrid=true&target=car&sX=200000&sY=450000&eX=201000.00&eY=451000.00"
        "&sName=%bc%ad%bf%ef+%b0%ad%b3%b2%b1%b8+%bf%aa%bb%ef%b5%bf+123&eName=%bc%ad%bf%ef+%b0%ad%b3%b2%b1%b8";
    EXPECT_EQ(RouteQuery(settings), expected);

    // The same whatever the locale's decimal separator.
    const QLocale before;
    // Both locales are switched because Qt and the C library keep separate ones. Number formatting
    // that followed either could write 201000,00 and spoil the query.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    const std::string oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // If the locale is missing, setlocale returns null and changes nothing, so the comparison
    // below then covers the Qt locale alone.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where it is installed
    EXPECT_EQ(RouteQuery(settings), expected);
    std::setlocale(LC_NUMERIC, oldNumeric.c_str());
    QLocale::setDefault(before);

    TInstallSettings install;
    // An override is keyed by the service name and replaces scheme, host and port; the path and
    // query stay the same.
    install.HostOverrides = {{"DaumMap", "http://127.0.0.1:5000"}};
    EXPECT_EQ(RouteUrl(install, settings), "http://127.0.0.1:5000/map/index.jsp?" + expected);

    // Without a map x only the map options; a stored coordinate cannot add parameters.
    settings.MyX = "";
    EXPECT_EQ(RouteQuery(settings), "map_type=TYPE_SKYVIEW&map_hybrid=true&target=car");
    // A coordinate that is not a number counts as no coordinate. It is dropped together with the
    // names and the end point, not escaped, although MyY is still valid here.
    settings.MyX = "1&x=2";
    EXPECT_EQ(RouteQuery(settings), "map_type=TYPE_SKYVIEW&map_hybrid=true&target=car");
}

TEST(MainFrameRules, RouteEndNameDropsTheLastTwoWords)
{
    // Outer blanks are trimmed before words are counted, so the trailing blank in the second case
    // does not use up a drop. "ab cd e" loses "e", then "cd", and leaves "ab"; "a b" has just
    // three characters and comes back whole.
    const std::pair<const char *, const char *> cases[] = {
        {"서울 강남구 역삼동 123", "서울 강남구"},
        {"  서울 강남구 역삼동 123 ", "서울 강남구"},
        {"서울 강남구", "서울"},     // the second word goes, then no blank is left
        {"서울특별시", "서울특별시"}, // no blank
        {"a b", "a b"},             // not longer than 3 characters
        {"ab cd e", "ab"},
        {"", ""},
    };
    for (const auto &[address, end] : cases)
        EXPECT_EQ(RouteEndName(address), end) << address;
}

TEST(MainFrameRules, ToolPagesAreTheirHostAndPath)
{
    // Fatal on a mismatch, because the table is indexed by fixed positions below.
    ASSERT_EQ(ToolPages().size(), static_cast<std::size_t>(ToolWindowCount));
    TInstallSettings install;
    install.HostOverrides = {{"DaumFinance", "http://127.0.0.1:7000"}, {"KoreaPost", "http://127.0.0.1:7001"}};
    EXPECT_EQ(ToolPageUrl(install, ToolPages()[0]), "http://127.0.0.1:7000/exchange/exchangeMain.daum");
    EXPECT_EQ(ToolPageUrl(install, ToolPages()[4]), "http://127.0.0.1:7001/"); // the home page
    // Slot 1 has no override here, so it keeps its built-in host; the two overrides above affect
    // just the services they name.
    EXPECT_EQ(ToolPageUrl(install, ToolPages()[1]), "https://www.daum.net/?t__nil_bestservice_more=weather");
    EXPECT_EQ(ToolPageUrl(install, ToolPages()[6]), "") << "no host set up: no page";
    // A page's position in the table must equal its Slot, so that either can serve as the index.
    // Reordering the table without renumbering breaks this.
    for (int slot = 0; slot < ToolWindowCount; ++slot)
        EXPECT_EQ(ToolPages()[std::size_t(slot)].Slot, slot);
}

TEST(MainFrameRules, OnlyAVideoIdReachesTheLockPage)
{
    // The id lands inside a quoted HTML attribute at %s. A quote or an angle bracket in it could
    // end the attribute and add markup, so the accepted ids are 1 to 20 ASCII letters, digits,
    // underscores and hyphens.
    const QString pageTemplate = QStringLiteral("<embed src=\"https://v/%s?a=1\">");
    struct Case {
        const char *id;
        bool valid;
    } cases[] = {
        {"abc_DEF-123", true},
        {"aaaaaaaaaaaaaaaaaaaa", true},   // 20
        {"aaaaaaaaaaaaaaaaaaaaa", false}, // 21
        {"", false},
        {"x\"><script>window.p=1</script>", false},
        {"a b", false},
        {"한글", false},
        {"a%sb", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsLockVideoId(c.id), c.valid) << c.id;
        // A refused id yields the whole black page, not the template with an empty place in it.
        EXPECT_EQ(LockPageHtml(pageTemplate, c.id),
                  c.valid ? QStringLiteral("<embed src=\"https://v/%1?a=1\">").arg(QString::fromUtf8(c.id))
                          : QString::fromLatin1(BlackLockPage))
            << c.id;
    }
    // A valid id is not enough: a template without %s gives the black page too.
    EXPECT_EQ(LockPageHtml(QStringLiteral("no place for it"), "abc"), QString::fromLatin1(BlackLockPage));
    EXPECT_EQ(QString::fromLatin1(BlackLockPage), "<html><body bgcolor=\"#0\"></body></html>");
}

TEST(MainFrameRules, UnlockedWindowIsCentredOnItsScreen)
{
    // Half the spare room goes on each side: (1920 - 1032) / 2 = 444 and (1080 - 619) / 2 = 230,
    // the half pixel dropped. The next case adds the screen's own left edge, 1920, which keeps the
    // window on the second screen.
    EXPECT_EQ(UnlockedGeometry(QRect(0, 0, 1920, 1080)), QRect(444, 230, 1032, 619));
    EXPECT_EQ(UnlockedGeometry(QRect(1920, 0, 1280, 1024)), QRect(1920 + 124, 202, 1032, 619));
    // On a screen smaller than the window the offsets turn negative. (600 - 619) / 2 is -9.5 and
    // becomes -9; rounding down would give -10.
    EXPECT_EQ(UnlockedGeometry(QRect(0, 0, 800, 600)), QRect(-116, -9, 1032, 619)); // div toward zero
}

namespace {

// The lock screen's view, recorded.
struct RecordingLockView : LockVideoView {
    // A plain member that also gets the cover as its parent. The view must be destroyed before the
    // cover, since a Qt parent deletes its remaining children and this one is not on the heap.
    QWidget widget;
    std::vector<std::string> calls;
    QWidget *Widget() override { return &widget; }
    void ShowPage(const QString &html) override { calls.push_back("page " + html.toStdString()); }
    void StopVideo() override { calls.push_back("stop"); }
};

// Gives each test a fresh window whose exit hook does nothing, so ExitProgram returns and the test
// can go on to look at the results.
class MainFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        // Points QStandardPaths at its test locations, away from the user's real settings. It has
        // to come before the window is built.
        QStandardPaths::setTestModeEnabled(true);
        MessageBox::reset();
        // Mixed case on purpose, so that "abc" can serve as the wrong password in the lock test.
        state.Data.Settings.GooglePw = "Abc";
        window_ = std::make_unique<TFrmMain>(state, std::make_unique<fakes::RecordingMediaPlayer>());
        window_->Hooks.EndProgram = [] {};
        // Reports a tray whatever the desktop offers, so that closing the window hides it.
        window_->TrayAvailable = [] { return true; };
        // The window takes ownership of the view, and the fixture keeps a bare pointer to read the
        // recorded calls. That pointer stays null until the window asks for a view and must not be
        // used after the window is gone.
        window_->MakeLockVideoView = [this](QWidget *cover) {
            auto view = std::make_unique<RecordingLockView>();
            view->widget.setParent(cover);
            lockView_ = view.get();
            return view;
        };
        window_->SetTrayActivity(false, {}); // the main controls come on
    }
    void TearDown() override
    {
        // The window goes first, while the message box fake and the test paths are still in place
        // for whatever its destructor does.
        window_.reset();
        MessageBox::reset();
        QStandardPaths::setTestModeEnabled(false);
    }

    template <class T> T *child(const char *name) { return fakes::child<T>(*window_, name); }

    // Answers the next unlock dialog with the text typed and Enter, or with Esc.
    static void answerUnlock(std::optional<QString> typed)
    {
        // Call this before the action that opens the dialog. The timer ticks inside the dialog's
        // own event loop, looks every 10 ms until the dialog is up, then answers once and removes
        // itself. Each call needs a dialog to follow it, or the timer stays armed for a later one.
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, typed] {
            auto *dialog = qobject_cast<TFrmUnlock *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Deferred, because the lambda now running belongs to this timer's connection and
            // still needs its captured text. The stop keeps the timer from firing again if the
            // keys below start another event loop, such as a warning box.
            timer->deleteLater();
            timer->stop();
            // No value means Esc. An empty string is still a value: it is entered as such and
            // confirmed with Enter.
            if (!typed) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            auto *edit = fakes::child<QLineEdit>(*dialog, "EdPasswd");
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            edit->setText(*typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        timer->start();
    }

    // The order matters: members are destroyed in reverse, so the window goes before the state it
    // refers to, and the temporary home goes last.
    TempHome home_;
    TAppState state;
    std::unique_ptr<TFrmMain> window_;
    RecordingLockView *lockView_ = nullptr; // the window's, once made
};

} // namespace

TEST_F(MainFrame, LockHidesTheProgramAndOnlyTheStoredPasswordUnlocksIt)
{
    TFrmMain &w = *window_;
    int opened = 0;
    w.Hooks.OpenCalendarView = [&] { return ++opened > 0; };
    w.EnableMainControls(true);
    // Two separate top-level windows. The main window is told about schedule but not about other,
    // so the lock has to find the second one by itself.
    QWidget schedule, other;
    w.ScheduleWindow = &schedule;
    w.show();
    schedule.show();
    other.show();
    child<QCheckBox>("ChkSchedule")->setChecked(true);
    child<TEzBtn>("BtnOpen")->Click(); // the tools menu open

    child<QCheckBox>("ChkLock")->setChecked(true);
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(child<QFrame>("PnlCover")->isVisible());
    EXPECT_FALSE(child<QFrame>("PnlMenu")->isVisible());
    for (const char *name : {"BtnCalendar", "BtnAddress", "BtnSMS", "BtnConfigure", "LblDaum", "CbIdList", "BtnId",
                             "ChkSchedule", "LblSchedule", "PnlMain", "BtnOpen"})
        EXPECT_FALSE(child<QWidget>(name)->isVisible()) << name;
    // The song list is the reverse of the other controls: shown while locked and hidden again
    // after unlocking.
    EXPECT_TRUE(child<QComboBox>("CbSongs")->isVisible());
    EXPECT_TRUE(child<QCheckBox>("ChkLock")->isVisible());
    EXPECT_FALSE(child<QAction>("MenuCal")->isEnabled());
    EXPECT_EQ(child<TEzBtn>("BtnResize")->toolTip(), "원래 화면크기로");
    EXPECT_FALSE(schedule.isVisible());
    EXPECT_FALSE(other.isVisible());
    EXPECT_FALSE(child<QLabel>("LblLockWarning")->isVisible()) << "a password is stored";
    // Neither the show-main request nor a reading's end brings anything back.
    w.hide();
    // Posted, not sent, so nothing happens until runPending delivers it. The window may come back
    // into view, but still maximised and locked.
    messages::PostMessage(w.Handle(), WM_SHOW_MAIN);
    fakes::runPending();
    w.EnableMainControls(true);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(schedule.isVisible());
    EXPECT_FALSE(child<QAction>("MenuCal")->isEnabled());
    // Triggering a disabled action does nothing, so the calendar hook is not reached.
    child<QAction>("MenuCal")->trigger();
    EXPECT_EQ(opened, 0);

    // A wrong password (the case counts) and a cancelled dialog leave it locked.
    for (const std::optional<QString> typed : {std::optional<QString>(QStringLiteral("abc")), std::optional<QString>()}) {
        // Clears the boxes recorded so far, so each round counts just its own.
        MessageBox::reset();
        // Only the wrong password leads to a warning box, so only that round queues an answer for
        // one.
        if (typed)
            MessageBox::setNextAnswer(MessageBox::Button::Ok);
        answerUnlock(typed);
        // Unticking runs the dialog to its end before it returns. On a refusal the box is ticked
        // again, so the checks below see the settled state.
        child<QCheckBox>("ChkLock")->setChecked(false);
        EXPECT_TRUE(child<QCheckBox>("ChkLock")->isChecked());
        EXPECT_TRUE(child<QFrame>("PnlCover")->isVisible());
        EXPECT_TRUE(child<QTimer>("TmrApp")->isActive());
        if (typed) {
            ASSERT_EQ(MessageBox::shown().size(), 1u);
            EXPECT_EQ(MessageBox::shown()[0].text, "비밀번호가 틀렸습니다.");
            EXPECT_EQ(MessageBox::shown()[0].caption, "Mirellon");
            EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Warning);
        } else {
            EXPECT_TRUE(MessageBox::shown().empty());
        }
    }

    answerUnlock(QStringLiteral("Abc"));
    child<QCheckBox>("ChkLock")->setChecked(false);
    EXPECT_FALSE(child<QCheckBox>("ChkLock")->isChecked());
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w.geometry(), UnlockedGeometry(QGuiApplication::primaryScreen()->geometry()));
    EXPECT_FALSE(child<QFrame>("PnlCover")->isVisible());
    EXPECT_TRUE(child<QFrame>("PnlMain")->isVisible());
    EXPECT_TRUE(child<QAction>("MenuCal")->isEnabled());
    EXPECT_FALSE(child<QComboBox>("CbSongs")->isVisible());
    EXPECT_EQ(child<TEzBtn>("BtnResize")->toolTip(), "최대화");
    EXPECT_TRUE(schedule.isVisible());
    EXPECT_TRUE(other.isVisible());
    EXPECT_TRUE(child<QTimer>("TmrApp")->isActive());
    // The schedule window is local to this test and dies before TearDown destroys the main window,
    // which must not be left holding its address.
    w.ScheduleWindow = nullptr;
}

TEST_F(MainFrame, WithoutAStoredPasswordTheCoverSaysSoAndAnEmptyEntryUnlocks)
{
    // Cleared after the window was built; the lock reads the setting when it is needed, not a copy
    // taken at construction.
    state.Data.Settings.GooglePw.clear();
    window_->show();
    child<QCheckBox>("ChkLock")->setChecked(true);
    EXPECT_TRUE(child<QLabel>("LblLockWarning")->isVisible());
    answerUnlock(QString());
    child<QCheckBox>("ChkLock")->setChecked(false);
    EXPECT_FALSE(child<QCheckBox>("ChkLock")->isChecked());
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(MainFrame, TheIdleLockWaitsForAnOpenModalWindow)
{
    window_->show();
    QDialog box(window_.get());
    box.setModal(true);
    box.show();
    // Without an active modal window the refusal below would prove nothing.
    ASSERT_EQ(QApplication::activeModalWidget(), &box);
    window_->LockScreen();
    EXPECT_FALSE(window_->Locked()) << "behind the box the lock could not be undone";
    box.hide();
    window_->LockScreen();
    EXPECT_TRUE(window_->Locked());
}

TEST_F(MainFrame, TheLockPlaysTheChosenSongAndStopsItAtUnlocking)
{
    TFrmMain &w = *window_;
    // Entries have the form title=id. The combo box gets the same titles in the same order, so a
    // title and its position name the same song.
    w.SongList = {"봄=abc_DEF-123", "나쁜=x\"><script>window.p=1</script>"};
    auto *songs = child<QComboBox>("CbSongs");
    songs->addItem("봄");
    songs->addItem("나쁜");
    songs->setCurrentIndex(0);
    w.show();
    child<QCheckBox>("ChkLock")->setChecked(true);
    w.Ticker().Tick(); // the tick right after locking loads the song
    // The view exists only once the window has made it, so this guards the accesses that follow.
    ASSERT_TRUE(lockView_);
    ASSERT_EQ(lockView_->calls.size(), 1u);
    // Without the bundle's page template only the black page is there to show.
    EXPECT_EQ(lockView_->calls[0], std::string("page ") + BlackLockPage);
    lockView_->calls.clear();
    // A real key press, because QComboBox emits its activated signals for the user's choice and
    // not for setCurrentIndex. The running video must stop before the next page loads.
    QTest::keyClick(songs, Qt::Key_Down); // the user picks the other song
    EXPECT_EQ(lockView_->calls, (std::vector<std::string>{"stop", std::string("page ") + BlackLockPage}));
    lockView_->calls.clear();
    answerUnlock(QStringLiteral("Abc"));
    child<QCheckBox>("ChkLock")->setChecked(false);
    EXPECT_EQ(lockView_->calls, std::vector<std::string>{"stop"});
}

TEST_F(MainFrame, SettingsTakeUpTheirIntervalAfterwards)
{
    TFrmMain &w = *window_;
    std::vector<int> tabs;
    bool appTimerOff = false;
    int bound = 0;
    w.Hooks.BindSmsEvents = [&] { ++bound; };
    int nextInterval = 7;
    // Stands in for the settings window and runs inside the button's click. It notes whether the
    // app timer is paused and changes the interval as a save would.
    w.Hooks.ShowSettings = [&](int tab) {
        tabs.push_back(tab);
        appTimerOff = !child<QTimer>("TmrApp")->isActive();
        state.Data.Settings.Interval = nextInterval; // what the settings window saved
    };
    w.EnableMainControls(true);
    child<QTimer>("TmrApp")->start();
    child<QPushButton>("BtnConfigure")->click();
    EXPECT_EQ(tabs, std::vector<int>{0});
    EXPECT_TRUE(appTimerOff);
    EXPECT_EQ(bound, 1);
    EXPECT_TRUE(child<QTimer>("TmrApp")->isActive());
    // Seven minutes as milliseconds, 420000, taken up as soon as the settings window returns.
    EXPECT_EQ(child<QTimer>("TmrRead")->interval(), 7 * 60000);

    // No interval is no poll timer, never one that fires all the time.
    nextInterval = 0;
    // Started by hand so that the interval of 0 has a running timer to stop. The menu's BtnEnv is
    // the second way to the same settings.
    child<QTimer>("TmrRead")->start();
    child<TEzBtn>("BtnOpen")->Click();
    child<QPushButton>("BtnEnv")->click();
    EXPECT_EQ(tabs, (std::vector<int>{0, 0}));
    EXPECT_FALSE(child<QFrame>("PnlMenu")->isVisible());
    EXPECT_FALSE(child<QTimer>("TmrRead")->isActive());
    // Even an explicit request to enable the poll is refused at interval 0, since a QTimer with
    // interval 0 fires on each pass of the event loop.
    w.SetEnabled(MonitorTimer::Read, true);
    EXPECT_FALSE(child<QTimer>("TmrRead")->isActive());
}

TEST_F(MainFrame, ChromeButtonsAndTheToolsMenu)
{
    TFrmMain &w = *window_;
    w.ShowOpenPanel();
    w.show();
    w.resize(1200, 700);
    // The chrome buttons keep fixed distances from the right edge: at width 1200 they sit at 1153,
    // 1166 and 1179.
    EXPECT_EQ(child<TEzBtn>("BtnMini")->x(), 1200 - 47);
    EXPECT_EQ(child<TEzBtn>("BtnResize")->x(), 1200 - 34);
    EXPECT_EQ(child<TEzBtn>("BtnClose")->x(), 1200 - 21);
    EXPECT_EQ(child<QFrame>("PnlOpen")->x(), 1200 - 154);
    EXPECT_EQ(child<QFrame>("PnlMain")->width(), 1200 - 24);

    // The menu opens and closes from its button and its own close button; PnlOpen sits left of it.
    child<TEzBtn>("BtnOpen")->Click();
    ASSERT_TRUE(child<QFrame>("PnlMenu")->isVisible());
    // QRect::right() is x + width - 1, so the added 1 gives the first pixel past the panel; the
    // two must touch without a gap.
    EXPECT_EQ(child<QFrame>("PnlOpen")->geometry().right() + 1, child<QFrame>("PnlMenu")->x());
    auto *link = child<QPushButton>("BtnXRate");
    QEvent enter(QEvent::Enter);
    // Enter and leave are sent straight to the button, so the test does not depend on where the
    // real pointer is.
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().bold());
    EXPECT_EQ(link->font().pointSizeF(), CaptionFontSize + 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->font().bold());
    EXPECT_EQ(link->font().pointSizeF(), CaptionFontSize);
    EXPECT_FALSE(child<QPushButton>("BtnFood")->isEnabled()) << "no page set up for it";
    child<TEzBtn>("BtnCloseMenu")->Click();
    EXPECT_FALSE(child<QFrame>("PnlMenu")->isVisible());
    EXPECT_EQ(child<QFrame>("PnlOpen")->x(), 1200 - 154);

    // Maximise and back, from the button and from a double click on the caption.
    child<TEzBtn>("BtnResize")->Click();
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    // The caption band ends somewhere between y 10 and y 30: a double click at 10 restores the
    // window, one at 30 leaves it as it is.
    QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(child<TEzBtn>("BtnResize")->toolTip(), "최대화");
    QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(300, 30)); // below the caption band
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);

    child<TEzBtn>("BtnMini")->Click();
    EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
    w.showNormal();
    child<TEzBtn>("BtnClose")->Click();
    EXPECT_FALSE(w.isVisible()) << "hidden to the tray";
    // A click on the tray icon brings it back.
    emit child<QSystemTrayIcon>("TrayIcon")->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
}

// The exit over a settings file of an earlier, longer list: the loader reads back exactly the
// new lists.
TEST_F(MainFrame, ExitWritesListsTheLoaderReadsBack)
{
    // The old counts of 5 exceed both new lists, 2 alarms and 3 cafes. If the exit left a count
    // behind, the loader would read stale or empty entries past the new ones.
    ASSERT_TRUE(IniFile(SettingsFile).writeInteger("Cafe", "Count", 5));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(IniFile(SettingsFile).writeString("Cafe", "Item" + std::to_string(i), "old" + std::to_string(i) + "|옛 카페"));
    ASSERT_TRUE(IniFile(SettingsFile).writeInteger("Alarm", "Count", 5));
    // The fractions .5 and .25 are exact in binary, so the times can be compared for equality
    // after the trip through the file.
    const std::pair<const char *, double> alarms[] = {{"sc00001", 46100.5}, {"sc00002", 46101.25}};
    for (const auto &[key, time] : alarms) {
        auto a = std::make_unique<TSmsAlarmItem>();
        a->Key = key;
        a->AlarmTime = time;
        a->EventId = std::string("evt-") + key;
        state.Data.SmsAlarmList.push_back(std::move(a));
    }
    for (const char *code : {"c1", "c2", "c3"}) {
        auto cafe = std::make_unique<TCafeRec>();
        cafe->CafeCode = code;
        cafe->Name = std::string("카페 ") + code;
        state.Data.Daum.CafeList.push_back(std::move(cafe));
    }
    window_->ExitProgram();

    // Loaded into a fresh store, so what is compared comes from the file and not from memory.
    TDataStore loaded;
    LoadEnvironment(loaded);
    ASSERT_EQ(loaded.SmsAlarmList.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(loaded.SmsAlarmList[i]->Key.str(), alarms[i].first);
        EXPECT_EQ(loaded.SmsAlarmList[i]->AlarmTime, alarms[i].second);
        EXPECT_EQ(loaded.SmsAlarmList[i]->EventId, std::string("evt-") + alarms[i].first);
    }
    ASSERT_EQ(loaded.Daum.CafeList.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.Daum.CafeList[i]->CafeCode.str(), state.Data.Daum.CafeList[i]->CafeCode.str());
        EXPECT_EQ(loaded.Daum.CafeList[i]->Name.str(), state.Data.Daum.CafeList[i]->Name.str());
    }
}

TEST(UnlockDialog, MasksTheEntryColoursItWhileFocusedAndTakesEnterAndEsc)
{
    for (const bool enter : {true, false}) {
        TFrmUnlock dialog;
        // Shown without exec(), so the test keeps control and can send keys and read the result
        // directly.
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "화면 잠금 해제");
        EXPECT_EQ(dialog.size(), QSize(TFrmUnlock::ClientWidth, TFrmUnlock::ClientHeight));
        auto *edit = fakes::child<QLineEdit>(dialog, "EdPasswd");
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QFocusEvent in(QEvent::FocusIn);
        // Focus events are sent by hand because a test window may not be given the real keyboard
        // focus.
        QCoreApplication::sendEvent(edit, &in);
        EXPECT_EQ(edit->palette().color(QPalette::Base), TColorToQColor(9436895));
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(edit, &out);
        EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::white));
        // The star in the text makes sure that Password() returns what was typed and not the
        // masked display.
        QTest::keyClicks(edit, "a*b");
        EXPECT_EQ(dialog.Password(), "a*b");
        QTest::keyClick(edit, enter ? Qt::Key_Return : Qt::Key_Escape);
        // A new QDialog already reports Rejected, so for Esc it is the visibility check below that
        // shows the key closed the dialog.
        EXPECT_EQ(dialog.result(), enter ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
}
