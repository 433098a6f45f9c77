// The SMS window over the send routine and scripted portal drivers.
#include "sms/sms.h"

#include "controls/AlignEdit.h"
#include "controls/EzBtn.h"
#include "controls/HyperGrid.h"
#include "controls/PhoneEdit.h"
#include "controls/StatusBar.h"
#include "controls/uMDTabSet.h"
#include "fakes/file_bytes.h"
#include "core/data.h"
#include "fakes/find_child.h"
#include "fakes/manual_step_clock.h"
#include "fakes/scripted_sms_driver.h"
#include "fakes/temp_home.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/text.h"
#include "sms/sent.h"
#include "sms/senthistory.h"
#include "sms/smsobj.h"
#include "sms/smssend.h"
#include "sms/special.h"
#include "sms/sent_history_read.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QListWidget>
#include <QMimeData>
#include <QTreeWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <map>

using fakes::child;

namespace {

using fakes::ScriptedDriver;

// The window and the real send routine over three scripted drivers, with a clock and step timers
// that move only when a test moves them. A test opens the window, presses its buttons and then
// plays the portal through reportCount, confirm or fail on the driver. The one account belongs to
// the SK driver, so a send goes there unless a test chooses otherwise.
class SmsWindow : public ::testing::Test {
protected:
    SmsWindow() : env{browser::Registry::instance(), steps, {}}, now(*dt::encode({2024, 1, 2, 14, 5, 0, 0}))
    {
        MessageBox::reset();
        // The handler and the message box script are shared by the whole process, so the
        // destructor has to put them back for the next test.
        previousHandler = dialogs::setUnansweredHandler([](const std::string &) {});
        store.SKTDriver = std::make_unique<ScriptedDriver>(env, 0);
        store.KTMobileDriver = std::make_unique<ScriptedDriver>(env, 1);
        store.ChollianDriver = std::make_unique<ScriptedDriver>(env, 2);
        // A new window takes this as its sender number; tests that need an empty sender clear it
        // before opening.
        store.Settings.CellPhone = "01099998888";
        auto a = std::make_unique<TSMSAccount>();
        a->Kind = 0;
        a->UserId = "user1";
        a->Password = "pw1";
        a->Driver = store.SKTDriver.get();
        store.SmsAccountList.push_back(std::move(a));
        SmsSendUi ui;
        ui.SetStatusPanel = [this](int p, const std::string &t) { mainPanels[p] = t; };
        sender = std::make_unique<PortalSmsSender>(store, state, steps, now, home.path().toStdString(), ui);
        sender->BindSmsEvents();
    }
    // Takes things down against the order of use: the window works with the routine, and the
    // routine with the drivers in the store, which goes last as a member.
    ~SmsWindow() override
    {
        window.reset();
        sender.reset();
        MessageBox::reset();
        dialogs::setUnansweredHandler(previousHandler);
    }

    SmsWindowContext context()
    {
        SmsWindowContext c{store, *sender, state, now, home.path().toStdString(), {}, {}};
        c.PersonNameOfPhone = [](const std::string &n) { return n == "01022223333" ? std::string("김철수") : std::string(); };
        // Stands in for the settings window: it notes which tab was asked for and answers false.
        c.ShowSettings = [this](QWidget *, int tab) {
            settingsTabs.push_back(tab);
            return false;
        };
        return c;
    }
    // The old window is reset before the new one is built; a plain assignment would construct the
    // second while the first still exists. The reference is valid until the next open or
    // window.reset.
    TFrmSMS &open()
    {
        window.reset(); // one window at a time, as the launchers open it
        window = std::make_unique<TFrmSMS>(context());
        return *window;
    }

    // The cast holds because the constructor puts a ScriptedDriver into each of the three slots.
    ScriptedDriver &skt() { return static_cast<ScriptedDriver &>(*store.SKTDriver); }
    ScriptedDriver &kt() { return static_cast<ScriptedDriver &>(*store.KTMobileDriver); }
    ScriptedDriver &chollian() { return static_cast<ScriptedDriver &>(*store.ChollianDriver); }
    // Needs the account the constructor added, so it must not be called once a test has cleared
    // the list.
    TSMSAccount &account() { return *store.SmsAccountList[0]; }

    QPlainTextEdit *memo() { return child<QPlainTextEdit>(*window, "MmContent"); }
    THyperGrid *grid() { return child<THyperGrid>(*window, "HygData"); }
    QString counter() { return child<QLabel>(*window, "LblLong")->text(); }
    QString panel(int i) { return child<TStatusBar>(*window, "StatusBar")->PanelText(i); }
    QPushButton *button(const char *name) { return child<QPushButton>(*window, name); }
    TPhoneEdit *senderEdit() { return child<TPhoneEdit>(*window, "EdSender"); }
    void press(const char *name) { button(name)->click(); }
    // The user types into (or pastes into) the number cell of a grid row and leaves the cell.
    void editNumber(int row, const QString &text)
    {
        // A failed ASSERT in here leaves this helper only; the calling test goes on and has to
        // check the recipients itself.
        THyperGrid *g = grid();
        ASSERT_TRUE(g->SetCurrentCell(2, row));
        g->SetEditorMode(true);
        // The editor is a line edit inside the viewport and exists only while editor mode is on.
        auto *editor = g->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        g->SetEditorMode(false);
        QApplication::processEvents();
        // The closed editor goes, so that the next edit finds its own.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> out;
        for (const auto &s : MessageBox::shown())
            out.push_back(s.text);
        return out;
    }
    // The driver logged in and on its page, the account connected.
    void connected(int count = 10)
    {
        // Driver and account must agree: the driver carries the account's user and is Ready, and
        // the account's State is 1, as after a login. With both set, a press on send goes out
        // without logging in.
        skt().UserId = "user1";
        skt().UserPasswd = "pw1";
        skt().iAvailable = count;
        skt().State = SmsState::Ready;
        account().State = 1;
    }
    RecordList<TSentItem> history() const { return readSentHistory(home.path()); }

