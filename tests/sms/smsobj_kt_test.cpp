/*
 * Runs the KT message drivers against a fake portal and checks both what they report and what
 * reaches the portal. Two kinds of time are in play: waitFor spends real time while pages load,
 * whereas tick and tickUntil move the virtual clock that fires the driver's steps. A test brings
 * its rig to a stage (captcha box shown, captcha solved, count read) and goes on from there, and
 * the stages need that order. Most times are compared as distances from the captcha box, because
 * typing the id and password before it uses virtual time as well.
 */
#include "sms/smsobj.h"

#include "core/data.h"

#include "driver_rig.h"
#include "fakes/fake_kt_portal.h"

#include <gtest/gtest.h>

using namespace browser;
using fakes::FakeKtPortal;
using fakes::waitFor;

namespace {

// The account id is part of these texts, so they fit a login as 'u1', the id that loginToCaptcha
// passes. They are compared as whole strings, so a changed blank or dot in the driver's wording
// fails a test.
const std::string kCaptchaWait = "KT 올레 모바일: 'u1' 보안문자 입력 대기중입니다...";
const std::string kAuthenticating = "KT 올레 모바일: 'u1' 아이디 인증중입니다...";
const std::string kCancelled = "KT 올레 모바일: 'u1' 접속이 취소되었습니다.";

// The base class depends on the template parameter, so plain names are not looked up in it. The
// using lines bring in five of its members; the others, such as settle and tickUntil, have to be
// called through this->.
template <typename Driver>
class KtRig : public fakes::DriverRig<Driver, FakeKtPortal> {
public:
    using Base = fakes::DriverRig<Driver, FakeKtPortal>;
    using Base::clock;
    using Base::driver;
    using Base::events;
    using Base::portal;

    // Logs in, lets the driver type the id and the password, and stops at the captcha box.
    void loginToCaptcha(const std::string &password = "pw1")
    {
        // The answer is set before Login because the box opens from within the driver's work, when
        // the test has no chance to step in.
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        // MessageBox keeps the boxes of earlier logins too, so the wait below looks for one more
        // than there were.
        const std::size_t boxes = MessageBox::shown().size();
        driver->Login("u1", password);
        // Real time first: the keys go to the login page, so it must be loaded and the driver idle
        // before the clock moves. ASSERT_TRUE returns without a value, which is why these helpers
        // are void.
        ASSERT_TRUE(waitFor([&] {
            return driver->Browser && driver->Browser->address().path() == "/wamui/AthWeb.do" && !driver->isBusy();
        }, 15000));
        // Steps of 200 ms match the pace of the key events, so the clock stops close to the moment
        // the box appears. An error ends the loop too and is printed by the next line.
        ASSERT_TRUE(this->tickUntil([&] { return MessageBox::shown().size() == boxes + 1 || !events.errors.empty(); }, 10000, 200));
        ASSERT_TRUE(events.errors.empty()) << events.errors[0].first;
    }
    // The user types the captcha; the portal goes on to the SMS page.
    void solveCaptcha()
    {
        const std::size_t before = portal.logins().size();
        portal.solveCaptcha();
        ASSERT_TRUE(waitFor([&] { return portal.logins().size() == before + 1; }, 15000));
        // The portal has the login now, but the window may still show the old page. The 50 ms
        // pause inside the condition lets the page work before each look at isReady.
        ASSERT_TRUE(waitFor([&] {
            QTest::qWait(50);
            return driver->Browser && driver->Browser->isReady() && !driver->isBusy();
        }, 15000));
        this->settle();
    }
    // Logs in through the captcha and waits for the count.
    void loginReady()
    {
        loginToCaptcha();
        solveCaptcha();
        // The count and an error both end the wait, so a failed login shows its own message at the
        // next line instead of a bare timeout.
        ASSERT_TRUE(this->tickUntil([&] { return !events.alarms.empty() || !events.errors.empty(); }, 60000));
        ASSERT_EQ(driver->State, SmsState::Ready) << (events.errors.empty() ? "" : events.errors.back().first);
    }
};

using MobileRig = KtRig<TKTMobile>;
using InternetRig = KtRig<TKTObj>;

class KtDriver : public fakes::DriverTest {};

// Follows one good login step by step: keys, captcha box, captcha wait, login watch, count. The
// exact times show that the steps run 5 s apart.
TEST_F(KtDriver, TypesIdAndPasswordAsKeysWaitsForTheCaptchaAndReadsTheCount)
{
    MobileRig rig;
    rig.loginToCaptcha();
    // Guards the two indexed reads below, which would run past the end of a shorter list.
    ASSERT_GE(rig.events.statuses.size(), 2u);
    EXPECT_EQ(rig.events.statuses[0].first, "서버에 접속합니다...");
    EXPECT_EQ(rig.events.statuses[1].first, "KT 올레 모바일: 'u1' 아이디 로그인중입니다...");
    EXPECT_EQ(MessageBox::shown()[0].caption, "문자 전송");
    EXPECT_EQ(MessageBox::shown()[0].text, "보안문자를 입력해주세요.");
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Information);
    EXPECT_EQ(rig.driver->State, SmsState::Authenticating);
    EXPECT_TRUE(rig.driver->Browser->isShown());
    // "u1" and "pw1": 4 and 6 key events, 200 ms apart.
    EXPECT_GE(rig.clock.now(), 2000);
    EXPECT_TRUE(rig.portal.logins().empty()) << "nothing is sent before the user typed the captcha";

