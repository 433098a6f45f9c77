/*
 * Tests the SK driver from login to confirmed send against a fake portal, then the shared helpers
 * for names, addresses and typing. Time is virtual: the driver puts its steps on a manual clock,
 * and tick fires those that are due, letting the pages answer in between. Callbacks write what the
 * driver reports into Events together with the virtual time, so tests can state to the millisecond
 * when something was reported. Message boxes, the page message hook and the pop-up allow list are
 * shared by the whole process, so the SktDriver fixture resets them around its tests.
 */
#include "sms/smsobj.h"

#include "core/data.h"

#include "fakes/fake_http_server.h"
#include "fakes/fake_skt_portal.h"
#include "fakes/manual_step_clock.h"
#include "fakes/page_wait.h"
#include "platform/dialogs.h"
#include "sms/common.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <memory>

using namespace browser;
using fakes::FakeSktPortal;
using fakes::waitFor;

namespace {

// These hold the id 'user1' that the logins below use, and must match the driver's wording to the
// letter.
const std::string kCaptchaWait = "SK 텔레콤: 'user1' 보안문자 입력 대기중입니다...";
const std::string kCancelled = "SK 텔레콤: 'user1' 접속이 취소되었습니다.";

// Holds the reports in the order they came. Alarms and errors carry the clock's time, because
// tests compare when they came as well as what they said.
struct Events {
    std::vector<std::pair<int, long long>> alarms; // count, virtual time
    std::vector<std::pair<std::string, long long>> errors;
    std::vector<std::string> statuses;
    int closes = 0;
};

// One fake portal, one step clock and the drivers working on them.
class SktRig {
public:
    // The env is built from the clock and the portal's addresses, so both must exist first.
    // Members are built in the order they are declared, not in the order written here.
    SktRig() : env{Registry::instance(), clock, portal.hosts(), 20, 1500}
    {
        // The profile is set before the driver is made, so that no window opens without it.
        fakes::useTestProfile();
        driver = make(events);
    }
    ~SktRig()
    {
        // The driver goes first, while its windows, the clock and the portal still exist. After a
        // test that has already reset it, this does nothing.
        driver.reset();
        fakes::closeAllWindows();
    }

    // The callbacks keep a reference to the given Events, which must therefore outlive the driver.
    // A test with a second driver has to declare its Events before that driver.
    std::unique_ptr<TSKTObj> make(Events &into)
    {
        auto d = std::make_unique<TSKTObj>(env);
        d->OnAlarm = [this, &into](TSMSObj *, int n) { into.alarms.emplace_back(n, clock.now()); };
        d->OnError = [this, &into](TSMSObj *, const std::string &t) { into.errors.emplace_back(t, clock.now()); };
        d->OnStatus = [&into](TSMSObj *, const std::string &t) { into.statuses.push_back(t); };
        d->OnClose = [&into](TSMSObj *) { ++into.closes; };
        return d;
    }

    // Lets the pages answer what the driver asked of them.
    void settle(int realMs = 15000)
    {
        // The result is dropped on purpose: with a portal that holds its answer the driver stays
        // busy, and the test goes on after realMs. The short qWait then lets queued events run.
        waitFor([&] { return !driver->isBusy(); }, realMs);
        QTest::qWait(1);
    }
    // Moves virtual time on, firing the due steps in order and letting the pages work between them.
    void tick(long long ms, int settleMs = 15000)
    {
        // The end is fixed before the steps run, since firing them moves the clock as well.
        const long long target = clock.now() + ms;
        settle(settleMs);
        // Settling after each step matters because a page's answer may schedule a step that is
        // still due before the target. The loop ends when nothing more is due by then.
        while (clock.fireNext(target))
            settle(settleMs);
        // Covers the rest of the way when the last step came before the target, or when there was
        // none.
        clock.setNow(target);
    }

