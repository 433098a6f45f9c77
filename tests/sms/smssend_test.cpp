/*
 * Checks the portal send routine, its text trimming and its busy picture without a browser or real
 * waiting. In the fixture tests a scripted driver plays the portal and a hand-moved step clock
 * decides when a time-out comes. A send runs from SendPortalSms through a login where one is
 * needed, the reported count, the driver's send and its confirmation to the history files in a
 * temporary home. The account's State follows it: 0 at first, 3 while logging in, 1 when
 * connected, 2 once the connection has ended. Sender, drivers and tests share one store and one
 * send state.
 */
#include "sms/smssend.h"

#include "core/data.h"
#include "fakes/file_bytes.h"
#include "fakes/manual_step_clock.h"
#include "fakes/scripted_sms_driver.h"
#include "fakes/temp_home.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/text.h"
#include "sms/senthistory.h"
#include "sms/smsobj.h"
#include "sms/sent_history_read.h"

#include <gtest/gtest.h>

#include <map>

using fakes::fileBytes;

namespace {

using fakes::ScriptedDriver;

// Gives n different valid numbers of eleven digits, from 01012341000 upwards, so numbers(11) can
// fail only for its count.
std::vector<std::string> numbers(int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back("0101234" + std::to_string(1000 + i));
    return out;
}

// Starts each test with one KT mobile account, "kt1", and no current driver; a test picks the
// driver itself. The SKT driver exists too but has no account, which one test relies on.
class SmsSend : public ::testing::Test {
protected:
    SmsSend()
        : env{browser::Registry::instance(), steps, {}},
          now(*dt::encode({2024, 1, 2, 14, 5, 0, 0}))
    {
        // The list of shown boxes is shared by the whole test program, so it is emptied before and
        // after each test.
        MessageBox::reset();
        // Every box the routine shows is checked through MessageBox::shown().
        previousHandler = dialogs::setUnansweredHandler([](const std::string &) {});
        store.SKTDriver = std::make_unique<ScriptedDriver>(env, 0);
        store.KTMobileDriver = std::make_unique<ScriptedDriver>(env, 1);
        addAccount(1, "kt1");
        SmsSendUi ui;
        ui.SetStatusPanel = [this](int p, const std::string &t) { panels[p] = t; };
        ui.ShowSettings = [this](int tab) { settingsTabs.push_back(tab); };
        ui.SetTrayActivity = [this](bool on, const std::string &) { trayOn = on; };
        sender = std::make_unique<PortalSmsSender>(store, state, steps, now, home.path().toStdString(), ui);
        // Attaches the sender to the driver events; the drivers are already in the store at this
        // point. Reports such as reportCount and confirm reach the sender this way.
        sender->BindSmsEvents();
    }
    ~SmsSend() override
    {
        // The sender goes first by hand: panels and settingsTabs are declared after it and would
        // otherwise be destroyed before it, while its outputs still refer to them.
        sender.reset();
        MessageBox::reset();
        dialogs::setUnansweredHandler(previousHandler);
    }

    // The cast holds because the constructor puts a ScriptedDriver into this slot; a test that
    // replaces the driver with another type must not use it.
    ScriptedDriver &kt() { return static_cast<ScriptedDriver &>(*store.KTMobileDriver); }
    ScriptedDriver &skt() { return static_cast<ScriptedDriver &>(*store.SKTDriver); }
    TSMSAccount &account(int i) { return *store.SmsAccountList[static_cast<std::size_t>(i)]; }
    // The driver is looked up by kind in the store, so the drivers must be there first. Two
    // accounts of one kind therefore get the same driver object.
    void addAccount(int kind, const std::string &id)
    {
        auto a = std::make_unique<TSMSAccount>();
        a->Kind = kind;
        a->UserId = id;
        a->Password = "pw-" + id;
        a->Driver = store.SmsObjectOfType(kind);
        store.SmsAccountList.push_back(std::move(a));
    }
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> out;
        for (const auto &s : MessageBox::shown())
            out.push_back(s.text);
        return out;
    }
    std::string lastBox() const { return MessageBox::shown().empty() ? "" : MessageBox::shown().back().text; }
    // Reads the files back from the folder the sender writes to, so a test sees what really
    // reached the disk.
    RecordList<TSentItem> history() const { return readSentHistory(home.path()); }
    // The current driver logged in and ready, as the SMS window leaves it after connecting.
    void connected(int count = 10)
    {
        state.CurrentSmsDriver = &kt();
        sender->ConnectSmsAccount(0);
        kt().reportCount(count);
        ASSERT_EQ(account(0).State, 1);
    }