    dialogs::UnansweredHandler previousHandler;
    TempHome home;
    // Has to stay above env, which is built from it; members are constructed in the order of
    // declaration.
    fakes::ManualStepClock steps;
    SmsDriverEnv env;
    dt::ManualClock now;
    TDataStore store;
    SmsSendState state;
    std::unique_ptr<PortalSmsSender> sender;
    std::unique_ptr<TFrmSMS> window;
    std::map<int, std::string> mainPanels;
    std::vector<int> settingsTabs;
};

// The same box answers too many recipients on sending and too many rows in the grid.
const char *const kLimit = "최대 10개까지 동시전송이 가능합니다.";

// Typed as the input method delivers it: key events that carry the character.
void typeText(QWidget *w, const QString &s)
{
    // The key code is 0 and the character travels as the event's text, so Hangul can be typed, for
    // which there is no key.
    for (const QChar ch : s) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
    }
}

// Repeats whole strings, so a Hangul letter of three UTF-8 bytes is never split.
std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

TEST_F(SmsWindow, AddsOnlyNewMobileNumbersAsDigits)
{
    TFrmSMS &w = open();
    // stored and shownName count only where added is true. A number must begin as a mobile number
    // and have at least nine digits: 010123456 goes in, though sending refuses it later, while
    // 01012345 and the 02 number do not.
    struct Case {
        std::string name, number;
        bool added;
        std::string stored, shownName;
    } cases[] = {
        {"", "010-1234-5678", true, "01012345678", ""},
        {"", "01012345678", false, "", ""},
        {"", "010.1234.5678", false, "", ""}, // the same phone written with dots
        {"", "0101234567", true, "0101234567", ""},
        {"", "010123456", true, "010123456", ""},
        {"", "01012345", false, "", ""},
        {"", "0212345678", false, "", ""},
        {"", "01022223333", true, "01022223333", "김철수"}, // the address book names it
        {repeat("가", 11), "01055556666", true, "01055556666", repeat("가", 10)},
    };
    // The list may grow by added cases only; a refused number must not leave an entry behind.
    std::size_t count = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(w.AddRecipient(c.name, c.number), c.added) << c.number;
        if (!c.added)
            continue;
        ++count;
        ASSERT_EQ(w.Recipients().size(), count);
        EXPECT_EQ(w.Recipients().back()->Number.str(), c.stored);
        EXPECT_EQ(w.Recipients().back()->Name.str(), c.shownName);
    }
    w.RefreshRecipients();
    // Five of the nine cases were added.
    EXPECT_EQ(child<QLabel>(w, "LblCapture")->text().toStdString(), "받는 사람: 5명");
    EXPECT_EQ(grid()->CellText(2, 1), "010-1234-5678");
    EXPECT_EQ(grid()->CellText(1, 4), "김철수");
    // The header and ten rows, of which five are filled: the grid keeps its empty rows for typing.
    EXPECT_EQ(grid()->RowCount(), 11);
}

TEST_F(SmsWindow, TheCounterAndTheCutFollowThePortal)
{
    open();
    // Lengths are CP949 bytes, two for a Hangul letter: 41 letters are 82 bytes and SK keeps 40,
    // while KT keeps 70 of 75 for its 140. After 79 letters "a" a Hangul letter would end at byte
    // 81, so it is dropped whole and 79 remain. A line break counts as one byte, like the blank
    // that replaces it for SK: 4 + 1 + 2 = 7.
    struct Case {
        const char *what;
        TSMSObj *driver;
        std::string typed, kept, count;
    } cases[] = {
        {"no portal yet: nothing is cut", nullptr, repeat("가", 41), repeat("가", 41), "82/80 Bytes"},
        {"SK Hangul", &skt(), repeat("가", 41), repeat("가", 40), "80/80 Bytes"},
        {"SK ASCII", &skt(), repeat("a", 81), repeat("a", 80), "80/80 Bytes"},
        {"SK half a character", &skt(), repeat("a", 79) + "가", repeat("a", 79), "79/80 Bytes"},
        {"SK line break", &skt(), "가나\n다", "가나 다", "7/80 Bytes"},
        {"KT", &kt(), repeat("가", 75), repeat("가", 70), "140/140 Bytes"},
        {"Chollian line break", &chollian(), "가나\n다", "가나\n다", "7/80 Bytes"},
    };
    for (const Case &c : cases) {
        // Set before the text, because the cut happens while the text changes and looks at the
        // current driver.
        state.CurrentSmsDriver = c.driver;
        memo()->setPlainText(text::qs(c.typed));
        EXPECT_EQ(text::us(memo()->toPlainText()), c.kept) << c.what;
        EXPECT_EQ(counter().toStdString(), c.count) << c.what;
        std::string trimmed = c.typed;
        if (c.driver) {
            // The routine trims on its own before sending. Both must cut alike, or the portal
            // would get another text than the window shows.
            TrimSmsText(store, c.driver, trimmed);
            EXPECT_EQ(trimmed, c.kept) << c.what << ": the routine's own view";
        }
    }
}

// Replacing the break means writing to the memo from its own change handling. Setting the whole
// text anew would put the caret at 0; it has to stand behind the new blank, at 3.
TEST_F(SmsWindow, ALineBreakTurnedIntoABlankKeepsTheCaret)
{
    open();
    state.CurrentSmsDriver = &skt();
    memo()->setPlainText("abcd");
    QTextCursor c = memo()->textCursor();
    c.setPosition(2);
    memo()->setTextCursor(c);
    memo()->insertPlainText("\n");
    EXPECT_EQ(memo()->toPlainText().toStdString(), "ab cd");
    EXPECT_EQ(memo()->textCursor().position(), 3);
}

TEST_F(SmsWindow, SendIsOfferedWithATextAndARecipientOnly)
{
    TFrmSMS &w = open();
    // Without a portal the counter still names 80 bytes as the limit, although nothing is cut.
    EXPECT_EQ(counter().toStdString(), "0/80 Bytes");
    EXPECT_FALSE(button("BtnSend")->isEnabled());
    memo()->setPlainText("안녕");
    EXPECT_FALSE(button("BtnSend")->isEnabled());
    w.AddRecipient("", "01011112222");
    // The button follows AddRecipient at once; the grid has not been refreshed here.
    EXPECT_TRUE(button("BtnSend")->isEnabled());
    press("BtnReset");
    EXPECT_FALSE(button("BtnSend")->isEnabled());
}