    // The first look comes 5 s after the box and finds the captcha unsolved, so the status changes
    // but no count is reported.
    const long long boxAt = rig.clock.now();
    rig.tick(5000);
    EXPECT_EQ(rig.events.statuses.back().first, kCaptchaWait);
    EXPECT_TRUE(rig.events.alarms.empty());

    rig.solveCaptcha();
    const auto login = rig.portal.logins().back();
    EXPECT_EQ(login.id, "u1");
    EXPECT_EQ(login.password, "pw1");
    EXPECT_EQ(login.captcha, "abc12");
    EXPECT_TRUE(login.idTyped);
    EXPECT_TRUE(login.passwordTyped);

    rig.tick(5000); // the captcha wait sees the SMS page
    EXPECT_EQ(rig.events.statuses.back().first, kAuthenticating);
    EXPECT_TRUE(rig.events.alarms.empty());
    rig.tick(5000); // the login watch reads the count
    ASSERT_EQ(rig.events.alarms.size(), 1u);
    // Three ticks of 5 s lie between the box and the report: captcha unsolved at 5 s, SMS page
    // seen at 10 s, count read at 15 s. Solving the captcha itself takes no virtual time.
    EXPECT_EQ(rig.events.alarms[0], std::make_pair(25, boxAt + 15000));
    EXPECT_EQ(rig.driver->SendPhoneNum, "01077778888");
    EXPECT_EQ(rig.driver->State, SmsState::Ready);
    EXPECT_FALSE(rig.driver->Browser->isShown());
    EXPECT_TRUE(rig.events.errors.empty());
    // Two more virtual minutes would bring out a watch that went on reading after the report.
    rig.tick(120000);
    EXPECT_EQ(rig.events.alarms.size(), 1u);
    EXPECT_TRUE(rig.events.errors.empty());
    EXPECT_FALSE(rig.clock.pending());
}