    // Logs in and waits until the page of the submitted login form is shown.
    void loginToSubmit(const std::string &password = "pw1")
    {
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        driver->Login("user1", password);
        // Waits for exactly one login in total, so this helper works for the first login of a rig
        // and would time out on a second.
        ASSERT_TRUE(waitFor([&] {
            return portal.logins().size() == 1 && driver->Browser &&
                   driver->Browser->address().path() == "/login/loginProc.do" && !driver->isBusy();
        }, 15000));
        settle();
    }
    // Logs in without a captcha and waits for the free count.
    void loginReady()
    {
        portal.setCaptchaNeeded(false);
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        const std::size_t before = events.alarms.size();
        driver->Login("user1", "pw1");
        // At most 20 rounds of 5 s, 100 s of virtual time. The inner wait may give up after 3 s
        // without harm, because the next round looks again; a count or an error ends the loop.
        for (int i = 0; i < 20 && events.alarms.size() == before && events.errors.empty(); ++i) {
            waitFor([&] { return driver->Browser && driver->Browser->address().toString().toStdString() == portal.startUrl() &&
                                 !driver->isBusy(); }, 3000);
            tick(5000);
        }
        ASSERT_EQ(driver->State, SmsState::Ready) << (events.errors.empty() ? "" : events.errors.back().first) << " at "
                                                  << (events.errors.empty() ? 0 : events.errors.back().second);
        // Ready alone would not prove that this login reported a count, so the number of reports
        // must have grown.
        ASSERT_GT(events.alarms.size(), before);
    }

    int windowsAt(const std::string &path) const
    {
        // Compares the path without host and query, so a page counts whatever parameters it was
        // opened with.
        int n = 0;
        for (BrowserWindow *w : Registry::instance().topLevelWindows())
            if (w->address().path().toStdString() == path)
                ++n;
        return n;
    }

    // The driver is declared last and so destroyed first, before the events, the clock and the
    // portal that it and its callbacks use.
    FakeSktPortal portal;
    fakes::ManualStepClock clock;
    SmsDriverEnv env;
    Events events;
    std::unique_ptr<TSKTObj> driver;
};

class SktDriver : public ::testing::Test {
protected:
    // The registry and the message boxes outlive a single test. Without this reset, boxes or
    // allow-list entries of an earlier test would be counted in the next.
    void SetUp() override
    {
        MessageBox::reset();
        SetPageMessage([this](const QString &t) { pageMessages.append(t); });
        Registry::instance().allowList() = PopupAllowList();
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture and must be gone before the fixture is.
        SetPageMessage({});
        MessageBox::reset();
        Registry::instance().allowList() = PopupAllowList();
        fakes::closeAllWindows();
    }
    QStringList pageMessages;
};

// The driver submits the form once itself, and the portal asks for a captcha. The user then
// submits again, and the driver has to notice the SMS page on its own.
TEST_F(SktDriver, LogsInThroughTheCaptchaAndReadsCountAndNumber)
{
    SktRig rig;
    rig.loginToSubmit();
    ASSERT_GE(rig.events.statuses.size(), 2u);
    EXPECT_EQ(rig.events.statuses[0], "서버에 접속합니다...");
    EXPECT_EQ(rig.events.statuses[1], "SK 텔레콤: 'user1' 아이디 로그인중입니다...");
    const auto logins = rig.portal.logins();
    EXPECT_EQ(logins[0].id, "user1");
    EXPECT_EQ(logins[0].password, "pw1");
    EXPECT_FALSE(logins[0].byUser);
    EXPECT_EQ(rig.portal.chkMainValueCalls(), 1);
    // One box in total: the driver asks for the captcha once and does not repeat it while it
    // waits.
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].caption, "문자 전송");
    EXPECT_EQ(MessageBox::shown()[0].text, "보안문자를 입력해주세요.");
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Information);
    EXPECT_TRUE(rig.driver->Browser->isShown());
    EXPECT_EQ(rig.driver->State, SmsState::Authenticating);

    rig.tick(5000);
    EXPECT_EQ(rig.events.statuses.back(), kCaptchaWait);
    EXPECT_EQ(rig.driver->State, SmsState::Authenticating);
    EXPECT_TRUE(rig.events.alarms.empty());

    // The user types the captcha at 12 s; the page logs in and shows the SMS page.
    rig.tick(7000);
    // The clock stands at 12 s, between two looks of the captcha wait, so the driver cannot react
    // at once.
    rig.portal.solveCaptcha();
    ASSERT_TRUE(waitFor([&] {
        return rig.portal.logins().size() == 2 && rig.driver->Browser &&
               rig.driver->Browser->title().startsWith("문자보내기") && !rig.driver->isBusy();
    }, 15000));
    EXPECT_TRUE(rig.portal.logins()[1].byUser);
    // The SMS page is already shown, but the count is read at the next step and not when the page
    // loads.
    EXPECT_TRUE(rig.events.alarms.empty());

    rig.tick(3000);
    ASSERT_EQ(rig.events.alarms.size(), 1u);
    // 5 s, 7 s and 3 s add up to 15 s, the third look. The LL suffix gives the pair the same type
    // as the stored one, int and long long.
    EXPECT_EQ(rig.events.alarms[0], std::make_pair(37, 15000LL));
    EXPECT_EQ(rig.driver->SendPhoneNum, "01099990000");
    EXPECT_TRUE(PortalDriver::MatchesPortalTitle(0, rig.driver->Browser)); // "문자보내기 T"
    EXPECT_EQ(rig.driver->State, SmsState::Ready);
    EXPECT_FALSE(rig.driver->Browser->isShown());
    EXPECT_TRUE(rig.events.errors.empty());
    // The pop-ups the portal opened beside the driven window are closed.
    EXPECT_TRUE(waitFor([&] {
        return rig.windowsAt("/html/savemsg/popup.html") == 0 && rig.windowsAt("/common/popup/popup_notice_pw.html") == 0;
    }, 5000));
    rig.tick(60000);
    EXPECT_EQ(rig.events.alarms.size(), 1u);
    EXPECT_TRUE(rig.events.errors.empty());
}

