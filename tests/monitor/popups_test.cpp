/*
 * Checks the popups, sound and tray activity of alerts by driving the real alert output and tray
 * code against a recording media player and a recording tray icon. A shown popup takes an entry in
 * the slot table inside the application state, starts the sound and may start the tray cycling.
 * Closing it sends WM_POPUP_CLOSED to the host window of the fixture, which passes slot and widget
 * to the output and ends the tray activity when the output returns true. The tests read the slot
 * table, the recorded calls and the popup geometry right after each action. Two tests stand
 * outside the fixture: the one for tray pictures and the one for link pages, which open in real
 * browser windows.
 */
#include "controls/EzBtn.h"
#include "controls/EzPanel.h"
#include "core/appstate.h"
#include "core/messageids.h"
#include "core/skin.h"
#include "fakes/fake_page_server.h"
#include "fakes/page_wait.h"
#include "fakes/recording_media_player.h"
#include "fakes/recording_tray.h"
#include "monitor/alertoutput.h"
#include "monitor/hi.h"
#include "monitor/newpop.h"
#include "monitor/trayactivity.h"
#include "platform/browser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A stand-in for the main window: registered for the popups' WM_POPUP_CLOSED, which it handles
// as the main window does (the slot, then the tray activity off when the output says so).
class PopupHost : public ::testing::Test {
protected:
    // Builds from the bottom up: the tray on icon and player, the output on slot table, settings,
    // player and tray, then the host window. The switch callbacks read the fixture's fields when
    // they are called, so a test can flip a switch after this has run. One test also calls
    // TearDown and SetUp itself to start afresh.
    void SetUp() override
    {
        ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
        tray = std::make_unique<TTrayActivity>(trayIcon, player);
        tray->HideProgress = [this] { ++progressHidden; };
        tray->EnableMainControls = [this](bool on) { controlsEnabled.push_back(on); };
        output = std::make_unique<TAlertOutput>(state.Monitor.PopupSlots, state.Data.Settings, player, *tray);
        output->PopupsOn = [this] { return popupsOn; };
        output->SoundOn = [this] { return soundOn; };
        output->AlarmSoundOn = [this] { return alarmSoundOn; };
        output->AlertSoundPath = "/data/find.mp3";
        output->WakeUpSoundPath = "mp3/wakeup.mp3";
        output->ScreenArea = [this] { return screen; };
        // Replaces the random choice: the range asked for is noted and its upper bound returned. A
        // random place thus becomes the one furthest right and down, the edge case for staying on
        // the screen.
        output->Uniform = [this](int lo, int hi) {
            ranges.emplace_back(lo, hi);
            return hi;
        };
        output->OpenLink = [this](const QString &address) { opened.push_back(address); };
        // Without a slide a popup stands at its final place when the show call returns, so the
        // placement tests can read its position at once.
        output->SlideMs = 0;
        // Registered under the main window's class and title. The message is handled before the
        // closing call returns: the tests read closedSlots without running the event loop in
        // between.
        host = std::make_unique<messages::MessageWindow>(
            MainWindowClass, ProgramTitle, [this](unsigned msg, messages::WParam w, messages::LParam l) -> messages::LResult {
                if (msg != WM_POPUP_CLOSED)
                    return 0;
                closedSlots.push_back(static_cast<int>(w));
                // Slot and widget are both handed on because a slot may meanwhile belong to a
                // newer popup; the slot number alone would then clear the wrong entry. The true
                // result means the tray activity is to end.
                if (output->PopupClosed(static_cast<int>(w), reinterpret_cast<const QWidget *>(l)))
                    tray->SetTrayActivity(false, {});
                return 0;
            });
        // The handle exists only once the host window does, so this comes last.
        output->Notify = host->handle();
    }

    void TearDown() override
    {
        // The output goes before the closed popups are freed and before the bundle is closed. The
        // tray and the host stay until the next SetUp or the end of the fixture.
        output.reset();
        freeClosed();
        resources::closeBundle();
    }

    // Delivers the pending deleteLater requests of all objects now. They would otherwise wait for
    // an event loop, so until this call a closed popup can still be asked whether it is closed.
    static void freeClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Closing (mouse and key events may let the freeing run at once).
    template <class Popup>
    static bool gone(const QPointer<Popup> &popup)
    {
        // The null check must come first: the QPointer is cleared once the popup is freed, and
        // only a living popup can be asked for its state.
        return popup.isNull() || popup->Closed();
    }

    // One heading, then the given number of link lines in the form "text|address". lines(1) gives
    // two lines and so a popup 188 high: 168 plus 20 for the line after the first.
    std::vector<std::string> lines(int links) const
    {
        std::vector<std::string> result{"[자유게시판]"};
        for (int i = 0; i < links; ++i)
            result.push_back("글 " + std::to_string(i) + "|https://cafe.example/c/b/" + std::to_string(i));
        return result;
    }

    // State, player and tray icon are declared before the objects built on them. Members are
    // destroyed in reverse order, so they outlive the tray, the output and the host.
    TAppState state;
    fakes::RecordingMediaPlayer player;
    fakes::RecordingTray trayIcon;
    std::unique_ptr<TTrayActivity> tray;
    std::unique_ptr<TAlertOutput> output;
    std::unique_ptr<messages::MessageWindow> host;
    bool popupsOn = true, soundOn = true, alarmSoundOn = false;
    // The origin is not (0, 0), so a placement that left out the screen's offset would give wrong
    // positions in the tests.
    QRect screen{100, 50, 1280, 800};
    std::vector<std::pair<int, int>> ranges;
    std::vector<QString> opened;
    std::vector<int> closedSlots;
    int progressHidden = 0;
    std::vector<bool> controlsEnabled;
};

} // namespace