// Typed into the grid, added by a launcher, pasted with separators: one login, then the message goes
// out to exactly those numbers when the portal reports its count, with no second press.
TEST_F(SmsWindow, ASendWaitsForTheLoginAndGoesOutOnce)
{
    TFrmSMS &w = open();
    // The number of the settings, grouped for display.
    EXPECT_EQ(senderEdit()->text().toStdString(), "010-9999-8888");
    w.AddRecipient("김철수", "01022223333");
    w.RefreshRecipients();
    // Row 2 is the first empty row, so leaving the cell adds a recipient; row 3 does the same with
    // mixed separators.
    editNumber(2, "01011112222");
    editNumber(3, "010.4444-5555");
    ASSERT_EQ(w.Recipients().size(), 3u);
    memo()->setPlainText("내일 3시\n회의");

    press("BtnSend");
    EXPECT_EQ(skt().logins, std::vector<std::string>{"user1"});
    // State 3 marks an account whose login is running.
    EXPECT_EQ(account().State, 3);
    EXPECT_TRUE(skt().sends.empty());
    EXPECT_EQ(panel(0).toStdString(), "[SK 텔레콤] 남은 문자: 0");

    // A second press while the login runs only says so.
    press("BtnSend");
    EXPECT_EQ(skt().logins.size(), 1u);
    EXPECT_EQ(panel(1).toStdString(), SmsBusyText);

    // The count ends the login, and the waiting message goes out within this very call.
    skt().reportCount(25);
    ASSERT_EQ(skt().sends.size(), 1u);
    // The order is that of the grid, and the numbers are bare digits however they were typed.
    EXPECT_EQ(skt().sends[0].recipients, (std::vector<std::string>{"01022223333", "01011112222", "01044445555"}));
    EXPECT_EQ(skt().sends[0].text, "내일 3시 회의");
    EXPECT_TRUE(boxes().empty());

    press("BtnSend"); // while the portal sends
    EXPECT_EQ(skt().sends.size(), 1u);

    // Only the portal's confirmation completes the send: the box, the new count, the history and
    // the sender number follow from it.
    skt().confirm();
    EXPECT_EQ(boxes(), std::vector<std::string>{"문자발송이 완료되었습니다."});
    // Three recipients were taken off the reported count: 25 - 3 = 22.
    EXPECT_EQ(panel(0).toStdString(), "[SK 텔레콤] 남은 문자: 22");
    EXPECT_EQ(panel(1).toStdString(), "무료 문자 접속 완료");
    EXPECT_EQ(memo()->toPlainText().toStdString(), "내일 3시 회의");
    EXPECT_EQ(w.Recipients().size(), 3u);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0]->Text, "내일 3시 회의");
    ASSERT_EQ(w.SentItems().size(), 1u) << "the sent tab shows the new entry";
    EXPECT_EQ(w.SentItems()[0]->Id.str(), history()[0]->Id.str());
    // The sender is remembered after a send, as digits.
    EXPECT_EQ(LoadSenderNumbers(home.path().toStdString()), std::vector<std::string>{"01099998888"});

    // Reopened: the count kept from that connection does not make the closed connection usable; the
    // first press logs in again and the message goes out once.
    window.reset();
    MessageBox::reset();
    TFrmSMS &again = open();
    again.AddRecipient("", "01066667777");
    memo()->setPlainText("다시");
    press("BtnSend");
    EXPECT_EQ(skt().logins.size(), 2u);
    // Still the one send from before: the second message waits for the new login.
    EXPECT_EQ(skt().sends.size(), 1u);
    skt().reportCount(22);
    ASSERT_EQ(skt().sends.size(), 2u);
    EXPECT_EQ(skt().sends[1].recipients, std::vector<std::string>{"01066667777"});
}

// Closing the window drops the message that waits for the login, but not the login itself: the
// late count still sets the account to State 1, and nothing is sent or recorded.
TEST_F(SmsWindow, ClosingDuringTheLoginSendsAndRecordsNothing)
{
    TFrmSMS &w = open();
    w.AddRecipient("", "01011112222");
    memo()->setPlainText("hello");
    press("BtnSend");
    ASSERT_EQ(skt().logins.size(), 1u);
    window.reset();
    skt().reportCount(25);
    EXPECT_TRUE(skt().sends.empty());
    EXPECT_FALSE(sender->Pending());
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(account().State, 1);
}

TEST_F(SmsWindow, AWindowOpenedDuringASendLeavesItToTheRoutine)
{
    connected();
    state.CurrentSmsDriver = &skt();
    // Started on the routine directly, so this send does not belong to the window opened next.
    ASSERT_TRUE(sender->SendPortalSms({"01011112222"}, "01099998888", "from the schedule"));
    ASSERT_EQ(skt().sends.size(), 1u);
    open();
    // Connecting now would disturb the running send, so the press gives only the busy text and no
    // login.
    press("BtnConnect");
    EXPECT_TRUE(skt().logins.empty());
    EXPECT_EQ(panel(1).toStdString(), SmsBusyText);
    // Closing cancels what the window itself started; this send goes on, and its confirmation is
    // shown and recorded without a window.
    window.reset();
    skt().confirm();
    EXPECT_EQ(boxes(), std::vector<std::string>{"문자발송이 완료되었습니다."});
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0]->Text, "from the schedule");
}

TEST_F(SmsWindow, TheListLauncherAddsEachNumberWithItsName)
{
    std::vector<std::string> listed;
    std::string text;
    // Queued first, since the launcher shows the window modally. The values are copied out here
    // because the window is gone when the launcher returns.
    QTimer::singleShot(0, [&] {
        auto *w = qobject_cast<TFrmSMS *>(QApplication::activeModalWidget());
        if (!w) {
            ADD_FAILURE() << "the window is not shown";
            return;
        }
        for (const auto &r : w->Recipients())
            listed.push_back(r->Number.str() + "=" + r->Name.str());
        text = child<QPlainTextEdit>(*w, "MmContent")->toPlainText().toStdString();
        // Ends the modal loop, otherwise the launcher would not return.
        w->reject();
    });
    // Each entry is a number, an equals sign and a name. An empty name is looked up in the address
    // book, the office number is refused as not mobile, and the repeated number keeps its first
    // name.
    ShowSMSFormForList(nullptr, context(), {"010-1111-2222=박영희", "01022223333=", "0212345678=사무실", "01011112222=다시"},
                       "회의\n3시");
    EXPECT_EQ(listed, (std::vector<std::string>{"01011112222=박영희", "01022223333=김철수"}));
    // No portal is chosen yet, so the line break stays.
    EXPECT_EQ(text, "회의\n3시");
}