    // Kept so that the destructor can give the test runner its own handler back, the one that
    // fails a test on an unexpected dialog.
    dialogs::UnansweredHandler previousHandler;
    TempHome home;
    // Declared before env, which is built from it; members are initialised in this order, whatever
    // the constructor's list says.
    fakes::ManualStepClock steps;
    SmsDriverEnv env;
    // Stands at 14:05 on 2 January 2024, which is where the "(14:05)" in the completion panel
    // comes from.
    dt::ManualClock now;
    TDataStore store;
    SmsSendState state;
    std::unique_ptr<PortalSmsSender> sender;
    std::map<int, std::string> panels;
    std::vector<int> settingsTabs;
    bool trayOn = false;
};

const char *const kLimit = "최대 10개까지 동시 전송이 가능합니다.";

} // namespace

// The four drivers are built alike, so the differing limits and line breaks can come only from
// which slot of the store holds the driver.
TEST(SmsTextRule, TrimsToThePortalsLimitOnCharacterBoundariesAndItsLineBreaks)
{
    fakes::ManualStepClock steps;
    SmsDriverEnv env{browser::Registry::instance(), steps, {}};
    TDataStore store;
    store.SKTDriver = std::make_unique<PortalDriver>(env);
    store.KTDriver = std::make_unique<PortalDriver>(env);
    store.KTMobileDriver = std::make_unique<PortalDriver>(env);
    store.ChollianDriver = std::make_unique<PortalDriver>(env);
    const TSMSObj *sk = store.SKTDriver.get(), *kt = store.KTDriver.get(), *ktm = store.KTMobileDriver.get(),
                  *ch = store.ChollianDriver.get();
    auto rep = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // 가 is B0 A1; 똠 is 8C 63, whose trail byte is no lead byte but looks like one to a byte test.
    const struct {
        const TSMSObj *driver;
        std::string in, out;
    } cases[] = {
        {sk, rep("a", 81), rep("a", 80)},
        {sk, rep("a", 79) + "가", rep("a", 79)},
        {sk, rep("a", 78) + "가" + "b", rep("a", 78) + "가"},
        {sk, rep("가", 40) + "a", rep("가", 40)},
        {sk, rep("a", 80), rep("a", 80)},
        {sk, "ab\r\ncd", "ab cd"},
        {sk, "ab\ncd\re", "ab cd e"},
        {sk, rep("a", 79) + "\r\nb", rep("a", 79) + " "},
        {ch, "ab\r\ncd", "ab\ncd"},
        {nullptr, "ab\r\ncd\re", "ab\ncd\ne"},
        {ch, rep("a", 78) + "똠" + "b", rep("a", 78) + "똠"},
        {kt, rep("가", 75), rep("가", 70)},
        {ktm, rep("a", 139) + "가", rep("a", 139)},
        {ktm, "a\r\nb", "a\nb"},
    };
    // Limits count CP949 bytes, two for a Hangul syllable: 80 for sk and ch, 140 for kt and ktm.
    // With 79 letters, 가 would end at byte 81 and is dropped whole; with 78 it ends at 80 and
    // stays. Line breaks are converted before the cut: 79 letters and a CR LF make exactly 80
    // bytes, as the pair becomes one space. Without a driver they become LF.
    for (const auto &c : cases) {
        std::string t = c.in;
        EXPECT_TRUE(TrimSmsText(store, c.driver, t));
        EXPECT_EQ(t, c.out) << c.in;
    }
    // CP949 has no emoji, so the call fails, fills in the error and leaves the text as it was
    // instead of sending a damaged one.
    std::string emoji = "안녕 😀";
    std::string error;
    EXPECT_FALSE(TrimSmsText(store, sk, emoji, &error));
    EXPECT_EQ(emoji, "안녕 😀");
    EXPECT_FALSE(error.empty());
}