TEST_F(PopupHost, AlertPopupWithThreeLinkLinesLooksRight)
{
    TFrmPopup *popup = output->ShowAlertPopup(
        "게시판 알림 - mirellon", AlertPopupIcon,
        {"[여행을 사랑하는 사람들]", "제주도 3박 4일 일정 \"후기\" <b>굵게</b>|https://cafe.example/a/b/1",
         "[사진 동호회]", "봄꽃 출사 모임 안내|https://cafe.example/c/d/2",
         "C:\\폴더 경로 질문|https://cafe.example/c/d/3"});
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    const QImage shot = popup->grab().toImage();
    shot.save("/tmp/popup.png");
    // Five lines: the first sits in LblMent, which the base height of 168 includes, and the other
    // four add 20 each, which makes 248.
    EXPECT_EQ(shot.size(), QSize(300, 168 + 4 * 20));
    // Every line lies inside the panel, and the panel above the OK button.
    for (QLabel *line : popup->LineLabels())
        EXPECT_TRUE(popup->PnlMain->InnerRect().contains(line->geometry())) << line->text().toStdString();
    EXPECT_LT(popup->PnlMain->geometry().bottom(), popup->BtnOk->y());
    // Under the mouse a link is drawn underlined in the hover colour, the line inside the label.
    QLabel *link = popup->LineLabels()[2];
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(link, &enter);
    const QImage hovered = link->grab().toImage();
    // Counts the pixels in the lower half that have exactly the hover colour. An underline adds
    // about one per column, so a count above half the width means it is drawn inside the label and
    // not cut off.
    int underline = 0;
    for (int x = 0; x < hovered.width(); ++x)
        for (int y = hovered.height() / 2; y < hovered.height(); ++y)
            underline += hovered.pixelColor(x, y) == TLinkLabel::HoverColor;
    EXPECT_GT(underline, hovered.width() / 2);
}

// ---------------------------------------------------------------------------------------------
// The slot table

TEST_F(PopupHost, TwentyFirstPopupReusesSlotZeroAndClosesTheFirstWhileItIsOpen)
{
    // The titles all differ, so no popup replaces another for having the same title. The slot is
    // the running counter modulo 20, which puts popup i in slot i.
    std::vector<QPointer<TFrmPopup>> popups;
    for (int i = 0; i < 20; ++i)
        popups.push_back(output->ShowAlertPopup("알림 " + std::to_string(i), AlertPopupIcon, lines(1)));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(state.Monitor.PopupSlots[i].Handle, popups[i].data()) << i;
        EXPECT_EQ(state.Monitor.PopupSlots[i].Title, "알림 " + std::to_string(i));
        EXPECT_EQ(popups[i]->Slot(), i);
    }
    EXPECT_TRUE(closedSlots.empty());

    // Counter 20 gives slot 0 again. The popup still open there is an alert too, so it is closed
    // and reported before this call returns, and the slot then names the new popup.
    QPointer<TFrmPopup> last = output->ShowAlertPopup("알림 20", AlertPopupIcon, lines(1));
    EXPECT_TRUE(popups[0]->Closed());
    EXPECT_EQ(closedSlots, std::vector<int>{0});
    EXPECT_EQ(state.Monitor.PopupSlots[0].Handle, last.data());
    EXPECT_EQ(state.Monitor.PopupSlots[0].Title, "알림 20");
    EXPECT_EQ(last->Slot(), 0);
    // The counter tells how many popups were opened in all, 21, and does not fall when one closes;
    // 20 of them are still open.
    EXPECT_EQ(output->PopupCounter, 21);
    EXPECT_EQ(output->OpenPopups().size(), 20u);
    freeClosed();
    EXPECT_TRUE(popups[0].isNull()) << "a closed popup is freed";
    EXPECT_FALSE(popups[1].isNull());
}

TEST_F(PopupHost, SameAlertTitleKeepsOnlyTheNewestPopup)
{
    QPointer<TFrmPopup> first = output->ShowAlertPopup("게시판 알림 - mirellon", AlertPopupIcon, lines(1));
    QPointer<TFrmPopup> other = output->ShowAlertPopup("카페 알림 - mirellon", AlertPopupIcon, lines(1));
    QPointer<TFrmPopup> newest = output->ShowAlertPopup("게시판 알림 - mirellon", AlertPopupIcon, lines(2));

    EXPECT_TRUE(first->Closed());
    EXPECT_FALSE(other->Closed());
    EXPECT_FALSE(newest->Closed());
    // The entry of the replaced popup is emptied, not reused: the counter goes on and the newest
    // popup takes slot 2.
    EXPECT_EQ(state.Monitor.PopupSlots[0].Handle, nullptr);
    EXPECT_EQ(state.Monitor.PopupSlots[0].Title, "");
    EXPECT_EQ(state.Monitor.PopupSlots[1].Handle, other.data());
    EXPECT_EQ(state.Monitor.PopupSlots[2].Handle, newest.data());
    EXPECT_TRUE(player.Looping()) << "the newest popup's sound plays";
    freeClosed();
    EXPECT_TRUE(first.isNull());
}