// A failure shows its text in a box and in the status panel, opens the settings on tab 1 and takes
// the account out of State 3. It also drops the waiting message, which a later count must not
// bring back.
TEST_F(SmsWindow, AFailedLoginEndsTheWait)
{
    TFrmSMS &w = open();
    w.AddRecipient("", "01011112222");
    memo()->setPlainText("hello");
    press("BtnSend");
    skt().fail("잘못된 아이디(user1) 또는 비밀번호입니다!");
    EXPECT_EQ(boxes(), std::vector<std::string>{"잘못된 아이디(user1) 또는 비밀번호입니다!"});
    EXPECT_EQ(panel(1).toStdString(), "잘못된 아이디(user1) 또는 비밀번호입니다!");
    EXPECT_EQ(settingsTabs, std::vector<int>{1});
    EXPECT_NE(account().State, 3);
    // A later login (the user connects by hand) does not send the message of the failed press.
    skt().reportCount(25);
    EXPECT_TRUE(skt().sends.empty());
}

TEST_F(SmsWindow, TheIdentityCheckNeedsNoSettings)
{
    open();
    MessageBox::reset();
    // A notice gives a box like a failed login, but the account is not wrong, so the settings stay
    // closed.
    window->SMSNotice(&skt(), "SK텔레콤에서는 월1회 '본인인증'이 필요합니다.");
    EXPECT_EQ(boxes(), std::vector<std::string>{"SK텔레콤에서는 월1회 '본인인증'이 필요합니다."});
    EXPECT_TRUE(settingsTabs.empty());
    window->SMSAvailable(&skt(), 5);
    // An empty status after a reported count shows the connected text; a status with words
    // replaces it again.
    window->SMSStatus(&skt(), "");
    EXPECT_EQ(panel(1).toStdString(), "무료 문자 접속 완료");
    window->SMSStatus(&skt(), "SK 텔레콤: 'user1' 아이디 로그인중입니다...");
    EXPECT_EQ(panel(1).toStdString(), "SK 텔레콤: 'user1' 아이디 로그인중입니다...");
}

// The account is connected in every case, so the refusal comes from the input alone. The list
// accepts a nine-digit number and an eleventh recipient; the checks at sending are the ones that
// stop them.
TEST_F(SmsWindow, RefusesWhatCannotBeSent)
{
    struct Case {
        const char *what;
        std::vector<std::string> numbers;
        std::string senderText;
        std::vector<std::string> boxes;
    } cases[] = {
        {"only a nine-digit number", {"010123456"}, "010-9999-8888",
         {"'010123456' -> 잘못된 전화번호입니다.\n다시 확인하시기 바랍니다.", "보낼 번호가 없어 문자전송을 취소합니다."}},
        {"eleven numbers",
         {"01010000001", "01010000002", "01010000003", "01010000004", "01010000005", "01010000006", "01010000007",
          "01010000008", "01010000009", "01010000010", "01010000011"},
         "010-9999-8888", {kLimit}},
        {"no sender", {"01011112222"}, "", {"보내는 번호를 입력하세요."}},
    };
    for (const Case &c : cases) {
        connected();
        // A new window each time, so that the recipients of the case before are gone.
        TFrmSMS &w = open();
        MessageBox::reset();
        for (const std::string &n : c.numbers)
            ASSERT_TRUE(w.AddRecipient("", n)) << c.what;
        w.RefreshRecipients();
        memo()->setPlainText("x");
        // Set even where the case is about something else, since an empty sender would be refused
        // by itself.
        senderEdit()->setText(text::qs(c.senderText));
        press("BtnSend");
        EXPECT_EQ(boxes(), c.boxes) << c.what;
        EXPECT_TRUE(skt().sends.empty()) << c.what;
        EXPECT_FALSE(sender->Pending()) << c.what;
        EXPECT_EQ(skt().logins.size(), 0u) << c.what;
    }
}

TEST_F(SmsWindow, SendsTheValidNumbersOnceAfterSayingWhichAreWrong)
{
    connected();
    TFrmSMS &w = open();
    w.AddRecipient("", "01011112222");
    w.AddRecipient("", "01033334444");
    w.AddRecipient("", "010123456");
    w.RefreshRecipients();
    // An edit in the grid does not pass the duplicate check of AddRecipient, so the list now holds
    // this phone twice. The send has to drop the second one.
    editNumber(2, "010-1111-2222"); // now the same phone as row 1
    memo()->setPlainText("모임");
    senderEdit()->setText("010-1234-0000");
    press("BtnSend");
    // One wrong number gives one box and does not stop the send while a valid number is left.
    EXPECT_EQ(boxes(), std::vector<std::string>{"'010123456' -> 잘못된 전화번호입니다.\n다시 확인하시기 바랍니다."});
    ASSERT_EQ(skt().sends.size(), 1u);
    EXPECT_EQ(skt().sends[0].recipients, std::vector<std::string>{"01011112222"});
    // Sent but not yet confirmed; the sender is held exactly as typed until then.
    EXPECT_EQ(sender->Pending(), true);
    EXPECT_EQ(state.PendingSmsSender, "010-1234-0000");
    // The portal's own number does not replace the one the user gave.
    skt().confirm();
    EXPECT_EQ(senderEdit()->text().toStdString(), "010-1234-0000");
}

TEST_F(SmsWindow, WithoutAnAccountTheSettingsAreOffered)
{
    // The drivers stay in the store; without an account the window still has none to log in with.
    store.SmsAccountList.clear();
    TFrmSMS &w = open();
    w.AddRecipient("", "01011112222");
    memo()->setPlainText("x");
    press("BtnSend");
    EXPECT_EQ(boxes(), std::vector<std::string>{"무료문자 계정을 입력하세요."});
    EXPECT_EQ(settingsTabs, std::vector<int>{1});
}

// Text and recipient are ready on purpose: a count sends a message only after a press on send, not
// after a connect.
TEST_F(SmsWindow, ConnectLogsInWithoutSending)
{
    TFrmSMS &w = open();
    w.AddRecipient("", "01011112222");
    memo()->setPlainText("x");
    press("BtnConnect");
    ASSERT_EQ(skt().logins.size(), 1u);
    skt().reportCount(7, "01077778888");
    EXPECT_TRUE(skt().sends.empty());
    EXPECT_EQ(account().State, 1);
    EXPECT_EQ(panel(0).toStdString(), "[SK 텔레콤] 남은 문자: 7");
    // Connecting again is a new login of the (only) account.
    press("BtnConnect");
    EXPECT_EQ(skt().logins.size(), 2u);
    EXPECT_TRUE(skt().sends.empty());
}