TEST_F(KtDriver, AZeroCountIsReadAgainByOneWatchUntilTheBudgetIsUsedThenReported)
{
    struct Case {
        std::string count;
        long long reportedAfterBox; // virtual ms after the captcha box
    };
    // The captcha wait passes at 5 s, the watch reads at 10 s; a 0 is read again 5 s apart while the
    // budget of 5 lasts.
    const std::vector<Case> cases = {{"25", 10000}, {"0", 35000}, {"없음", 35000}};
    // With "0" the first read at 10 s is followed by five more, 5 s apart: 10000 + 5 * 5000 =
    // 35000. "없음" is no number and goes the same way, ending as a count of 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        MobileRig rig;
        rig.portal.setFreeCount(c.count);
        rig.loginToCaptcha();
        const long long boxAt = rig.clock.now();
        rig.solveCaptcha();
        // 90 s is far past the latest expected report at 35 s, so a second report would be caught
        // by the size check.
        rig.tick(90000);
        ASSERT_EQ(rig.events.alarms.size(), 1u) << (rig.events.errors.empty() ? "" : rig.events.errors[0].first);
        EXPECT_EQ(rig.events.alarms[0].first, c.count == "25" ? 25 : 0);
        EXPECT_EQ(rig.events.alarms[0].second, boxAt + c.reportedAfterBox);
        EXPECT_TRUE(rig.events.errors.empty());
        EXPECT_FALSE(rig.clock.pending());
    }
}

// Sends several texts through one rig, so leftovers of one send would show up in the next. Quotes,
// backslashes, markup and line breaks must arrive unchanged, though they pass through a web page
// on the way.
TEST_F(KtDriver, SendsTheTextAsGivenToEveryRecipientAndEndsWithTheAfterSendPage)
{
    // The second text reaches the driver as it's "q" a\b \' \\n: it ends in two backslashes and
    // the letter n, not in a line break.
    const std::vector<std::string> texts = {
        "안녕하세요 plain text", "it's \"q\" a\\b \\' \\\\n", "<b>&amp;</b> 1<2 & 3>2", "줄1\n줄2",
        fakes::repeated("가", 70), fakes::repeated("a", 140)};
    const std::vector<std::string> to = {"01011112222", "01033334444", "01055556666"};
    MobileRig rig;
    rig.loginReady();
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        // The first round is ready through loginReady. Later rounds start after the Disconnect at
        // the end of the loop and have to log in again.
        if (rig.driver->State != SmsState::Ready) {
            // Logged in still: the login page goes on to the SMS page at once.
            rig.driver->Login("u1", "pw1");
            ASSERT_TRUE(rig.tickUntil([&] { return rig.driver->State == SmsState::Ready || !rig.events.errors.empty(); }, 30000));
        }
        ASSERT_EQ(rig.driver->State, SmsState::Ready);
        // Reports and sends add up over the rounds, so the checks below compare with the numbers
        // taken here.
        const std::size_t alarms = rig.events.alarms.size();
        const std::size_t sent = rig.portal.sends().size();
        rig.driver->Send(to, text);
        rig.settle();
        EXPECT_FALSE(rig.driver->TakeSent()) << "not done before the portal confirmed it";
        ASSERT_TRUE(rig.waitForWindow("MsgBeforeCheck.asp"));
        // This step deals with the pre-send pop-up, and only then does the after-send page open.
        // The text has reached the portal by now, but no report is due until the step after it.
        rig.tick(5000);
        ASSERT_TRUE(rig.waitForWindow("sendAfter.asp"));
        ASSERT_EQ(rig.portal.sends().size(), sent + 1);
        const auto got = rig.portal.sends().back();
        EXPECT_EQ(got.text, text);
        EXPECT_EQ(got.recipients, to);
        EXPECT_TRUE(got.listReset);
        EXPECT_TRUE(got.placeholderHidden);
        EXPECT_EQ(rig.events.alarms.size(), alarms);
        rig.tick(5000);
        ASSERT_EQ(rig.events.alarms.size(), alarms + 1);
        EXPECT_EQ(rig.events.alarms.back().first, 25);
        EXPECT_EQ(rig.driver->Browser, nullptr);
        // TakeSent gives true once and clears itself, so the second call must give false;
        // otherwise one send could be counted twice.
        EXPECT_TRUE(rig.driver->TakeSent());
        EXPECT_FALSE(rig.driver->TakeSent());
        EXPECT_TRUE(rig.events.errors.empty());
        // The portal's pop-ups are gone with the send.
        EXPECT_TRUE(waitFor([&] { return Registry::instance().topLevelWindows().isEmpty(); }, 5000));
        rig.driver->Disconnect();
    }
    rig.driver->Send(to, "x");
    ASSERT_EQ(rig.events.errors.size(), 1u);
    EXPECT_EQ(rig.events.errors[0].first, "KT 올레 모바일: 접속되어 있지 않아 문자를 보낼 수 없습니다.");
}