// Logs in, sends and disconnects once for each text with the same driver, so a flag left over from
// one send would spoil the next.
TEST_F(SktDriver, SendsTheTextAsGivenAndEndsOnlyWithTheConfirmation)
{
    std::string ga;
    for (int i = 0; i < 40; ++i)
        ga += "가";
    // Both kinds of line break are here, and one text ends in a break. They must arrive as given,
    // neither converted nor trimmed.
    const std::vector<std::string> texts = {"안녕하세요 plain text",  "it's \"q\" a\\b \\' \\\\n",
                                            "<b>&amp;</b> 1<2 & 3>2", "줄1\r\n줄2",
                                            "줄1\n줄2\n",             ga};
    SktRig rig;
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        rig.loginReady();
        const std::size_t alarms = rig.events.alarms.size();
        const std::size_t sent = rig.portal.sends().size();
        rig.driver->SendSMS({"01011112222", "01033334444"}, "01055556666", text);
        // The text reaches the portal without the clock moving. The steps that follow serve to get
        // the portal's confirmation.
        ASSERT_TRUE(waitFor([&] { return rig.portal.sends().size() == sent + 1; }, 10000));
        rig.settle();
        EXPECT_FALSE(rig.driver->TakeSent()) << "a send is not done before the portal confirmed it";

        const auto got = rig.portal.sends().back();
        EXPECT_EQ(got.text, text);
        EXPECT_EQ(got.userMdn, "01055556666");
        EXPECT_EQ(got.recipients, (std::vector<std::string>{"01011112222", "01033334444"}));

        // The first step presses OK in the portal's confirmation, and the second one reports.
        // Between the two the number of reports must stay the same.
        rig.tick(5000);
        EXPECT_TRUE(waitFor([&] { return rig.portal.okClicks() == static_cast<int>(sent) + 1; }, 5000));
        EXPECT_EQ(rig.events.alarms.size(), alarms);
        rig.tick(5000);
        ASSERT_EQ(rig.events.alarms.size(), alarms + 1);
        EXPECT_EQ(rig.events.alarms.back().first, 37);
        EXPECT_EQ(rig.driver->Browser, nullptr);
        // The first call takes the mark away, so a caller that asks twice does not count the
        // message twice.
        EXPECT_TRUE(rig.driver->TakeSent());
        EXPECT_FALSE(rig.driver->TakeSent());
        EXPECT_TRUE(rig.events.errors.empty());
        rig.driver->Disconnect();
        EXPECT_EQ(rig.driver->State, SmsState::Idle);
    }
    // One OnClose for each Disconnect, six in all. The send after the last one must not go out,
    // and it shows up as an error.
    EXPECT_EQ(rig.events.closes, static_cast<int>(texts.size()));
    // After Disconnect a send fails loudly instead of vanishing.
    rig.driver->SendSMS({"01011112222"}, "01055556666", "x");
    ASSERT_EQ(rig.events.errors.size(), 1u);
    EXPECT_EQ(rig.events.errors[0].first, "SK 텔레콤: 접속되어 있지 않아 문자를 보낼 수 없습니다.");
}