TEST_F(SmsWindow, ThePortalNumberFillsOnlyAnEmptySender)
{
    // Both own numbers are cleared, so that the window opens with an empty sender.
    store.Settings.CellPhone.clear();
    store.Settings.MyPhone.clear();
    open();
    EXPECT_TRUE(senderEdit()->text().isEmpty());
    skt().UserId = "user1";
    // The driver has no own number yet, so this count leaves the sender empty.
    window->SMSAvailable(&skt(), 3);
    skt().SendPhoneNum = "01077778888";
    window->SMSAvailable(&skt(), 3);
    EXPECT_EQ(senderEdit()->text().toStdString(), "010-7777-8888");
    // A second number changes nothing, although the first one came from the portal and not from
    // the user.
    skt().SendPhoneNum = "01055550000";
    window->SMSAvailable(&skt(), 3);
    EXPECT_EQ(senderEdit()->text().toStdString(), "010-7777-8888");
    EXPECT_FALSE(senderEdit()->isReadOnly());
    // For KT the sender field is locked; for SK it stays open to the user.
    window->SMSAvailable(&kt(), 3);
    EXPECT_TRUE(senderEdit()->isReadOnly());
}

TEST_F(SmsWindow, MarkedRecipientsGoOnlyOnYes)
{
    TFrmSMS &w = open();
    for (const char *n : {"01012345678", "01022223333", "01033334444"})
        w.AddRecipient("", n);
    w.RefreshRecipients();

    // The arguments are column and row: column 0 holds the marks, row 0 would be the header.
    grid()->reportFixedClick(0, 1);
    MessageBox::setNextAnswer(MessageBox::Button::No);
    press("BtnTakeDel");
    // One marked row is named by its number; several are asked for by their count.
    EXPECT_EQ(boxes(), std::vector<std::string>{"'010-1234-5678' 번호를 삭제하시겠습니까?"});
    EXPECT_EQ(w.Recipients().size(), 3u);

    // The marks were cleared: marking all three asks for three.
    MessageBox::reset();
    auto *all = child<QCheckBox>(w, "CheckAll");
    // Had the mark of row 1 survived the No, this would not be the first mark; the count of three
    // below shows that all are set.
    all->click();
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    press("BtnTakeDel");
    EXPECT_EQ(boxes(), std::vector<std::string>{"'번호 3개'를 삭제하시겠습니까?"});
    EXPECT_TRUE(w.Recipients().empty());
    // With an empty list the caption drops the count instead of showing 0.
    EXPECT_EQ(child<QLabel>(w, "LblCapture")->text().toStdString(), "받는 사람:");
    EXPECT_FALSE(all->isChecked());
}

TEST_F(SmsWindow, ClicksOnTheGridRemoveAndSort)
{
    TFrmSMS &w = open();
    w.AddRecipient("나", "01011110000");
    w.AddRecipient("가", "01022220000");
    w.AddRecipient("다", "01033330000");
    w.RefreshRecipients();
    // The cells need a layout before a mouse click can be aimed at them.
    window->show();
    THyperGrid *g = grid();
    // Row 2 holds the second recipient, and model row 1 is the same row without the header.
    const QRect cell = g->visualRect(g->model()->index(1, 3)); // row 2, the remove column
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(w.Recipients().size(), 2u);
    EXPECT_EQ(g->CellText(1, 2), "다");
    // The remove column deletes at once; only the delete button asks.
    EXPECT_TRUE(boxes().empty());

    // Row 0 is the header, and column 1 the names: the first click sorts upwards, the next one
    // downwards.
    g->reportFixedClick(1, 0);
    EXPECT_EQ(g->CellText(1, 1), "나");
    EXPECT_EQ(g->CellText(1, 2), "다");
    g->reportFixedClick(1, 0);
    EXPECT_EQ(g->CellText(1, 1), "다");
    // Unmarking one row while all are marked unticks the box over the marks.
    child<QCheckBox>(w, "CheckAll")->click();
    g->reportFixedClick(0, 1);
    EXPECT_FALSE(child<QCheckBox>(w, "CheckAll")->isChecked());
}

TEST_F(SmsWindow, RowsAreAtMostTen)
{
    TFrmSMS &w = open();
    auto *rows = child<TAlignEdit>(w, "EdRows");
    // 15 is over the limit, so the field falls back to 10 and the grid has 11 rows with its
    // header.
    rows->SetText("15");
    press("BtnRows");
    EXPECT_EQ(boxes(), std::vector<std::string>{kLimit});
    EXPECT_EQ(rows->Text().toStdString(), "10");
    EXPECT_EQ(grid()->RowCount(), 11);

    MessageBox::reset();
    // AddRecipient has no upper limit, so twelve go in and the grid grows past ten: 13 rows with
    // the header. The numbers run from 01010001000 to 01010001011.
    for (int i = 0; i < 12; ++i)
        w.AddRecipient("", "0101000" + std::to_string(1000 + i));
    w.RefreshRecipients();
    EXPECT_EQ(grid()->RowCount(), 13);
    // With twelve listed, the button gives the limit box again and the field still says 10.
    press("BtnRows");
    EXPECT_EQ(boxes(), std::vector<std::string>{kLimit});
    EXPECT_EQ(rows->Text().toStdString(), "10");
}

TEST_F(SmsWindow, TheClockShowsMonthDayAndHalfDay)
{
    open();
    // The hour runs from 1 to 12: 14:07 is 02:07 in the afternoon, 12:30 stays 12:30 in the
    // afternoon, and 0:30 becomes 12:30 in the morning.
    struct Case {
        int hour, minute;
        const char *shown;
    } cases[] = {{14, 7, "03월 05일 오후 02:07 "}, {12, 30, "03월 05일 오후 12:30 "}, {0, 30, "03월 05일 오전 12:30 "}};
    for (const Case &c : cases) {
        now.set(*dt::encode({2024, 3, 5, c.hour, c.minute, 0, 0}));
        // Called directly, because the manual clock moves without any timer firing.
        window->TmrAppTimer();
        EXPECT_EQ(panel(2).toStdString(), c.shown);
    }
}