// Each case ends with exactly one report within its bound, and nothing is reported sent.
TEST_F(KtDriver, FailuresEndWithOneReportAndNothingSent)
{
    // How far a case is taken: left at the captcha box, captcha solved, or solved and then a
    // message sent once the count is there.
    enum class Until { Captcha, Solved, Send };
    struct Case {
        const char *name;
        std::function<void(FakeKtPortal &)> setUp;
        Until until;
        std::string error;
        unsigned char state;
        long long byMs; // virtual time after the captcha box
    };
    const std::string wrongId = "잘못된 아이디(u1) 또는 비밀번호입니다!";
    const std::string noConfirm = "KT 올레 모바일: 문자 전송 완료를 확인하지 못했습니다.";
    // The state tells how a case ends: with WaitingForUser the window stays open for the user to
    // act in, with Idle the driver has let go of it.
    const std::vector<Case> cases = {
        {"captcha never typed", {}, Until::Captcha, kCancelled, SmsState::Idle, 25000},
        {"wrong password", {}, Until::Solved, "잘못된 아이디(u1)/비밀번호 또는 잘못된 보안문자 입력입니다!",
         SmsState::WaitingForUser, 5000},
        {"the page's alert while the login is followed", {}, Until::Solved, wrongId, SmsState::WaitingForUser, 10000},
        {"a login host page without the count", [](FakeKtPortal &p) { p.setOutcome(FakeKtPortal::Outcome::LoginHostPage); },
         Until::Solved, wrongId, SmsState::WaitingForUser, 10000},
        {"customer refused", [](FakeKtPortal &p) { p.setRefused(true); }, Until::Solved,
         "KT 올레 휴대폰 핸드폰 인증을 받은 KT 정회원만이 이용가능한 서비스입니다.", SmsState::WaitingForUser, 10000},
        {"page error", [](FakeKtPortal &p) { p.setPageError(true); }, Until::Solved, "페이지에 접속할 수 없습니다",
         SmsState::WaitingForUser, 10000},
        {"identity check before the send", [](FakeKtPortal &p) { p.setIdentityCheck(true); }, Until::Send,
         "'KT 올레 모바일 본인인증'이 필요합니다.", SmsState::WaitingForUser, 60000},
        {"no pre-send pop-up", [](FakeKtPortal &p) { p.setNoPreSendPopup(true); }, Until::Send, noConfirm, SmsState::Idle,
         60000},
        {"no after-send page", [](FakeKtPortal &p) { p.setNoAfterSendPage(true); }, Until::Send, noConfirm,
         SmsState::Idle, 60000},
    };
    // Some case names steer the run: "wrong password", "the page's alert while the login is
    // followed" and "no pre-send pop-up" are compared as text below. Renaming one in the table
    // alone would silently skip its special steps.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MobileRig rig;
        if (c.setUp)
            c.setUp(rig.portal);
        rig.loginToCaptcha(c.until == Until::Solved && std::string(c.name) == "wrong password" ? "bad" : "pw1");
        const long long boxAt = rig.clock.now();
        if (c.until != Until::Captcha)
            rig.solveCaptcha();
        if (std::string(c.name) == "the page's alert while the login is followed") {
            // The SMS page was seen; its message comes before the login watch's first look.
            rig.tick(5000);
            ASSERT_TRUE(rig.events.hasStatus(kAuthenticating));
            rig.portal.setAlertOnSmsPage(true);
            // The dialog has to be open before the clock moves again, or the login watch would
            // find the SMS page with its count first.
            ASSERT_TRUE(waitFor([&] { return !rig.driver->Browser->openDialogs().isEmpty(); }, 5000));
        }
        if (c.until == Until::Send) {
            ASSERT_TRUE(rig.tickUntil([&] { return !rig.events.alarms.empty(); }, 20000));
            rig.driver->Send({"01011112222", "01033334444"}, "보낼 문자");
            rig.settle();
            if (std::string(c.name) != "no pre-send pop-up") {
                ASSERT_TRUE(rig.waitForWindow("MsgBeforeCheck.asp"));
            }
        }
        // The result is not used: if no error came within two virtual minutes, the size check in
        // the next line fails.
        rig.tickUntil([&] { return !rig.events.errors.empty(); }, 120000);
        ASSERT_EQ(rig.events.errors.size(), 1u);
        EXPECT_EQ(rig.events.errors[0].first, c.error);
        EXPECT_LE(rig.events.errors[0].second - boxAt, c.byMs);
        EXPECT_EQ(rig.driver->State, c.state);
        EXPECT_FALSE(rig.driver->TakeSent());
        if (c.until == Until::Send) {
            // The one count comes from the login. A send that succeeded would have added a second.
            EXPECT_EQ(rig.events.alarms.size(), 1u) << "no confirming report";
            if (c.state == SmsState::WaitingForUser) {
                // The identity check's pop-up is in front; the send never went out.
                EXPECT_TRUE(rig.portal.sends().empty());
                // Several windows may be open, so it is enough that one of them is the pop-up and
                // is shown.
                bool popupShown = false;
                for (BrowserWindow *w : Registry::instance().topLevelWindows())
                    popupShown |= w->address().path().endsWith("MsgBeforeCheck.asp") && w->isShown();
                EXPECT_TRUE(popupShown);
            }
        } else {
            EXPECT_TRUE(rig.events.alarms.empty());
        }
        if (c.state == SmsState::WaitingForUser) {
            EXPECT_TRUE(rig.driver->Browser && rig.driver->Browser->isShown());
        } else {
            EXPECT_EQ(rig.driver->Browser, nullptr);
        }
        if (std::string(c.name) == "the page's alert while the login is followed") {
            EXPECT_TRUE(rig.driver->Browser->openDialogs().isEmpty()) << "the page's message is closed";
        }
        // Ten more virtual minutes: a step left running would report again or still be pending.
        rig.tick(600000);
        EXPECT_EQ(rig.events.errors.size(), 1u) << "reported once";
        EXPECT_FALSE(rig.clock.pending());
    }
}