TEST_F(PopupHost, InformationPopupAlreadyShownOnlyComesToTheFront)
{
    // The second argument asks for a notice that closes itself after a minute. With no lines
    // given, the title becomes the text shown.
    TFrmHi *sent = output->ShowInfoPopup("문자를 보냈습니다.", true, {});
    // The repeated call returns the popup already open and uses up no slot, so the counter stays
    // at 1.
    EXPECT_EQ(output->ShowInfoPopup("문자를 보냈습니다.", true, {}), sent);
    EXPECT_EQ(output->PopupCounter, 1);
    EXPECT_EQ(output->OpenPopups().size(), 1u);
    EXPECT_EQ(sent->LblMent->text(), QString::fromUtf8("문자를 보냈습니다."));

    // An alert popup of that title is of the other kind: a new notice opens.
    output->ShowAlertPopup("일정 알림", AlertPopupIcon, lines(1));
    TFrmHi *notice = output->ShowInfoPopup("일정 알림", false, {});
    EXPECT_NE(notice, nullptr);
    // The first notice, the alert and the new notice make 3. A match needs the same kind as well
    // as the same title; by title alone the alert would have been found in place of a notice.
    EXPECT_EQ(output->PopupCounter, 3);

    // Reminders come without a title: the text tells them apart, so no reminder hides another.
    TFrmHi *nine = output->ShowInfoPopup("", false, {"[09:00]", "회의"});
    TFrmHi *ten = output->ShowInfoPopup("", false, {"[10:00]", "점심, 장소: 식당"});
    EXPECT_NE(nine, ten);
    EXPECT_EQ(output->ShowInfoPopup("", false, {"[09:00]", "회의"}), nine);
    // Two reminders were added to the 3 popups before. The repeated 09:00 text was matched to the
    // open reminder and not counted.
    EXPECT_EQ(output->PopupCounter, 5);
}

TEST_F(PopupHost, PopupWhoseSlotWasTakenOverLeavesTheNewerPopupAlone)
{
    // The information popup sits in slot 0; 20 popups later an alert popup takes slot 0 and the
    // notice, of the other kind, stays open.
    QPointer<TFrmHi> notice = output->ShowInfoPopup("공지", false, {});
    // Has the same effect as opening 19 more popups after the notice in slot 0: the next slot is
    // 20 modulo 20, again 0.
    output->PopupCounter = 20;
    QPointer<TFrmPopup> alert = output->ShowAlertPopup("카페 알림 - mirellon", AlertPopupIcon, lines(1));
    EXPECT_FALSE(notice->Closed());
    EXPECT_EQ(state.Monitor.PopupSlots[0].Handle, alert.data());

    // Noted before the notice closes: a later difference would mean that its closing had touched
    // the alert's sound.
    const auto callsBefore = player.Calls.size();
    // The notice still reports slot 0, but the slot now names the alert. The widget does not
    // match, so entry, sound and tray stay as they are.
    notice->ClosePopup();
    EXPECT_EQ(state.Monitor.PopupSlots[0].Handle, alert.data());
    EXPECT_EQ(state.Monitor.PopupSlots[0].Title, "카페 알림 - mirellon");
    EXPECT_EQ(player.Calls.size(), callsBefore) << "the alert's sound goes on";
    EXPECT_TRUE(player.Looping());
    EXPECT_TRUE(tray->Cycling());

    // Here the slot still names the popup that closes, so the entry is emptied. No alert is left,
    // and sound and tray activity end with it.
    alert->ClosePopup();
    EXPECT_EQ(state.Monitor.PopupSlots[0].Handle, nullptr);
    EXPECT_FALSE(player.Playing());
    EXPECT_FALSE(tray->Cycling());
    freeClosed();
    EXPECT_TRUE(notice.isNull());
    EXPECT_TRUE(alert.isNull());
}

// ---------------------------------------------------------------------------------------------
// Sound and tray while alerts are up