TEST_F(SmsWindow, ASpecialCharacterGoesInAtTheCaret)
{
    open();
    memo()->setPlainText("abcd");
    QTextCursor c = memo()->textCursor();
    c.setPosition(2);
    memo()->setTextCursor(c);
    // BtnSpecial opens the picker modally, so the pick has to be queued before the press.
    QTimer::singleShot(0, [] {
        auto *picker = qobject_cast<TFrmSpecial *>(QApplication::activeModalWidget());
        if (!picker) {
            ADD_FAILURE() << "the picker is not shown";
            return;
        }
        auto *g = child<THyperGrid>(*picker, "HygMark");
        // Model row 1, column 4 is the cell with the corner bracket expected in the text.
        const QRect cell = g->visualRect(g->model()->index(1, 4));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    });
    press("BtnSpecial");
    // Inserted between b and c, where the caret stood, and not at the end.
    EXPECT_EQ(memo()->toPlainText().toStdString(), "ab『cd");
}

TEST_F(SmsWindow, TheSenderListGivesTheSenderNumber)
{
    const std::string root = home.path().toStdString();
    // Saved before the window opens the list; the second number differs from the sender the window
    // starts with, so the change can be seen.
    SaveSenderNumbers(root, {"010-1111-2222", "01033334444"});
    open();
    QTimer::singleShot(0, [] {
        auto *picker = qobject_cast<TFrmSent *>(QApplication::activeModalWidget());
        if (!picker) {
            ADD_FAILURE() << "the sender list is not shown";
            return;
        }
        auto *g = child<THyperGrid>(*picker, "HygData");
        // The second row of the list, which was saved without dashes and arrives in the field with
        // them.
        const QRect cell = g->visualRect(g->model()->index(1, 1));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    });
    child<TEzBtn>(*window, "BtnSendList")->Click();
    EXPECT_EQ(senderEdit()->text().toStdString(), "010-3333-4444");
}

// ---- the address book and the sent messages ----

namespace {

// Adds a history of three messages and an address book of four persons in two groups. context and
// open are not virtual: they hide those of the base, so tests of this class have to call them
// through it to get the book.
class SmsWindowTabs : public SmsWindow {
protected:
    SmsWindowTabs()
    {
        const std::string root = home.path().toStdString();
        std::string id;
        // ca00001: to three numbers; ca00002: to one; ca00003: another text.
        AddHistoryEntry(root, SentHistoryFolder, "01022223333", "안녕\n하세요", *dt::encode({2024, 1, 2, 12, 0, 0, 0}), {}, id);
        SaveRecipientList(root, SentHistoryFolder, id, {"01022223333", "01055556666", "01077770000"});
        AddHistoryEntry(root, SentHistoryFolder, "01088880000", "점심 약속", *dt::encode({2024, 1, 2, 12, 34, 56, 0}), {}, id);
        // The highest id has the earliest date, so order by time and order by id differ: the grid
        // shows ca00002, ca00001, ca00003 in rows 1 to 3.
        AddHistoryEntry(root, SentHistoryFolder, "01022223333", "저녁", *dt::encode({2024, 1, 1, 9, 0, 0, 0}), {}, id);
        // The first person has the cell number of the settings and stands for the owner; the last
        // one has no mobile, only a phone.
        persons = {{"me00000", "나", "01099998888", "", ""},
                   {"me00001", "김철수", "01022223333", "0212345678", ""},
                   {"me00002", "Alice", "01055556666", "", ""},
                   {"me00003", "박", "", "0311112222", ""}};
        members = {{"gr00001", {"me00001", "me00002"}}, {"gr00002", {"me00003"}}};
    }

    SmsWindowContext context()
    {
        SmsWindowContext c = SmsWindow::context();
        c.PersonNameOfPhone = [this](const std::string &n) {
            // An empty number must match nobody. Without the check it would equal the empty second
            // number of the first person and come back as that name.
            for (const SmsPerson &p : persons)
                if (!n.empty() && (p.Mobile == n || p.Phone1 == n))
                    return p.Name;
            return std::string();
        };
        c.Book.Persons = [this] { return persons; };
        c.Book.Groups = [] { return std::vector<SmsGroup>{{"gr00001", "친구"}, {"gr00002", "가족"}}; };
        c.Book.IsMember = [this](const std::string &group, const std::string &person) {
            // An unknown group gets an empty list here, so the answer is false.
            const auto &ids = members[group];
            return std::find(ids.begin(), ids.end(), person) != ids.end();
        };
        return c;
    }
    TFrmSMS &open()
    {
        // Written out again because the base's open would call the base's context and build a
        // window without a book.
        window.reset();
        window = std::make_unique<TFrmSMS>(context());
        return *window;
    }
    THyperGrid *sentGrid() { return child<THyperGrid>(*window, "HygPhone"); }
    THyperGrid *memberGrid() { return child<THyperGrid>(*window, "HygMember"); }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const SmsPerson &p : window->ShownPersons())
            out.push_back(p.Name);
        return out;
    }
    std::vector<std::string> recipientNumbers()
    {
        std::vector<std::string> out;
        for (const auto &r : window->Recipients())
            out.push_back(r->Number.str() + "=" + r->Name.str());
        return out;
    }
    // The raw index, to show that lines the window does not touch keep their bytes.
    std::string index() { return fakes::fileBytes(home.path().toStdString() + "/smsout/call.dat"); }

    std::vector<SmsPerson> persons;
    std::map<std::string, std::vector<std::string>> members;
};

} // namespace

TEST_F(SmsWindowTabs, TheSentTabShowsTheHistoryNewestFirst)
{
    open();
    THyperGrid *g = sentGrid();
    ASSERT_EQ(g->RowCount(), 4);
    EXPECT_EQ(g->CellText(2, 1), "010-8888-0000");
    EXPECT_EQ(g->CellText(3, 1), "2024.01.02 12:34:56");
    EXPECT_EQ(g->CellText(1, 2), "김철수");
    // The grid shows the text on one line with a blank for the break; the memo below gives the
    // text with its break.
    EXPECT_EQ(g->CellText(4, 2), "안녕 하세요");
    EXPECT_EQ(g->CellText(4, 3), "저녁");
    g->SetCurrentCell(2, 2);
    EXPECT_EQ(child<QPlainTextEdit>(*window, "MmText")->toPlainText().toStdString(), "안녕\n하세요");
    // 4 bytes, 1 for the break and 6 make 11: the CRLF of the file counts once.
    EXPECT_EQ(child<QLabel>(*window, "LblLength")->text().toStdString(), "글자수: 11 Bytes");
    // Sorting by time: the first click ascends.
    g->reportFixedClick(3, 0);
    EXPECT_EQ(g->CellText(4, 1), "저녁");
    g->reportFixedClick(3, 0);
    // The second click turns the order round, so the newest message is on top again.
    EXPECT_EQ(g->CellText(4, 1), "점심 약속");
}