// The wait ends 25 s after the box, five steps of 5 s, just as with a fresh driver. A budget of 0
// carried over from before must neither cut it short nor let it run on without end.
TEST_F(KtDriver, AUsedUpBudgetStillEndsTheNextCaptchaWait)
{
    MobileRig rig;
    rig.driver->StepBudget = 0; // what an earlier connection may leave
    rig.loginToCaptcha();
    const long long boxAt = rig.clock.now();
    rig.tick(600000);
    ASSERT_EQ(rig.events.errors.size(), 1u);
    EXPECT_EQ(rig.events.errors[0], std::make_pair(kCancelled, boxAt + 25000));
    EXPECT_EQ(rig.driver->State, SmsState::Idle);
    EXPECT_FALSE(rig.clock.pending());
}

// The portal answers the login with a page asking for a new password. The driver must still get to
// the count of 25.
TEST_F(KtDriver, APasswordChangeRequestIsTakenAsLoggedIn)
{
    MobileRig rig;
    rig.portal.setOutcome(FakeKtPortal::Outcome::PasswordChange);
    rig.loginToCaptcha();
    rig.solveCaptcha();
    rig.tickUntil([&] { return !rig.events.alarms.empty() || !rig.events.errors.empty(); }, 60000);
    ASSERT_EQ(rig.events.counts(), std::vector<int>{25});
    EXPECT_TRUE(rig.events.errors.empty());
    EXPECT_EQ(rig.driver->State, SmsState::Ready);
}