TEST_F(PopupHost, AlertSoundLoopsFromTheFirstPopupUntilTheLastAlertPopupCloses)
{
    QPointer<TFrmPopup> first = output->ShowAlertPopup("카페 알림 - mirellon", AlertPopupIcon, lines(1));
    // Looping is set before the source and the start of play. The whole list is compared, so an
    // extra or reordered call fails the test.
    EXPECT_EQ(player.Calls, (std::vector<std::string>{"loop on", "source /data/find.mp3", "play"}));
    EXPECT_TRUE(player.Looping());
    EXPECT_TRUE(tray->Cycling());
    // Two frames, one with the picture and one from IMAGE_NULL, take turns for as long as the
    // alert is up.
    ASSERT_EQ(tray->ImageBusy.size(), 2u);
    EXPECT_EQ(tray->ImageBusy[0], LoadTrayFrame("IMAGE_NEW"));
    EXPECT_EQ(tray->ImageBusy[1], LoadTrayFrame("IMAGE_NULL"));
    ASSERT_EQ(trayIcon.Balloons.size(), 1u);
    EXPECT_EQ(trayIcon.Balloons[0].title, QStringLiteral("Mirellon"));
    EXPECT_EQ(trayIcon.Balloons[0].text, QString::fromUtf8("카페 알림 - mirellon"));
    EXPECT_EQ(trayIcon.Balloons[0].timeoutMs, 10000);

    TFrmPopup *second = output->ShowAlertPopup("게시판 알림 - mirellon", AlertPopupIcon, lines(1));
    QTest::mouseClick(first->BtnClose, Qt::LeftButton);
    EXPECT_TRUE(gone(first));
    EXPECT_TRUE(player.Looping()) << "an alert popup is still up";
    EXPECT_TRUE(tray->Cycling());
    // HideProgress runs when the tray activity is switched off, so zero shows that the output did
    // not ask for that while the second alert was open.
    EXPECT_EQ(progressHidden, 0);

    // Closing the last alert makes the output return true. The host then switches the tray
    // activity off, which stops the player, takes down the balloon, hides the progress and enables
    // the main controls, once each.
    QTest::mouseClick(second->BtnOk, Qt::LeftButton);
    EXPECT_FALSE(player.Playing());
    EXPECT_FALSE(player.Loop());
    EXPECT_EQ(player.Calls.back(), "stop");
    EXPECT_FALSE(tray->Cycling());
    EXPECT_TRUE(trayIcon.Icons.back().isNull()) << "the program's icon again";
    EXPECT_FALSE(trayIcon.BalloonUp);
    EXPECT_EQ(progressHidden, 1);
    EXPECT_EQ(controlsEnabled, std::vector<bool>{true});
}

TEST_F(PopupHost, SoundStoppedFromTheTrayStaysStoppedWhenAPopupCloses)
{
    TFrmPopup *first = output->ShowAlertPopup("카페 알림 - mirellon", AlertPopupIcon, lines(1));
    output->ShowAlertPopup("게시판 알림 - mirellon", AlertPopupIcon, lines(1));
    tray->SetTrayActivity(false, {}); // a click on the cycling tray icon
    EXPECT_FALSE(player.Playing());
    // The calls so far, the stop included. Closing one of the two alerts must add none: the other
    // alert is still up, but its sound was stopped on purpose and must not start again.
    const auto calls = player.Calls;
    first->ClosePopup();
    EXPECT_EQ(player.Calls, calls);
    EXPECT_FALSE(tray->Cycling());
}

TEST_F(PopupHost, SwitchesDecideWhatAnAlertShowsAndPlays)
{
    struct Case {
        const char *name;
        bool popups, sound;
        bool popupShown, soundPlayed, trayCycling;
    };
    // The popup switch rules over the rest: without a popup there is neither sound nor tray
    // activity, even with the sound on. The sound switch silences the player alone, and the tray
    // still cycles.
    const Case cases[] = {
        {"popups and sound", true, true, true, true, true},
        {"sound off", true, false, true, false, true},
        {"popups off", false, true, false, false, false},
        {"everything off", false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first round drops what the framework's SetUp built, and the last round leaves its
        // objects to the framework's TearDown. The recorders are replaced in between, so each case
        // counts from zero.
        TearDown();
        player = fakes::RecordingMediaPlayer();
        trayIcon = fakes::RecordingTray();
        SetUp();
        // SetUp does not reset the two switches, so each case sets both before it shows the alert.
        popupsOn = c.popups;
        soundOn = c.sound;
        TFrmPopup *popup = output->ShowAlertPopup("카페 알림 - mirellon", AlertPopupIcon, lines(1));
        EXPECT_EQ(popup != nullptr, c.popupShown);
        EXPECT_EQ(player.Looping(), c.soundPlayed);
        EXPECT_EQ(tray->Cycling(), c.trayCycling);
        EXPECT_EQ(trayIcon.Balloons.size(), c.trayCycling ? 1u : 0u);
        EXPECT_EQ(output->PopupCounter, c.popupShown ? 1 : 0);
        if (!c.popupShown) {
            // Stricter than not looping: the player must not have been touched at all.
            EXPECT_TRUE(player.Calls.empty());
        }
    }
}

TEST_F(PopupHost, WakeUpSoundLoopsUntilItsNoticeClosesAndTheAlertSoundComesBack)
{
    alarmSoundOn = true;
    TFrmPopup *alert = output->ShowAlertPopup("카페 알림 - mirellon", AlertPopupIcon, lines(1));
    // There is one player, so the reminder's sound replaces the alert's, and the output keeps the
    // reminder as owner of the sound.
    TFrmHi *reminder = output->ShowInfoPopup("", false, {"[09:00]", "회의"});
    EXPECT_EQ(player.Source(), QStringLiteral("mp3/wakeup.mp3"));
    EXPECT_TRUE(player.Looping());
    EXPECT_EQ(output->SoundOwner(), reminder);

    // The owner closes while an alert is still up, so the player goes back to the alert's file
    // instead of stopping. The tray was cycling for the alert and goes on.
    reminder->ClosePopup();
    EXPECT_EQ(player.Source(), QStringLiteral("/data/find.mp3"));
    EXPECT_TRUE(player.Looping());
    EXPECT_TRUE(tray->Cycling());

    alert->ClosePopup();
    EXPECT_FALSE(player.Playing());

    // A notice alone: its sound ends with it; without the setting there is none.
    TFrmHi *notice = output->ShowInfoPopup("알림", false, {});
    EXPECT_TRUE(player.Looping());
    notice->ClosePopup();
    EXPECT_FALSE(player.Playing());
    alarmSoundOn = false;
    // Drops the calls of the steps before, so the check below sees only what the last notice
    // causes.
    player.Calls.clear();
    output->ShowInfoPopup("조용한 알림", false, {});
    EXPECT_TRUE(player.Calls.empty());
}

// ---------------------------------------------------------------------------------------------
// Placement

TEST_F(PopupHost, FirstPopupIsCentredAndLaterOnesLandAtRandomFullyOnTheScreen)
{
    TFrmPopup *first = output->ShowAlertPopup("알림 1", AlertPopupIcon, lines(1));
    const QSize size(300, 188);
    EXPECT_EQ(first->size(), size);
    // Centred on the screen area with its offset: x is 100 + 490 = 590 and y is 50 + 306 = 356.
    EXPECT_EQ(first->pos(), QPoint(100 + (1280 - 300) / 2, 50 + (800 - 188) / 2));
    EXPECT_TRUE(ranges.empty());

    TFrmHi *second = output->ShowInfoPopup("알림 2", false, {"[a]", "b"});
    // Both bounds are inclusive offsets from the screen's corner: 0 to 979 across and 0 to 611
    // down. The popup has two lines and is 300 by 188 like the first.
    EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 1280 - 300 - 1}, {0, 800 - 188 - 1}}));
    EXPECT_EQ(second->pos(), QPoint(100 + 979, 50 + 611));
    // At the largest offsets the popup starts at (1079, 661). Its last column is 1378 and its last
    // row 848, each one pixel inside the screen's edge.
    EXPECT_TRUE(screen.contains(second->geometry()));
}