TEST_F(SmsWindowTabs, AnEmptyHistoryOffersNothingToSearchCopyOrDelete)
{
    // The fixture has written a history already; it has to go before the window reads it.
    QDir(home.path() + "/smsout").removeRecursively();
    open();
    // The header and one blank row.
    EXPECT_EQ(sentGrid()->RowCount(), 2);
    for (const char *name : {"EdContent", "BtnSearch", "BtnCopy", "BtnDel"})
        EXPECT_FALSE(child<QWidget>(*window, name)->isEnabled()) << name;
}

TEST_F(SmsWindowTabs, AReusedTextLandsUnchangedWithItsRecipients)
{
    open();
    sentGrid()->SetCurrentCell(2, 2); // ca00001, to three numbers
    press("BtnCopy");
    // No portal is chosen yet, so the text keeps its break when it is copied.
    EXPECT_EQ(memo()->toPlainText().toStdString(), "안녕\n하세요");
    // The numbers come from the entry's list file and the names from the address book; the third
    // phone is in no entry there and has no name.
    EXPECT_EQ(recipientNumbers(),
              (std::vector<std::string>{"01022223333=김철수", "01055556666=Alice", "01077770000="}));

    // Marked entries whose numbers are all listed already: the current row's go in instead.
    sentGrid()->reportFixedClick(0, 2);
    sentGrid()->reportFixedClick(0, 3);
    // Row 1 is current but not marked. The marked rows 2 and 3 bring no new number, so its number
    // becomes the fourth recipient and its text replaces the memo.
    sentGrid()->SetCurrentCell(2, 1);
    press("BtnCopy");
    EXPECT_EQ(window->Recipients().size(), 4u);
    EXPECT_EQ(window->Recipients().back()->Number.str(), "01088880000");
    EXPECT_EQ(memo()->toPlainText().toStdString(), "점심 약속");
}