// The checks come before the login: after each refusal the driver has seen no login and the
// account is still in state 0. One bad number among good ones refuses the whole send.
TEST_F(SmsSend, RefusesWhatCannotBeSentWithoutTouchingAnAccount)
{
    struct Case {
        const char *what;
        std::vector<std::string> to;
        std::string text;
        std::string box;
    } cases[] = {
        {"eleven", numbers(11), "x", kLimit},
        {"none", {}, "x", "보낼 번호가 없어 문자전송을 취소합니다."},
        {"dots", {"010.1234.5678"}, "x", "'010.1234.5678' -> 잘못된 전화번호입니다.\n다시 확인하시기 바랍니다."},
        {"letters", {"01012345678", "010-12ab-5678"}, "x", "'010-12ab-5678' -> 잘못된 전화번호입니다.\n다시 확인하시기 바랍니다."},
        {"emoji", {"01012345678"}, "😀", "문자로 보낼 수 없는 글자가 있습니다. 그 글자를 지우고 다시 보내주세요."},
    };
    state.CurrentSmsDriver = &kt();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(sender->SendPortalSms(c.to, "01099998888", c.text));
        EXPECT_EQ(lastBox(), c.box);
        EXPECT_FALSE(sender->Pending());
        EXPECT_TRUE(state.PendingSmsText.empty());
        EXPECT_TRUE(kt().logins.empty());
        EXPECT_EQ(account(0).State, 0);
    }
    // Ten go; the dashed form is sent as digits.
    std::vector<std::string> ten = numbers(9);
    ten.push_back("010-5555-6666");
    // The empty sender number passes here, because it is looked at only once the driver is logged
    // in.
    EXPECT_TRUE(sender->SendPortalSms(ten, "", "x"));
    EXPECT_EQ(kt().logins, std::vector<std::string>{"kt1"});
    EXPECT_EQ(state.PendingRecipients.back(), "01055556666");
}

// Settings tab 1 opens for a missing account and tab 0 for a missing sender number.
TEST_F(SmsSend, WithoutAnAccountOrASenderTheSettingsOpenAndNothingStaysPending)
{
    // No current driver; then a driver no account uses any more.
    for (TSMSObj *driver : {static_cast<TSMSObj *>(nullptr), static_cast<TSMSObj *>(&skt())}) {
        MessageBox::reset();
        settingsTabs.clear();
        state.CurrentSmsDriver = driver;
        EXPECT_FALSE(sender->SendPortalSms({"01012345678"}, "", "x"));
        EXPECT_EQ(boxes(), std::vector<std::string>{"등록된 무료문자 계정이 없어 문자를 전송할 수 없습니다."});
        EXPECT_EQ(settingsTabs, std::vector<int>{1});
        EXPECT_FALSE(sender->Pending());
    }

    MessageBox::reset();
    settingsTabs.clear();
    connected();
    // True means that the send was accepted, not that it went out. The driver is already
    // connected, so the missing sender is found within this same call and the send is over when it
    // returns.
    EXPECT_TRUE(sender->SendPortalSms({"01012345678"}, "", "x"));
    EXPECT_EQ(lastBox(), "보내는 번호가 없어 문자를 전송할 수 없습니다.\n자신의 휴대폰번호를 등록해주세요.");
    EXPECT_EQ(settingsTabs, std::vector<int>{0});
    EXPECT_TRUE(kt().sends.empty());
    EXPECT_FALSE(sender->Pending());
    EXPECT_FALSE(trayOn);
    EXPECT_FALSE(sender->SendPortalSms(numbers(11), "", "x"));
    EXPECT_EQ(lastBox(), kLimit) << "the next send is checked again";

    // The portal's own number, then the setting, stand in for a missing sender.
    store.Settings.CellPhone = "010-2222-3333";
    // The connection survived the refused send, so this one goes out at once, without a new login.
    EXPECT_TRUE(sender->SendPortalSms({"01012345678"}, "", "x"));
    EXPECT_EQ(kt().sends.size(), 1u);
}