// 295 s is 59 periods of 5 s. The tick runs on to 400 s to show that a single error comes and no
// step is left behind.
TEST_F(SktDriver, AnUnsolvedCaptchaEndsTheConnectionAfterItsBudget)
{
    SktRig rig;
    rig.loginToSubmit();
    rig.tick(400000);
    ASSERT_EQ(rig.events.errors.size(), 1u);
    EXPECT_EQ(rig.events.errors[0], std::make_pair(kCancelled, 295000LL));
    EXPECT_EQ(rig.driver->State, SmsState::Idle);
    EXPECT_EQ(rig.driver->Browser, nullptr);
    EXPECT_FALSE(rig.clock.pending());
    EXPECT_TRUE(rig.events.alarms.empty());
}

// The window is closed at 20 s and the driver learns of it at its next look, at 25 s, not at the
// end of the long captcha budget.
TEST_F(SktDriver, TheUserClosingTheWindowCancelsAtTheNextTick)
{
    SktRig rig;
    rig.loginToSubmit();
    rig.tick(20000);
    rig.driver->Browser->closeWindow();
    rig.tick(10000);
    ASSERT_EQ(rig.events.errors.size(), 1u);
    EXPECT_EQ(rig.events.errors[0], std::make_pair(kCancelled, 25000LL));
    EXPECT_EQ(rig.driver->State, SmsState::Idle);
    EXPECT_FALSE(rig.clock.pending());
}