TEST_F(SmsWindowTabs, ADroppedEntryAddsEveryNumberItWentTo)
{
    open();
    THyperGrid *g = sentGrid();
    window->show();
    // Pressing the row makes it the drag source; the drop brings its three numbers.
    const QRect cell = g->visualRect(g->model()->index(1, 3));
    QTest::mousePress(g->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, cell.center());
    QMimeData data;
    // The data says only which grid the drag comes from; the entry itself is the row pressed
    // before.
    data.setData("application/x-mirellon-sms-recipients", QByteArray::number(int(TFrmSMS::DragSource::Sent)));
    // Sent by hand, since a real drag would run a loop of its own. A drop needs the enter event to
    // be accepted first.
    QDragEnterEvent enter(QPoint(20, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid()->viewport(), &drop);
    EXPECT_EQ(recipientNumbers(),
              (std::vector<std::string>{"01022223333=김철수", "01055556666=Alice", "01077770000="}));
    EXPECT_EQ(child<QLabel>(*window, "LblCapture")->text().toStdString(), "받는 사람: 3명");
}

TEST_F(SmsWindowTabs, DeletingAnEntryLeavesTheOtherLinesAsTheyWere)
{
    const std::string root = home.path().toStdString();
    // A damaged line with an empty id is kept as it is.
    fakes::writeBytes(root + "/smsout/call.dat", index() + "|0|010|45293|\r\n");
    // Taken with the damaged line in it, so the comparison covers that line too.
    const std::string before = index();
    open();
    // The header and three entries: the damaged line is in the file but not in the grid.
    ASSERT_EQ(sentGrid()->RowCount(), 4);
    sentGrid()->reportFixedClick(0, 2); // ca00001
    MessageBox::setNextAnswer(MessageBox::Button::Yes);
    press("BtnDel");
    EXPECT_EQ(boxes(), std::vector<std::string>{"'김철수 내역'을 삭제하시겠습니까?"});
    std::string expected = before;
    const std::size_t line = expected.find("ca00001|");
    // Removes the whole line with its break: from the id to the next CRLF, plus the 2 bytes of
    // that.
    expected.erase(line, expected.find("\r\n", line) + 2 - line);
    EXPECT_EQ(index(), expected);
    // The message file and the recipient list go with the index line, and the files of other
    // entries stay.
    EXPECT_FALSE(QFile::exists(home.path() + "/smsout/ca00001.dat"));
    EXPECT_FALSE(QFile::exists(home.path() + "/smsout/ca00001.lst"));
    EXPECT_TRUE(QFile::exists(home.path() + "/smsout/ca00002.dat"));
    EXPECT_EQ(sentGrid()->RowCount(), 3);

    MessageBox::reset();
    sentGrid()->reportFixedClick(0, 1);
    MessageBox::setNextAnswer(MessageBox::Button::No);
    press("BtnDel");
    // After No the index is the same as after the first delete.
    EXPECT_EQ(index(), expected);
}

TEST_F(SmsWindowTabs, TheTextSearchIsPlainText)
{
    open();
    auto *edit = child<QLineEdit>(*window, "EdContent");
    auto *list = child<QListWidget>(*window, "LbContent");
    struct Case {
        const char *typed;
        // The text is compared literally, so ".*" finds nothing. A match may lie anywhere, as the
        // last case shows, where the suggestion has a blank for the line break.
        std::vector<std::string> found;
    } cases[] = {{"점심", {"[24.01.02] 점심 약속"}}, {"저", {"[24.01.01] 저녁"}}, {".*", {}}, {"하세요", {"[24.01.02] 안녕 하세요"}}};
    for (const Case &c : cases) {
        edit->setText(QString());
        // Typed key by key, as the suggestions answer to typing.
        typeText(edit, QString::fromUtf8(c.typed));
        std::vector<std::string> shown;
        for (int i = 0; i < list->count(); ++i)
            shown.push_back(list->item(i)->text().toStdString());
        EXPECT_EQ(shown, c.found) << c.typed;
        // The list shows itself only when it has something to offer.
        EXPECT_EQ(!list->isHidden(), !c.found.empty()) << c.typed;
    }
    edit->clear();
    typeText(edit, QString::fromUtf8("점심"));
    list->setCurrentRow(0);
    // Return takes the chosen suggestion: the grid goes to its message in row 1, and the search
    // field is emptied.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(sentGrid()->Row(), 1);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(list->isHidden());
}

TEST_F(SmsWindowTabs, PersonsAreFoundByNameNumberAndInitialConsonant)
{
    open();
    window->SelectTabByCaption("주소록");
    // Latin names come before Hangul ones.
    EXPECT_EQ(names(), (std::vector<std::string>{"Alice", "김철수", "나", "박"}));
    auto *names_ = child<TMDTabSet>(*window, "NameTabSet");
    struct Case {
        const char *what;
        std::string filter;
        // 0 is everyone, 1, 2 and 6 are initial consonants, and 15 is the letter A. Group and tab
        // work together: a person must pass both.
        int tab;
        std::vector<std::string> shown;
    } cases[] = {
        {"A", "", 15, {"Alice"}},
        {"가 (ㄱ)", "", 1, {"김철수"}},
        {"바 (ㅂ)", "", 6, {"박"}},
        {"a group", "gr00001", 0, {"Alice", "김철수"}},
        {"a group and A", "gr00001", 15, {"Alice"}},
        {"a group without anyone of 나", "gr00001", 2, {}},
    };
    for (const Case &c : cases) {
        window->ShowPersons(c.filter, c.tab);
        EXPECT_EQ(names(), c.shown) << c.what;
    }
    (void)names_;

    struct Search {
        const char *typed;
        std::vector<std::string> shown;
        // The group the tree stands on after the search: one the person found belongs to, or the
        // root when nobody is found.
        std::string node;
    } searches[] = {{"김", {"김철수"}, "친구"}, {"5555", {"Alice"}, "친구"}, {"박", {"박"}, "가족"}, {"zz", {}, "전체"}};
    auto *people = child<QLineEdit>(*window, "EdPeople");
    auto *tree = child<QTreeWidget>(*window, "TVGroup");
    for (const Search &s : searches) {
        // Starts each search from everyone, so that the result does not depend on the one before.
        window->ShowPersons("", 0);
        people->setText(QString::fromUtf8(s.typed));
        press("BtnFind");
        EXPECT_EQ(names(), s.shown) << s.typed;
        EXPECT_EQ(tree->currentItem()->text(0).toStdString(), s.node) << s.typed;
        EXPECT_TRUE(people->text().isEmpty());
    }
}

TEST_F(SmsWindowTabs, AGroupAddsItsMembersMobilesOnce)
{
    open();
    window->SelectTabByCaption("주소록");
    auto *tree = child<QTreeWidget>(*window, "TVGroup");
    auto *menuAdd = window->findChild<QAction *>("MenuAdd");
    ASSERT_NE(menuAdd, nullptr);
    tree->setCurrentItem(tree->topLevelItem(0)->child(0)); // 친구
    menuAdd->trigger();
    // The second time both numbers are listed already, so nothing is added.
    menuAdd->trigger();
    EXPECT_EQ(recipientNumbers(), (std::vector<std::string>{"01022223333=김철수", "01055556666=Alice"}));
    // The root adds the owner but not the person without a mobile. The two from the group are not
    // repeated, so the new number comes last.
    tree->setCurrentItem(tree->topLevelItem(0)); // everyone with a mobile
    menuAdd->trigger();
    EXPECT_EQ(recipientNumbers(),
              (std::vector<std::string>{"01022223333=김철수", "01055556666=Alice", "01099998888=나"}));
}

TEST_F(SmsWindowTabs, APersonsCheckedNumbersAreAdded)
{
    open();
    window->SelectTabByCaption("주소록");
    window->ShowPersons("gr00001", 0);
    // The group is sorted as Alice, 김철수, so row 2 is the person with two numbers.
    memberGrid()->SetCurrentCell(0, 2); // 김철수: a mobile and a phone
    EXPECT_EQ(child<QLabel>(*window, "LblName")->text().toStdString(), "김철수");
    auto *mobile = child<QCheckBox>(*window, "CheckNum1");
    auto *phone = child<QCheckBox>(*window, "CheckNum2");
    // The mobile is ticked from the start and the phone is not, so adding without a further click
    // takes the mobile alone.
    EXPECT_TRUE(mobile->isChecked());
    EXPECT_FALSE(phone->isChecked());
    EXPECT_EQ(child<QLabel>(*window, "LblNum2")->text().toStdString(), "02-1234-5678");
    press("BtnAddrAdd");
    EXPECT_EQ(recipientNumbers(), std::vector<std::string>{"01022223333=김철수"});
}

TEST_F(SmsWindowTabs, EscClosesAnOpenSuggestionListFirst)
{
    open();
    window->SelectTabByCaption("주소록");
    window->show();
    auto *people = child<QLineEdit>(*window, "EdPeople");
    auto *suggest = child<QListWidget>(*window, "LbSuggest");
    people->setFocus();
    typeText(people, QString::fromUtf8("김"));
    ASSERT_FALSE(suggest->isHidden());
    // Sent to the window and not to the field: the first Esc is used up by closing the list and
    // emptying the search, and only the second one closes the window.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(suggest->isHidden());
    EXPECT_TRUE(people->text().isEmpty());
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(SmsWindowTabs, TheStatisticsGiveAMessageToReuse)
{
    std::vector<std::string> asked;
    SmsWindowContext c = context();
    // Plays the statistics window: it fills the three outputs, and true tells the caller to reuse
    // them.
    c.Book.ShowStatistics = [&](QWidget *, const std::string &id, std::string &name, std::string &phone,
                                std::string &message) {
        asked.push_back(id);
        name = "김철수";
        phone = "01022223333";
        message = "지난번 문자\n그대로";
        return true;
    };
    // Built here instead of through open, which would make a context without this callback.
    window = std::make_unique<TFrmSMS>(c);
    window->SelectTabByCaption("주소록");
    window->ShowPersons("", 0); // Alice, 김철수, 나, 박
    auto *graph = button("BtnGraph");
    // Row 3 is the owner, for whom no statistics are offered; row 2 turns the button on again.
    memberGrid()->SetCurrentCell(0, 3); // the owner's own entry
    EXPECT_FALSE(graph->isEnabled());
    memberGrid()->SetCurrentCell(0, 2);
    ASSERT_TRUE(graph->isEnabled());
    graph->click();
    // The callback gets the person's id; the name and number it returns become the recipient and
    // its message lands in the memo with its break.
    EXPECT_EQ(asked, std::vector<std::string>{"me00001"});
    EXPECT_EQ(recipientNumbers(), std::vector<std::string>{"01022223333=김철수"});
    EXPECT_EQ(memo()->toPlainText().toStdString(), "지난번 문자\n그대로");
}