TEST_F(SmsSend, ALoginThenTheSendThenTheRecordOfIt)
{
    state.CurrentSmsDriver = &kt();
    account(0).State = 2; // disconnected after an earlier send; the driver still holds its count
    // A leftover count that must not be shown: while the login runs, the panel below has to read 0
    // and not 25.
    kt().iAvailable = 25;
    ASSERT_TRUE(sender->SendPortalSms({"01011112222", "010-3333-4444"}, "010-9999-8888", "안녕\r\n하세요"));
    EXPECT_EQ(account(0).State, 3);
    EXPECT_EQ(kt().logins, std::vector<std::string>{"kt1"});
    EXPECT_TRUE(kt().sends.empty()) << "no send to a driver that is not logged in";
    EXPECT_EQ(panels[1], "[KT 올레 모바일] 남은 문자: 0");
    EXPECT_TRUE(trayOn);

    // The reported count completes the login, and the waiting send goes out from within this call.
    kt().reportCount(10);
    EXPECT_EQ(account(0).State, 1);
    EXPECT_EQ(panels[2], "무료 문자 접속 완료");
    ASSERT_EQ(kt().sends.size(), 1u);
    EXPECT_EQ(kt().sends[0].recipients, (std::vector<std::string>{"01011112222", "01033334444"}));
    EXPECT_EQ(kt().sends[0].text, "안녕\n하세요");
    sender->SmsAccountStatus(&kt(), "");
    EXPECT_EQ(panels[2], "무료 문자 접속 완료") << "an empty status keeps the connected text";
    EXPECT_TRUE(history().empty());

    kt().confirm();
    // Ten reported messages less one for each of the two recipients.
    EXPECT_EQ(panels[1], "[KT 올레 모바일] 남은 문자: 8");
    EXPECT_EQ(panels[2], "문자 전송 완료(14:05)");
    EXPECT_EQ(boxes(), std::vector<std::string>{"문자발송이 완료되었습니다."});
    EXPECT_EQ(MessageBox::shown().back().icon, MessageBox::Icon::Information);
    EXPECT_EQ(account(0).State, 2) << "the connection ends after the send";
    EXPECT_EQ(kt().State, SmsState::Idle);
    EXPECT_FALSE(sender->Pending());
    EXPECT_TRUE(state.PendingSmsText.empty());
    EXPECT_FALSE(trayOn);
    EXPECT_FALSE(steps.pending()) << "no time-out is left running";

    auto list = history();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Number, "01011112222");
    // The driver was given a bare LF, while the history gives the line break back as CR LF.
    EXPECT_EQ(list[0]->Text, "안녕\r\n하세요");
    EXPECT_NEAR(list[0]->Time, now.now(), 1e-9) << "written with 15 digits";
    EXPECT_EQ(fileBytes(home.file("smsout/ca00001.lst")), "01011112222\r\n01033334444\r\n");
    EXPECT_EQ(fileBytes(home.file("sent.dat")), "01099998888\r\n");

    // A second confirmation of nothing pending records nothing.
    kt().confirm();
    EXPECT_EQ(history().size(), 1u);
}