// Each case ends with exactly one OnError within its bound, and nothing is reported sent.
TEST_F(SktDriver, FailuresEndWithOneErrorAndNothingSent)
{
    struct Case {
        const char *name;
        std::function<void(FakeSktPortal &)> setUp;
        std::string password;
        bool send;
        std::string error;
        unsigned char state;
        std::vector<int> counts; // what OnAlarm reported
    };
    // The counts column tells how far a case got: {37} means the login worked and the send failed,
    // an empty list means no count was ever read.
    const std::vector<Case> cases = {
        {"wrong password", {}, "wrong", false, "잘못된 아이디(user1) 또는 비밀번호입니다!", SmsState::WaitingForUser, {}},
        {"identity check", [](FakeSktPortal &p) { p.setOutcome(FakeSktPortal::Outcome::IdentityCheck); }, "pw1", false,
         "SK텔레콤에서는 월1회 '본인인증'이 필요합니다.", SmsState::WaitingForUser, {}},
        {"portal never answering", [](FakeSktPortal &p) { p.holdStart(); }, "pw1", false,
         "SK 텔레콤: 'user1' 포털 페이지에 접속할 수 없습니다.", SmsState::Idle, {}},
        {"count cell missing", [](FakeSktPortal &p) { p.setCountCellMissing(true); }, "pw1", false,
         "오류가 발생하여 더이상 진행할 수 없습니다.", SmsState::WaitingForUser, {}},
        {"no confirm dialog", [](FakeSktPortal &p) { p.setConfirm(FakeSktPortal::Confirm::Nothing); }, "pw1", true,
         "SK 텔레콤: 문자 전송 완료를 확인하지 못했습니다.", SmsState::Idle, {37}},
        {"send refused by an alert", [](FakeSktPortal &p) { p.setConfirm(FakeSktPortal::Confirm::Alert); }, "pw1", true,
         "SK 텔레콤: 문자를 보내지 못했습니다. (문자 전송에 실패하였습니다.)", SmsState::Idle, {37}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SktRig rig;
        rig.portal.setCaptchaNeeded(false);
        // Cases written with {} hold an empty function. Calling it would throw, so it is tested
        // first.
        if (c.setUp)
            c.setUp(rig.portal);
        // With this portal the driver stays busy, so every settle would use its full 15 s of real
        // time. 300 ms keeps the case short, and virtual time is not affected.
        const bool held = std::string(c.name) == "portal never answering";
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        rig.driver->Login("user1", c.password);
        if (!held)
            waitFor([&] { return !rig.portal.logins().empty() && !rig.driver->isBusy(); }, 15000);
        // Up to twelve rounds of 10 s. The loop stops at the first error or count, so a case that
        // sends starts from the ready state.
        for (int i = 0; i < 12 && rig.events.errors.empty() && rig.events.alarms.empty(); ++i)
            rig.tick(10000, held ? 300 : 15000);
        if (c.send) {
            ASSERT_EQ(rig.driver->State, SmsState::Ready);
            rig.driver->SendSMS({"01011112222", "01033334444"}, "01055556666", "보낼 문자");
            ASSERT_TRUE(waitFor([&] { return rig.portal.sends().size() == 1; }, 10000));
            // Six steps of 5 s, enough for the driver to miss the confirmation or to see the
            // alert, and to report it.
            rig.tick(30000);
        }
        ASSERT_EQ(rig.events.errors.size(), 1u);
        EXPECT_EQ(rig.events.errors[0].first, c.error);
        // The clock has not moved before the login, so the bound holds for login and send
        // together.
        EXPECT_LE(rig.events.errors[0].second, 60000);
        EXPECT_EQ(rig.driver->State, c.state);
        std::vector<int> counts;
        for (const auto &a : rig.events.alarms)
            counts.push_back(a.first);
        EXPECT_EQ(counts, c.counts);
        EXPECT_FALSE(rig.driver->TakeSent());
        // The portal's OK must not be pressed in these cases, not even where an alert took the
        // place of the confirmation.
        EXPECT_EQ(rig.portal.okClicks(), 0);
        if (c.state == SmsState::WaitingForUser) {
            EXPECT_TRUE(rig.driver->Browser && rig.driver->Browser->isShown());
        }
        // Ten more virtual minutes would bring out a second report from a step that was not
        // stopped.
        rig.tick(600000, held ? 300 : 15000);
        EXPECT_EQ(rig.events.errors.size(), 1u) << "reported once";
    }
}

// A count of 0 is a valid answer here and is reported like any other, and text that is no number
// is reported as 0. Treating 0 as "not read yet" would leave the caller waiting.
TEST_F(SktDriver, ReportsTheCountOnceEvenWhenItIsZeroAndReadsOnlyTheSmsPage)
{
    struct Case {
        const char *name;
        FakeSktPortal::Outcome outcome;
        std::string count;
        int reported;
    };
    const std::vector<Case> cases = {
        {"free count 0", FakeSktPortal::Outcome::StartPage, "0", 0},
        {"my page with the SMS picture first", FakeSktPortal::Outcome::SmsPicture, "12", 12},
        {"a count that is no number", FakeSktPortal::Outcome::StartPage, "없음", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SktRig rig;
        rig.portal.setOutcome(c.outcome);
        rig.portal.setFreeCount(c.count);
        rig.portal.setCaptchaNeeded(false);
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        rig.driver->Login("user1", "pw1");
        // Waits until the window has left the login page, which it tells by the title: an empty
        // one means still loading, one starting with "로그인" is the login page.
        waitFor([&] {
            return !rig.portal.logins().empty() && rig.driver->Browser && !rig.driver->isBusy() &&
                   !rig.driver->Browser->title().isEmpty() && !rig.driver->Browser->title().startsWith("로그인");
        }, 15000);
        for (int i = 0; i < 12 && rig.events.alarms.empty() && rig.events.errors.empty(); ++i) {
            rig.tick(5000);
            waitFor([&] { return !rig.driver->isBusy(); }, 3000);
        }
        // Another two minutes, in which a repeated read would add a second report.
        rig.tick(120000);
        ASSERT_EQ(rig.events.alarms.size(), 1u);
        EXPECT_EQ(rig.events.alarms[0].first, c.reported);
        EXPECT_TRUE(rig.events.errors.empty());
        EXPECT_EQ(rig.driver->State, SmsState::Ready);
    }
}

// An open window is taken over by its title and by whether another driver holds it. The parts
// build on each other: the first login leaves the session that lets later windows show the SMS
// page straight away.
TEST_F(SktDriver, ReusesOurOwnPortalWindowButNeverAnotherDriversWindow)
{
    SktRig rig;
    rig.loginReady(); // leaves the portal's session cookie
    rig.driver->Disconnect();

    // A title that only holds the SMS page's title elsewhere is not the portal.
    BrowserWindow *decoy = fakes::openAndWait(QUrl(QStringLiteral("data:text/html;charset=utf-8,<title>T 문자보내기</title>x")));
    ASSERT_NE(decoy, nullptr);
    ASSERT_EQ(decoy->title(), "T 문자보내기");
    EXPECT_FALSE(PortalDriver::MatchesPortalTitle(0, decoy));
    // One of our windows shows the SMS page: the next login takes it, hidden, and opens no other.
    BrowserWindow *own = fakes::openAndWait(QUrl(QString::fromStdString(rig.portal.startUrl())), true);
    ASSERT_NE(own, nullptr);
    const int windows = static_cast<int>(Registry::instance().topLevelWindows().size());
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    const std::size_t alarms = rig.events.alarms.size();
    rig.driver->Login("user1", "pw1");
    EXPECT_EQ(rig.driver->Browser, own);
    EXPECT_FALSE(own->isShown());
    // The clock is not moved here: with the SMS page open already, the count comes as soon as the
    // page has answered.
    ASSERT_TRUE(waitFor([&] { return rig.events.alarms.size() == alarms + 1; }, 15000));
    EXPECT_EQ(rig.windowsAt("/normal.do"), 1);
    EXPECT_LE(static_cast<int>(Registry::instance().topLevelWindows().size()), windows + 1); // + the saved-message pop-up

    // A second driver leaves that window to the first and opens its own.
    Events second;
    auto other = rig.make(second);
    other->Login("user1", "pw1");
    EXPECT_NE(other->Browser, nullptr);
    EXPECT_NE(other->Browser, own);
    EXPECT_EQ(rig.driver->Browser, own);
    ASSERT_TRUE(waitFor([&] { return !second.alarms.empty(); }, 15000));
    EXPECT_EQ(rig.driver->Browser, own);
    // Ending the second driver must not touch the first one's window.
    other.reset();
    EXPECT_EQ(rig.driver->Browser, own);
}

TEST_F(SktDriver, ASecondLoginAndTheEndOfTheDriverLeaveNoStepsBehind)
{
    SktRig rig;
    rig.loginToSubmit();
    rig.tick(5000);
    const int windows = static_cast<int>(Registry::instance().topLevelWindows().size());

    // A second login during the captcha wait goes on in the same window, with one wait running.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    BrowserWindow *window = rig.driver->Browser;
    rig.driver->Login("user1", "pw1");
    EXPECT_EQ(rig.driver->Browser, window);
    ASSERT_TRUE(waitFor([&] { return rig.portal.logins().size() == 2 && !rig.driver->isBusy(); }, 15000));
    rig.settle();
    EXPECT_EQ(static_cast<int>(Registry::instance().topLevelWindows().size()), windows);
    // One call for each login. More would mean that steps of the first login were still running
    // beside those of the second.
    EXPECT_EQ(rig.portal.chkMainValueCalls(), 2);
    EXPECT_EQ(MessageBox::shown().size(), 2u);

    // The clock lives on in the rig. A step still pending would later call into a driver that no
    // longer exists.
    rig.driver.reset();
    EXPECT_FALSE(rig.clock.pending()) << "the destructor stops every step";
}

// The driver lets the portal's host open pop-ups and takes that back at its end. It must remember
// whether the entry was there before, as the second block shows, where the user's entry has to
// survive.
TEST_F(SktDriver, EndingTheDriverRemovesOnlyTheAllowListEntriesItAdded)
{
    {
        SktRig rig;
        rig.loginToSubmit();
        EXPECT_TRUE(Registry::instance().allowList().contains("127.0.0.1"));
        rig.driver.reset();
        EXPECT_FALSE(Registry::instance().allowList().contains("127.0.0.1"));
    }
    {
        Registry::instance().allowList().add("127.0.0.1"); // the user's own entry
        SktRig rig;
        rig.loginToSubmit();
        rig.driver.reset();
        EXPECT_TRUE(Registry::instance().allowList().contains("127.0.0.1"));
    }
}

// --- the base: texts, titles, patterns, typing -------------------------------------------------------

TEST(SmsObjTexts, NamesTitlesAndPatterns)
{
    fakes::ManualStepClock clock;
    SmsDriverEnv env{Registry::instance(), clock, {}, 20, 4000};
    TSKTObj skt(env);
    EXPECT_EQ(PortalDriver::GetProviderName(&skt), "SK 텔레콤");
    // A plain TSMSObj belongs to no portal, so its name is empty.
    TSMSObj plain;
    EXPECT_EQ(PortalDriver::GetProviderName(&plain), "");

    // The settings loader's factory: the SK driver with the hosts of the settings.
    TDataStore store;
    store.Install.HostOverrides = {{"SktMessage", "http://127.0.0.1:9"}};
    const SmsDriverFactory factory = MakeSmsDriverFactory(env, store);
    const std::unique_ptr<TSMSObj> created = factory(SmsDriverKind::SKT);
    EXPECT_NE(dynamic_cast<TSKTObj *>(created.get()), nullptr);
    // Making the factory fills in the hosts of the env passed to it: a host without an override
    // keeps its public address, the overridden one changes.
    EXPECT_EQ(env.hosts.SktPortal, "https://www.tworld.co.kr");
    EXPECT_EQ(env.hosts.SktMessage, "http://127.0.0.1:9");
    EXPECT_NE(dynamic_cast<TChollian *>(factory(SmsDriverKind::Chollian).get()), nullptr);

    EXPECT_EQ(AllowPatternFor("https://www.tworld.co.kr"), "*.tworld.co.kr");
    EXPECT_EQ(AllowPatternFor("http://msg.olleh.com"), "*.olleh.com");
    EXPECT_EQ(AllowPatternFor("http://127.0.0.1:8080"), "127.0.0.1");
    EXPECT_EQ(AllowPatternFor(""), "");

    // Four different hosts, so an address built from the wrong one shows up at once.
    PortalHosts h;
    h.SktPortal = "https://sk.example";
    h.KtZone = "http://zone.example";
    h.KtMobile = "http://msg.example";
    h.ChollianMobile = "http://ch.example";
    EXPECT_EQ(PortalStartUrl(h, 0), "https://sk.example/normal.do?serviceId=S_ETC_0031&viewId=V_CENT0415");
    EXPECT_EQ(PortalStartUrl(h, 1), "http://zone.example/smsNbell/sms.zone?menuid=151000&wbResult=Y&wbResult=Y&cfmsvcadv=zone");
    EXPECT_EQ(PortalStartUrl(h, 2), "http://msg.example/MustOllehWeb/msgSend/start.asp");
    EXPECT_EQ(PortalStartUrl(h, 3), "http://ch.example/mjoy/cholon/mobile2.php");

    // Only <, > and & and the two line break characters are replaced; quotes and the backslash
    // stay. \r\n becomes &#13;&#10; and a lone \n becomes &#10;, so the kind of line break
    // survives the way through the markup.
    EXPECT_EQ(MarkupSafeText("<a href=\"x\">&</a>\r\nb\nc '\\"),
              "&lt;a href=\"x\"&gt;&amp;&lt;/a&gt;&#13;&#10;b&#10;c '\\");
}

// Serves small pages that log the key events they get. The driver types into them through the
// browser window, so the tests see what a real page would see.
class SmsObjTyping : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes::useTestProfile();
        // %1 is the title, %2 switches on the one-time added 'x', and %3 holds extra attributes of
        // the field. Events made by script would be logged with ":untrusted". The submit handler
        // logs and returns false, so the page stays and its log can still be read.
        const char *page = R"HTML(<html><head><title>%1</title><script>
window.keys = [];
function keyLog() { return window.keys.join(' '); }
function onKey(e) { window.keys.push((e.type === 'keydown' ? 'down:' : 'up:') + e.key + (e.isTrusted ? '' : ':untrusted')); }
var appended = false;
function onInput(el) { if (%2 && !appended) { appended = true; el.value += 'x'; } }
</script></head><body><form name="f" onsubmit="window.keys.push('submit'); return false;">
<input id="i" name="i" %3 onkeydown="onKey(event)" onkeyup="onKey(event)" oninput="onInput(this)"></form></body></html>)HTML";
        server.reply("GET", "/plain", FakeReply(200, QString(page).arg("plain", "false", "").toStdString(), "text/html; charset=utf-8"));
        server.reply("GET", "/append", FakeReply(200, QString(page).arg("append", "true", "").toStdString(), "text/html; charset=utf-8"));
        // maxlength 1 keeps the "a" of "aB" and drops the rest, so the field can never hold the
        // whole text.
        server.reply("GET", "/short", FakeReply(200, QString(page).arg("short", "false", "maxlength=\"1\"").toStdString(),
                                                "text/html; charset=utf-8"));
        driver = std::make_unique<TSKTObj>(env);
        driver->OnError = [this](TSMSObj *, const std::string &t) { errors.push_back(t); };
    }
    void TearDown() override
    {
        // The driver is ended while the window it types into still exists.
        driver.reset();
        fakes::closeAllWindows();
    }

    BrowserWindow *open(const std::string &path)
    {
        BrowserWindow *w = fakes::openAndWait(QUrl(QString::fromStdString(server.baseUrl() + path)));
        // EXPECT is used because ASSERT cannot return from a function that has a result. The
        // callers stop on null themselves.
        EXPECT_NE(w, nullptr);
        return w;
    }
    void tick(long long ms)
    {
        const long long target = clock.now() + ms;
        waitFor([&] { return !driver->isBusy(); }, 10000);
        // Each key is one step, and the page must have taken it before the next is fired, or the
        // order of events could change.
        while (clock.fireNext(target))
            waitFor([&] { return !driver->isBusy(); }, 10000);
        clock.setNow(target);
    }
    QString value(BrowserWindow *w) { return fakes::runOneAndWait(w->document(), Action::get(Element::byId("i"), Property::Value)).text(); }
    QString keys(BrowserWindow *w) { return fakes::runOneAndWait(w->document(), Action::call("keyLog")).text(); }

    FakeHttpServer server;
    fakes::ManualStepClock clock;
    SmsDriverEnv env{Registry::instance(), clock, {}, 20, 4000};
    std::unique_ptr<TSKTObj> driver;
    std::vector<std::string> errors;
};