// The internet customers' driver: no account kind selects it, and its login can never reach the count
// (the portal leaves it on the mobile page). A window that shows its SMS page already is read and sent
// through the frame; the login road ends in one report instead of going round for ever.
TEST_F(KtDriver, TheInternetDriverWorksThroughItsFrameAndItsLoginEndsInsteadOfLooping)
{
    {
        InternetRig rig;
        // The portal has to count the user as logged in before the window opens, so that the start
        // address shows the SMS page.
        rig.portal.setLoggedIn(true);
        EXPECT_EQ(rig.driver->DisplayName, "KT 올레 인터넷");
        // The two names differ for this driver: the messages use DisplayName, while
        // GetProviderName gives the mobile name.
        EXPECT_EQ(PortalDriver::GetProviderName(rig.driver.get()), "KT 올레 모바일");
        BrowserWindow *own = fakes::openAndWait(QUrl(QString::fromStdString(rig.portal.zoneStartUrl())));
        ASSERT_NE(own, nullptr);
        rig.driver->Login("u1", "pw1");
        // The driver takes over the window that is open already, so this login goes through no
        // captcha box.
        EXPECT_EQ(rig.driver->Browser, own);
        ASSERT_TRUE(rig.tickUntil([&] { return !rig.events.alarms.empty() || !rig.events.errors.empty(); }, 20000));
        ASSERT_EQ(rig.events.counts(), std::vector<int>{25});
        rig.driver->Send({"01011112222", "01033334444"}, "<b>&</b>\n둘");
        rig.settle();
        ASSERT_TRUE(rig.waitForWindow("MsgBeforeCheck.asp"));
        rig.tick(5000);
        ASSERT_TRUE(rig.waitForWindow("sendAfter.asp"));
        rig.tick(5000);
        ASSERT_EQ(rig.portal.sends().size(), 1u);
        EXPECT_EQ(rig.portal.sends()[0].text, "<b>&</b>\n둘");
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(rig.portal.sends()[0].recipients, (std::vector<std::string>{"01011112222", "01033334444"}));
        EXPECT_EQ(rig.events.counts(), (std::vector<int>{25, 25}));
        EXPECT_TRUE(rig.driver->TakeSent());
        EXPECT_TRUE(rig.events.errors.empty());
    }
    {
        // Its login address carries the start address unencoded, which the portal's server refuses.
        InternetRig rig;
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        rig.driver->Login("u1", "pw1");
        rig.portal.solveCaptcha();
        rig.tick(600000);
        ASSERT_EQ(rig.events.errors.size(), 1u);
        // Nothing moved the clock before the ten-minute tick, so this is the time since Login: the
        // driver gives up after 60 s.
        EXPECT_EQ(rig.events.errors[0], std::make_pair(std::string("KT 올레 인터넷: 'u1' 포털 페이지에 접속할 수 없습니다."), 60000LL));
        EXPECT_TRUE(rig.events.alarms.empty());
        EXPECT_EQ(rig.driver->State, SmsState::Idle);
        EXPECT_FALSE(rig.clock.pending());
    }
    // The settings loader creates it, but an account of kind 1 is served by the mobile driver.
    fakes::ManualStepClock clock;
    SmsDriverEnv env{Registry::instance(), clock, {}, 20, 3000};
    TDataStore store;
    const SmsDriverFactory factory = MakeSmsDriverFactory(env, store);
    // The factory's temporary lives to the end of the statement, which is long enough for the
    // cast.
    EXPECT_NE(dynamic_cast<TKTObj *>(factory(SmsDriverKind::KT).get()), nullptr);
    const std::unique_ptr<TSMSObj> mobile = factory(SmsDriverKind::KTMobile);
    ASSERT_NE(dynamic_cast<TKTMobile *>(mobile.get()), nullptr);
    EXPECT_FALSE(dynamic_cast<TKTMobile *>(mobile.get())->UsesFrame);
    // The budget of five steps is what the 25 s captcha wait and the five repeated reads in the
    // tests above rest on.
    EXPECT_EQ(dynamic_cast<TKTMobile *>(mobile.get())->StepBudget, 5);
}

} // namespace