TEST_F(PopupHost, PopupLargerThanTheScreenIsPlacedOnIt)
{
    // Smaller than the popup of 300 by 188 both ways. Centring would give x = 10 - 25 = -15, off
    // the screen, so the popup is put at the screen's top left corner.
    screen = QRect(10, 20, 250, 150);
    TFrmPopup *first = output->ShowAlertPopup("알림 1", AlertPopupIcon, lines(1));
    EXPECT_EQ(first->pos(), QPoint(10, 20));
    TFrmPopup *second = output->ShowAlertPopup("알림 2", AlertPopupIcon, lines(1));
    EXPECT_EQ(second->pos(), QPoint(10, 20));
    // The upper bound for the second popup would be 250 - 300 - 1 = -51. No random number is drawn
    // from such a range; the corner is used directly.
    EXPECT_TRUE(ranges.empty());
}

TEST_F(PopupHost, PopupSlidesDownIntoItsPlace)
{
    output->SlideMs = 200;
    TFrmPopup *popup = output->ShowAlertPopup("알림", AlertPopupIcon, lines(1));
    // The final place, kept apart from the position, which changes during the slide.
    const QPoint target = popup->Target();
    ASSERT_NE(popup->SlideAnimation(), nullptr);
    EXPECT_EQ(popup->SlideAnimation()->duration(), 200);
    EXPECT_LT(popup->y(), target.y());
    EXPECT_EQ(popup->x(), target.x());
    // Sets the animation's clock by hand, so the test does not wait and its result does not depend
    // on timing.
    popup->SlideAnimation()->setCurrentTime(100);
    const int halfway = popup->y();
    EXPECT_LT(halfway, target.y());
    EXPECT_EQ(popup->mask().boundingRect().bottom(), popup->height() - 1) << "the bottom shows first";
    // The mask leaves out as many rows at the top as the popup is still above its place. At 50
    // pixels above, a popup of 188 rows shows its lowest 138.
    EXPECT_EQ(popup->mask().boundingRect().height(), popup->height() - (target.y() - halfway))
        << "only the part below the place's top edge shows";
    popup->SlideAnimation()->setCurrentTime(200);
    EXPECT_EQ(popup->pos(), target);
    // An empty mask means that none is set, so the whole window can be drawn and clicked again.
    EXPECT_TRUE(popup->mask().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Lines and layout

TEST_F(PopupHost, ShortLinesKeepTheDesignWidthAndEveryLineGetsItsLabelBelowTheFirst)
{
    TFrmPopup *popup = output->ShowAlertPopup(
        "카페 알림 - mirellon", AlertPopupIcon,
        {"[새 댓글]", "댓글이 달렸습니다|https://cafe.example/c/b/7", "[등업]", "등급이 올랐습니다"});
    EXPECT_EQ(popup->size(), QSize(300, 168 + 3 * 20));
    EXPECT_EQ(popup->PnlMain->size(), QSize(280, 82 + 3 * 20));
    EXPECT_EQ(popup->LblMent->text(), QString::fromUtf8("[새 댓글]"));
    // Four lines but three labels: the first line is the text of LblMent. Index 0 here is the
    // second line given.
    ASSERT_EQ(popup->LineLabels().size(), 3u);

    // The class of the label tells the kind of line: one that starts with "[" becomes a heading
    // and the others become links. The checks on the pointers keep the later ones from using a
    // failed cast.
    auto *link = qobject_cast<TLinkLabel *>(popup->LineLabels()[0]);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QString::fromUtf8("댓글이 달렸습니다"));
    EXPECT_EQ(link->Target, QStringLiteral("https://cafe.example/c/b/7"));
    auto *heading = qobject_cast<TShadowLabel *>(popup->LineLabels()[1]);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->FontColor(), popup->LblMent->FontColor());
    EXPECT_EQ(heading->ShadowColor(), popup->LblMent->ShadowColor());
    auto *bare = qobject_cast<TLinkLabel *>(popup->LineLabels()[2]);
    ASSERT_NE(bare, nullptr) << "a line without \"[\" is a link line";
    // The line has no "|", so the whole of it is text and the target stays empty.
    EXPECT_TRUE(bare->Target.isEmpty());

    for (std::size_t i = 0; i < popup->LineLabels().size(); ++i) {
        EXPECT_EQ(popup->LineLabels()[i]->x(), popup->LblMent->x());
        // The first label stands 20 below LblMent, hence i + 1.
        EXPECT_EQ(popup->LineLabels()[i]->y(), popup->LblMent->y() + 20 * static_cast<int>(i + 1));
    }
    // Integer division gives x = 112; with a height of 228 the button starts at y = 191. The close
    // button is placed from the right edge in the same way.
    EXPECT_EQ(popup->BtnOk->geometry(), QRect((300 - 75) / 2, popup->height() - 37, 75, 25));
    EXPECT_EQ(popup->ImgNotify->x(), (280 - 40) / 2);
    EXPECT_EQ(popup->BtnClose->x(), 300 - 21);
}