// "aB" with Enter makes eight events: two for a, four for B with Shift around it, two for Enter.
// At 200 ms each that is 1600 ms, so 1599 ms must not be enough and one more must be.
TEST_F(SmsObjTyping, TypesRealKeysIntoOurViewOneEventPer200ms)
{
    BrowserWindow *w = open("/plain");
    ASSERT_NE(w, nullptr);
    driver->TypeText("aB", w, "f", "i", true);
    tick(1599);
    EXPECT_FALSE(driver->TypingDone);
    tick(1);
    EXPECT_TRUE(driver->TypingDone);
    EXPECT_EQ(value(w), "aB");
    EXPECT_EQ(keys(w), "down:a up:a down:Shift down:B up:B up:Shift down:Enter submit up:Enter");
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(w->isShown()) << "typing needs no shown window and no desktop focus";
}

// The page turns the first "a" into "ax", so the typed text no longer matches. The driver has to
// look at the field before Enter, empty it and type again; the page adds its x once, so the second
// try succeeds.
TEST_F(SmsObjTyping, AFieldThatAddsTextIsEmptiedAndTypedAgainWithoutEnter)
{
    BrowserWindow *w = open("/append");
    ASSERT_NE(w, nullptr);
    driver->TypeText("aB", w, "f", "i", true);
    tick(10000);
    EXPECT_TRUE(driver->TypingDone);
    EXPECT_EQ(value(w), "aB");
    // The text was typed twice but Enter was pressed once, so the form was not sent with the wrong
    // text.
    EXPECT_EQ(keys(w).count("down:Enter"), 1) << keys(w).toStdString();
    EXPECT_TRUE(errors.empty());
}

// Two ways to fail: letters that no key produces, and a field that does not keep what is typed.
// Retrying has to end in both, with one error and no step left.
TEST_F(SmsObjTyping, TextThatCannotBeTypedEndsInOneError)
{
    struct Case {
        const char *path;
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"/plain", "가나", "SK 텔레콤: 자판으로 입력할 수 없는 글자가 있어 진행할 수 없습니다."},
        {"/short", "aB", "SK 텔레콤: 입력란에 글자가 입력되지 않습니다."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // One driver serves both cases, so the errors of the first must not count for the second.
        errors.clear();
        BrowserWindow *w = open(c.path);
        ASSERT_NE(w, nullptr);
        driver->TypeText(c.text, w, "f", "i", false);
        tick(60000);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], c.error);
        // TypingDone stays false, so code that waits for it does not go on with a field that was
        // not filled.
        EXPECT_FALSE(driver->TypingDone);
        EXPECT_FALSE(clock.pending());
    }
}

} // namespace