// Without a confirmation only the step clock can end a send. The time-out has to free the pending
// state and the connection, or the next send would be refused like the "other" one here.
TEST_F(SmsSend, ASendThatNeverCompletesEndsOnTheClockAndTheNextOneWorks)
{
    connected();
    ASSERT_TRUE(sender->SendPortalSms({"01011112222"}, "01099998888", "first"));
    ASSERT_EQ(kt().sends.size(), 1u);
    // Meanwhile another send is refused and the first stays as it was.
    EXPECT_FALSE(sender->SendPortalSms({"01055556666"}, "01099998888", "other"));
    EXPECT_EQ(state.PendingSmsText, "first");
    EXPECT_EQ(kt().sends.size(), 1u);

    // One millisecond before the limit nothing may fire; at the limit the send is given up.
    EXPECT_FALSE(steps.fireNext(SmsSendTimeoutMs - 1));
    EXPECT_TRUE(sender->Pending());
    EXPECT_TRUE(steps.fireNext(SmsSendTimeoutMs));
    EXPECT_FALSE(sender->Pending());
    EXPECT_EQ(lastBox(), "문자 전송이 확인되지 않아 전송을 취소합니다.\n다시 보내주세요.");
    EXPECT_EQ(panels[2], "문자 전송 실패");
    EXPECT_EQ(kt().State, SmsState::Idle);
    EXPECT_EQ(account(0).State, 2);
    EXPECT_TRUE(history().empty());

    // The next send logs in again, goes out with its own text and is the only one recorded.
    ASSERT_TRUE(sender->SendPortalSms({"01033334444"}, "01099998888", "second"));
    // The time-out left the account in state 2, so the second send needs a login of its own before
    // it can go out.
    EXPECT_EQ(kt().logins.size(), 2u);
    kt().reportCount(9);
    ASSERT_EQ(kt().sends.size(), 2u);
    EXPECT_EQ(kt().sends[1].text, "second");
    kt().confirm();
    auto list = history();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Text, "second");
    EXPECT_EQ(list[0]->Number, "01033334444");
}

// Each case stops a send while it still waits for the login, so no message may reach the driver.
// The call with eleven numbers afterwards must meet the limit check again, which shows that
// nothing of the old send is left.
TEST_F(SmsSend, EveryOtherEndOfASendClearsItAndTheNextCallIsCheckedAgain)
{
    struct Case {
        const char *what;
        std::function<void()> end;
        std::string box;
    } cases[] = {
        {"login error", [this] { kt().fail("KT: 로그인에 실패했습니다."); }, "KT: 로그인에 실패했습니다."},
        {"no free messages", [this] { kt().reportCount(0); }, "남은 무료 문자가 없어 문자를 전송할 수 없습니다."},
        {"login never reports", [this] { steps.fireNext(steps.now() + SmsSendTimeoutMs); },
         "문자 전송이 확인되지 않아 전송을 취소합니다.\n다시 보내주세요."},
    };
    state.CurrentSmsDriver = &kt();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MessageBox::reset();
        ASSERT_TRUE(sender->SendPortalSms({"01011112222"}, "01099998888", "x"));
        ASSERT_TRUE(sender->Pending());
        c.end();
        EXPECT_FALSE(sender->Pending());
        EXPECT_TRUE(state.PendingSmsText.empty());
        EXPECT_EQ(boxes().front(), c.box);
        EXPECT_TRUE(kt().sends.empty());
        EXPECT_FALSE(sender->SendPortalSms(numbers(11), "", "x"));
        EXPECT_EQ(lastBox(), kLimit);
        // Leaves no connection to the next case, which must begin with a login again.
        kt().Disconnect();
    }
    // A login error other than the identity check opens the account settings.
    EXPECT_EQ(settingsTabs, std::vector<int>{1});
    EXPECT_TRUE(history().empty());
}