TEST_F(PopupHost, LongestLineWidensTheWindowByItsShownTextOnly)
{
    const std::string longText = "아주 긴 제목이 붙은 게시물 하나가 새로 올라왔습니다 확인해 보세요";
    TFrmPopup *popup = output->ShowAlertPopup(
        "게시판 알림 - mirellon", AlertPopupIcon,
        {"[카페]", longText + "|https://cafe.example/a-very-long-address/that/does/not/count/1234567890"});
    TShadowLabel measure;
    // The same class and font as in the popup; otherwise the measured width could not be compared
    // with the popup's.
    measure.setFont(popup->LblMent->font());
    measure.setText(QString::fromStdString(longText));
    measure.adjustSize();
    // Wider than the whole panel at the design width of 280, so the popup has to grow; with
    // narrower text the test would prove nothing.
    ASSERT_GT(measure.width(), 280);
    EXPECT_EQ(popup->width(), measure.width() + 68);
    EXPECT_EQ(popup->PnlMain->width(), popup->width() - 20);
    // The window is the text plus 68 and the panel 20 less, so 48 remain and the text starts at x
    // = 24. Lines share this left edge, so a short heading is not centred by itself.
    EXPECT_EQ(popup->LblMent->x(), (popup->PnlMain->width() - measure.width()) / 2) << "the longest line is centred";
    EXPECT_EQ(popup->BtnOk->x(), (popup->width() - 75) / 2);
    EXPECT_EQ(popup->BtnClose->x(), popup->width() - 21);
}

TEST_F(PopupHost, TextsAreShownAsPlainText)
{
    TFrmPopup *alert = output->ShowAlertPopup("<b>게시판</b> 알림", AlertPopupIcon,
                                              {"[<i>카페</i>]", "<b>글</b> &amp; 제목|https://cafe.example/1"});
    EXPECT_EQ(alert->windowTitle(), QString::fromUtf8("<b>게시판</b> 알림"));
    // With the format fixed to plain text, QLabel does not guess from the content whether a title
    // is markup, so tags and entities in a title appear letter by letter.
    EXPECT_EQ(alert->LblMent->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->LblMent->text(), QString::fromUtf8("[<i>카페</i>]"));
    EXPECT_EQ(alert->LineLabels()[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->LineLabels()[0]->text(), QString::fromUtf8("<b>글</b> &amp; 제목"));

    TFrmHi *notice = output->ShowInfoPopup("", false, {"[<u>09:00</u>]", "<img src=x>"});
    // A notice without a title still gets a window title, the program's name.
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("Mirellon"));
    EXPECT_EQ(notice->LblMent->text(), QString::fromUtf8("[<u>09:00</u>]"));
    ASSERT_EQ(notice->LineLabels().size(), 1u);
    EXPECT_EQ(notice->LineLabels()[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(notice->LineLabels()[0]->text(), QStringLiteral("<img src=x>"));
    EXPECT_EQ(qobject_cast<TLinkLabel *>(notice->LineLabels()[0]), nullptr) << "notices have no links";
}

TEST_F(PopupHost, LinkLinesLightUpUnderTheMouseAndOpenTheirPage)
{
    TFrmPopup *popup = output->ShowAlertPopup("카페 알림 - mirellon", AlertPopupIcon,
                                              {"[카페]", "새 글|https://cafe.example/c/b/9", "[다른 카페]"});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    auto *link = qobject_cast<TLinkLabel *>(popup->LineLabels()[0]);
    ASSERT_NE(link, nullptr);
    // Noted before the hover, because the label must come back to exactly this colour afterwards.
    const QColor normal = link->palette().color(QPalette::WindowText);

    // The enter and leave events are sent straight to the label, so the real mouse pointer plays
    // no part.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(254, 104, 61));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), normal);
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);

    QTest::mouseClick(link, Qt::LeftButton);
    // Index 1 is the second heading. The click on it must open nothing, so one address is expected
    // from two clicks.
    QTest::mouseClick(popup->LineLabels()[1], Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("https://cafe.example/c/b/9")});
    EXPECT_FALSE(popup->Closed());
}