// Both accounts share one driver object, so the driver alone does not tell which account a report
// belongs to. The sender has to remember whom it logged in: AccountIndexOf gives 1 here, although
// account 0 has the same driver and comes first.
TEST_F(SmsSend, TwoAccountsOfOnePortalAreEachTheirOwn)
{
    addAccount(1, "kt2");
    state.CurrentSmsDriver = &kt();
    sender->ConnectSmsAccount(1);
    kt().reportCount(5);
    EXPECT_EQ(account(0).State, 0);
    EXPECT_EQ(account(1).State, 1);
    EXPECT_EQ(sender->AccountIndexOf(&kt()), 1);

    // The send uses the connected second account without a new login.
    ASSERT_TRUE(sender->SendPortalSms({"01011112222"}, "01099998888", "x"));
    EXPECT_EQ(kt().logins, std::vector<std::string>{"kt2"});
    kt().confirm();
    EXPECT_EQ(account(1).State, 2);
    EXPECT_EQ(account(0).State, 0);

    // Logging in the first account while the driver works for the second ends that connection first.
    sender->ConnectSmsAccount(1);
    kt().reportCount(4);
    sender->ConnectSmsAccount(0);
    EXPECT_EQ(account(1).State, 2);
    EXPECT_EQ(kt().logins.back(), "kt1");
    // This count belongs to the new login: account 0 becomes connected and account 1 stays at 2.
    kt().reportCount(3);
    EXPECT_EQ(account(0).State, 1);
    EXPECT_EQ(account(1).State, 2);
}

// The message is already out when the record fails, so the success box still comes first and the
// warning second, and the send must not stay pending.
TEST_F(SmsSend, AFailedHistoryWriteIsReportedAndStillEndsTheSend)
{
    // A plain file takes the name of the folder for recipient lists, so the list that a send to
    // two numbers needs cannot be written.
    ASSERT_TRUE(fakes::writeBytes(home.file("smsout"), "in the way"));
    connected();
    ASSERT_TRUE(sender->SendPortalSms({"01011112222", "01033334444"}, "01099998888", "x"));
    kt().confirm();
    EXPECT_FALSE(sender->Pending());
    ASSERT_GE(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0], "문자발송이 완료되었습니다.");
    // rfind with position 0 tests for a prefix; what follows the sentence is left open.
    EXPECT_EQ(boxes()[1].rfind("보낸 문자를 내역에 기록하지 못했습니다.", 0), 0u);
    EXPECT_EQ(MessageBox::shown()[1].icon, MessageBox::Icon::Warning);
}

TEST(SmsBusyFrames, TheEnvelopeMovesUpAndDownOnATransparentGround)
{
    // A picture whose envelope area (11 x 7 at (3, 4)) holds distinct colours, the ground grey, and a
    // marker outside the area that no frame may take.
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(qRgb(242, 242, 242));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x)
            picture.setPixel(3 + x, 4 + y, qRgb(10 * x, 20 * y, 200));
    picture.setPixel(5, 6, qRgb(242, 242, 242)); // grey inside the envelope is ground too
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    const std::vector<QImage> frames = SmsBusyFrames(picture);
    ASSERT_EQ(frames.size(), 2u);
    // The envelope starts at row 4 in the picture, so one frame has it a row higher and the other
    // a row lower.
    const int tops[] = {3, 5};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        const QImage &frame = frames[static_cast<std::size_t>(f)];
        EXPECT_EQ(frame.size(), QSize(16, 16));
        EXPECT_EQ(frame.pixel(3, tops[f]), qRgb(0, 0, 200));
        EXPECT_EQ(frame.pixel(13, tops[f] + 6), qRgb(100, 120, 200));
        // The grey pixel at (5, 6) lies two rows below the envelope's top, so it moves along with
        // it and must be transparent in both frames.
        EXPECT_EQ(qAlpha(frame.pixel(5, tops[f] + 2)), 0);
        EXPECT_EQ(qAlpha(frame.pixel(0, 0)), 0);
        // The rows just above and below the seven envelope rows, and the column right of its
        // eleven, must be empty, or a trace of the other position would show.
        EXPECT_EQ(qAlpha(frame.pixel(3, tops[f] - 1)), 0);
        EXPECT_EQ(qAlpha(frame.pixel(3, tops[f] + 7)), 0);
        EXPECT_EQ(qAlpha(frame.pixel(14, tops[f])), 0);
    }
}