// ---------------------------------------------------------------------------------------------
// Closing

TEST_F(PopupHost, EveryWayOfClosingTellsTheSlotAndFreesThePopup)
{
    QLineEdit elsewhere; // another window of the program
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));

    struct Case {
        const char *name;
        std::function<void(TPopupForm *)> close;
    };
    // Keys go to a QWindow, from where Qt passes them on to the widgets, and once to the widget
    // directly. The cases with another window need the popup to react to keys it does not receive
    // itself.
    const Case cases[] = {
        {"close button", [](TPopupForm *p) { QTest::mouseClick(p->BtnClose, Qt::LeftButton); }},
        {"OK button", [](TPopupForm *p) { QTest::mouseClick(p->BtnOk, Qt::LeftButton); }},
        {"Enter in the popup", [](TPopupForm *p) { QTest::keyClick(p->windowHandle(), Qt::Key_Return); }},
        {"Esc in the popup", [](TPopupForm *p) { QTest::keyClick(p->windowHandle(), Qt::Key_Escape); }},
        {"Esc in another window", [&](TPopupForm *) { QTest::keyClick(elsewhere.windowHandle(), Qt::Key_Escape); }},
        {"Enter in another window", [&](TPopupForm *) { QTest::keyClick(elsewhere.windowHandle(), Qt::Key_Enter); }},
        {"Esc to the popup's widgets", [](TPopupForm *p) { QTest::keyClick(p, Qt::Key_Escape); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        closedSlots.clear();
        QPointer<TFrmPopup> popup = output->ShowAlertPopup("카페 알림 - mirellon", AlertPopupIcon, lines(1));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        // Read before closing, since the popup may already be freed afterwards. The counter goes
        // on from case to case, so the slot is a new one each time.
        const int slot = popup->Slot();
        c.close(popup);
        EXPECT_TRUE(gone(popup));
        EXPECT_TRUE(popup.isNull() || !popup->isVisible());
        // Exactly one report per closing, even when the same key passes through both the window
        // and its widget.
        EXPECT_EQ(closedSlots, std::vector<int>{slot});
        EXPECT_EQ(state.Monitor.PopupSlots[slot].Handle, nullptr);
        freeClosed();
        EXPECT_TRUE(popup.isNull());
    }
}

TEST_F(PopupHost, KeysActOnTheNewestOpenPopupOnly)
{
    QLineEdit elsewhere;
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    // The three take slots 0, 1 and 2, so closing from the newest backwards reports 2 and then 1.
    QPointer<TFrmPopup> a = output->ShowAlertPopup("a", AlertPopupIcon, lines(1));
    QPointer<TFrmHi> b = output->ShowInfoPopup("b", false, {});
    QPointer<TFrmPopup> c = output->ShowAlertPopup("c", AlertPopupIcon, lines(1));

    QTest::keyClick(elsewhere.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(gone(c));
    EXPECT_FALSE(gone(b));
    freeClosed(); // the closed popup is gone before the next key
    QTest::keyClick(elsewhere.windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(gone(b));
    EXPECT_FALSE(gone(a));
    EXPECT_EQ(closedSlots, (std::vector<int>{2, 1}));

    // A key pressed in a popup acts on that popup, and the older one goes on taking keys.
    QPointer<TFrmHi> d = output->ShowInfoPopup("d", false, {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a));
    // Typed in the older popup while the newer one is open: the popup that has the key comes
    // before the newest one.
    QTest::keyClick(a->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(gone(a));
    EXPECT_FALSE(gone(d));
    // A letter is neither Enter nor Esc and closes nothing.
    QTest::keyClick(elsewhere.windowHandle(), Qt::Key_A);
    EXPECT_FALSE(gone(d));
    QTest::keyClick(elsewhere.windowHandle(), Qt::Key_Enter);
    EXPECT_TRUE(gone(d));
}

TEST_F(PopupHost, NoticeClosesItselfAfterAMinuteOnlyWhenAsked)
{
    TFrmHi *kept = output->ShowInfoPopup("그대로", false, {});
    EXPECT_FALSE(kept->TmrOff->isActive());

    QPointer<TFrmHi> timed = output->ShowInfoPopup("잠시", true, {"[알림]", "문자를 보냈습니다."});
    EXPECT_TRUE(timed->TmrOff->isActive());
    EXPECT_EQ(timed->TmrOff->interval(), 60000);
    const int slot = timed->Slot();
    // Calls the timer's handler directly instead of waiting for a minute.
    timed->TmrOffTimer();
    EXPECT_TRUE(timed->Closed());
    // The popup can still be read here: closed, but not freed before freeClosed. A timer left
    // running could fire on a closed notice.
    EXPECT_FALSE(timed->TmrOff->isActive());
    EXPECT_EQ(closedSlots, std::vector<int>{slot});
    EXPECT_FALSE(kept->Closed());
    freeClosed();
    EXPECT_TRUE(timed.isNull());
}

// ---------------------------------------------------------------------------------------------
// Tray activity

TEST_F(PopupHost, BusyFramesCycleWithABalloonUntilTheActivityEnds)
{
    tray->ShowBusy("게시판 리스트를 읽습니다...");
    ASSERT_EQ(tray->ImageBusy.size(), 8u);
    EXPECT_TRUE(tray->Cycling());
    EXPECT_EQ(tray->CycleTimer->interval(), 400);
    EXPECT_EQ(tray->Tag, 1);
    ASSERT_EQ(trayIcon.Balloons.size(), 1u);
    EXPECT_EQ(trayIcon.Balloons[0].title, QStringLiteral("Mirellon"));
    EXPECT_EQ(trayIcon.Balloons[0].text, QString::fromUtf8("게시판 리스트를 읽습니다..."));
    EXPECT_EQ(trayIcon.Balloons[0].timeoutMs, 10000);

    // The current icon as an image in ARGB32. QImage compares formats as well as pixels, so both
    // sides need the same format.
    auto shown = [this] { return trayIcon.Icons.back().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32); };
    EXPECT_EQ(shown(), LoadTrayFrame("IMAGE_BUSY0"));
    for (int i = 1; i <= 8; ++i) {
        // Steps by hand instead of waiting 400 ms. After the step to frame 7, the eighth wraps
        // round to frame 0.
        tray->CycleTick();
        EXPECT_EQ(shown(), LoadTrayFrame("IMAGE_BUSY" + std::to_string(i % 8))) << i;
    }
    // Guards the loop above: if the pictures were alike, its comparisons would hold without a
    // change of frame.
    EXPECT_NE(LoadTrayFrame("IMAGE_BUSY0"), LoadTrayFrame("IMAGE_BUSY1"));

    // Every step shows busy again; a step without a text brings no balloon.
    tray->ShowBusy("");
    EXPECT_EQ(trayIcon.Balloons.size(), 1u);
    EXPECT_EQ(tray->Frame(), 0u);

    tray->SetTrayActivity(false, {});
    EXPECT_FALSE(tray->Cycling());
    EXPECT_TRUE(tray->ImageBusy.empty());
    EXPECT_EQ(tray->Tag, 0);
    EXPECT_FALSE(trayIcon.BalloonUp);
    EXPECT_TRUE(trayIcon.Icons.back().isNull());
    EXPECT_EQ(progressHidden, 1);
    // Ending the activity switches looping off and stops the player even though no sound was
    // playing here.
    EXPECT_EQ(player.Calls, (std::vector<std::string>{"loop off", "stop"}));
    EXPECT_EQ(controlsEnabled, std::vector<bool>{true});
}

TEST(TrayFrames, KeyColourBecomesTransparentAndTheRestStays)
{
    QImage picture(3, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(255, 0, 255));
    // One step away from the key colour in blue. It must stay opaque, so the match is exact and
    // allows no tolerance.
    picture.setPixel(1, 0, qRgb(255, 0, 254));
    picture.setPixel(2, 0, qRgb(0, 128, 0));
    const QImage frame = TrayFrame(picture);
    EXPECT_EQ(qAlpha(frame.pixel(0, 0)), 0);
    // qRgb gives an alpha of 255, so this checks the opacity as well as the colour.
    EXPECT_EQ(frame.pixel(1, 0), qRgb(255, 0, 254));
    EXPECT_EQ(frame.pixel(2, 0), qRgb(0, 128, 0));

    ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
    EXPECT_EQ(LoadTrayFrame("IMAGE_NEW").size(), QSize(16, 16));
    // An unknown name gives a null image rather than a failure.
    EXPECT_TRUE(LoadTrayFrame("IMAGE_NO_SUCH_PICTURE").isNull());
    resources::closeBundle();
}

// ---------------------------------------------------------------------------------------------
// Pages of link lines

TEST(LinkPages, OpenInTheProgramsBrowserWindowsReusingOneThatShowsThePage)
{
    ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
    fakes::useTestProfile();
    fakes::FakePageServer server;
    auto &registry = browser::Registry::instance();
    // The registry is shared by the whole process, so windows are counted from this number and not
    // from zero.
    const auto before = registry.topLevelWindows().size();
    // Made without the alert output, so no OpenLink callback is set up and a click takes the
    // popup's own way to the browser.
    QPointer<TFrmPopup> popup = new TFrmPopup();
    popup->Fill("카페 알림 - mirellon", {"[카페]", "새 글|" + server.url("/keys").toString().toStdString(),
                                         "잘못된 주소|javascript:alert(1)", "파일|file:///etc/passwd"});
    popup->show();
    // The cast is unchecked. It holds because the three lines after the heading do not start with
    // "[" and so are link labels.
    auto click = [&](int line) { static_cast<TLinkLabel *>(popup->LineLabels()[line])->Click(); };

    click(0);
    ASSERT_EQ(registry.topLevelWindows().size(), before + 1);
    browser::BrowserWindow *opened = registry.topLevelWindows().back();
    EXPECT_TRUE(opened->isShown());
    // The address appears only after the page has begun to load. The second click comes after this
    // wait, when the window can be recognised as showing the page.
    EXPECT_TRUE(fakes::waitFor([&] { return opened->address() == server.url("/keys"); }));
    click(0);
    EXPECT_EQ(registry.topLevelWindows().size(), before + 1) << "the window showing the page is reused";
    click(1);
    click(2);
    EXPECT_EQ(registry.topLevelWindows().size(), before + 1) << "only web addresses are opened";

    delete popup.data();
    fakes::closeAllWindows();
    resources::closeBundle();
}
