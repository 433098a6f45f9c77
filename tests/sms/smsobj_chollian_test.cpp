/*
 * Runs the `TChollian` driver against a fake portal and checks login, sending, failure reports and
 * the slower login paths. Two kinds of time are in play: `waitFor` gives the browser real time to
 * load pages and submit forms, while `tick` and `tickUntil` move the virtual clock that the
 * driver's timed steps run on. A test therefore lets the page work settle first and then advances
 * the clock, which is why exact report times such as 5000 ms can be expected. What the driver did
 * is read from two records, the portal's logins and sends and the rig's statuses, alarms and
 * errors.
 */
#include "sms/smsobj.h"

#include "driver_rig.h"
#include "fakes/fake_chollian_portal.h"

#include <gtest/gtest.h>

using namespace browser;
using fakes::FakeChollianPortal;
using fakes::waitFor;

namespace {

// The id inside these texts is the one the rig passes to `Login`, so the two have to change
// together.
const std::string kAuthenticating = "천리안: 'user1' 아이디 인증중입니다...";
const std::string kWrongId = "잘못된 아이디(user1) 또는 비밀번호입니다!";

// Both helpers return void because the gtest ASSERT macros require it; a failed ASSERT leaves the
// helper, not the test that called it.
class ChollianRig : public fakes::DriverRig<TChollian, FakeChollianPortal> {
public:
    // Logs in and waits until the form was sent and the page after it has loaded.
    void loginToSubmit(const std::string &password = "pw1")
    {
        driver->Login("user1", password);
        // An error also ends the wait, so a login that fails early does not use up the 15 s.
        ASSERT_TRUE(waitFor([&] { return portal.executeSubmits() == 1 || !events.errors.empty(); }, 15000));
        // `qWait` runs the Qt event loop between looks so the page can go on loading. `Browser` is
        // tested first because the driver can hold none, as after a finished send.
        ASSERT_TRUE(waitFor([&] {
            QTest::qWait(50);
            return driver->Browser && driver->Browser->isReady() && !driver->isBusy();
        }, 15000));
        settle();
    }
    void loginReady()
    {
        // Alarms pile up over the life of a rig, so a repeated login is recognised by growth over
        // this count and not by a non-empty list.
        const std::size_t alarms = events.alarms.size();
        driver->Login("user1", "pw1");
        ASSERT_TRUE(tickUntil([&] { return events.alarms.size() > alarms || !events.errors.empty(); }, 60000));
        // The error list is checked before `back()`, which is undefined on an empty vector.
        ASSERT_EQ(driver->State, SmsState::Ready) << (events.errors.empty() ? "" : events.errors.back().first);
    }
};

class ChollianDriver : public fakes::DriverTest {};

TEST_F(ChollianDriver, LogsInThroughThePageFormInTheHiddenWindowAndReadsTheCount)
{
    ChollianRig rig;
    rig.loginToSubmit();
    ASSERT_EQ(rig.portal.logins().size(), 1u);
    EXPECT_EQ(rig.portal.logins()[0].username, "user1");
    EXPECT_EQ(rig.portal.logins()[0].passwd, "pw1");
    EXPECT_EQ(rig.portal.executeSubmits(), 1);
    EXPECT_EQ(rig.driver->State, SmsState::Authenticating);
    EXPECT_EQ(rig.events.statuses[0].first, "서버에 접속합니다...");
    EXPECT_EQ(rig.events.statuses[1].first, "천리안: 'user1' 아이디 로그인중입니다...");
    EXPECT_TRUE(rig.events.alarms.empty());

    // No virtual time has passed yet, so this step lands on the driver's first reading at 5000 ms.
    rig.tick(5000);
    EXPECT_TRUE(rig.events.hasStatus(kAuthenticating));
    ASSERT_EQ(rig.events.alarms.size(), 1u);
    // An alarm holds the reported count and the virtual time of the report.
    EXPECT_EQ(rig.events.alarms[0], std::make_pair(12, 5000LL));
    // `Login` was never given this number; it comes from the portal's page and later serves as the
    // sender of a plain `Send`.
    EXPECT_EQ(rig.driver->SendPhoneNum, "0311112222");
    EXPECT_EQ(rig.driver->State, SmsState::Ready);
    EXPECT_FALSE(rig.driver->Browser->isShown()) << "the window is never shown";
    EXPECT_TRUE(MessageBox::shown().empty());
    // Two more virtual minutes with no second alarm and no pending timer show that reading stops
    // once a count is reported.
    rig.tick(120000);
    EXPECT_EQ(rig.events.alarms.size(), 1u);
    EXPECT_TRUE(rig.events.errors.empty());
    EXPECT_FALSE(rig.clock.pending());
}

TEST_F(ChollianDriver, SendsTheTextAsGivenAndEndsWhenTheConfirmationPopupIsClosed)
{
    // These texts would change if quoting, escaping or markup handling went wrong on the way. The
    // second ends in two backslashes and an n, not a line break, while the fourth holds a real
    // line break. The last two are long: 40 Hangul syllables and 80 Latin letters, each 80 bytes
    // in a two-byte Korean encoding such as EUC-KR.
    const std::vector<std::string> texts = {"안녕하세요 plain text",  "it's \"q\" a\\b \\' \\\\n", "<b>&amp;</b> 1<2 & 3>2",
                                            "a\nb<c>",                fakes::repeated("가", 40),   fakes::repeated("a", 80)};
    const std::vector<std::string> to = {"01011112222", "01033334444", "01055556666"};
    ChollianRig rig;
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        rig.loginReady();
        // Taken after the login, whose own alarm must not count as the one that follows the send.
        // In the first round this is 1, and the send brings it to 2.
        const std::size_t alarms = rig.events.alarms.size();
        const std::size_t sent = rig.portal.sends().size();
        rig.driver->SendSMS(to, "01099998888", text);
        ASSERT_TRUE(waitFor([&] { return rig.portal.sends().size() == sent + 1; }, 10000));
        rig.settle();
        EXPECT_FALSE(rig.driver->Browser->isShown());
        EXPECT_FALSE(rig.driver->TakeSent()) << "not done before the portal confirmed it";
        const auto got = rig.portal.sends().back();
        EXPECT_EQ(got.msg, text);
        EXPECT_EQ(got.recipients, to);
        EXPECT_EQ(got.phone, "01099998888");
        EXPECT_EQ(got.args, (std::vector<int>{1, 1, 0}));

        ASSERT_TRUE(rig.waitForWindow("/mjoy/sms/confirm.php"));
        // Finishing takes two steps of 5 s. The first closes the pop-up with "N" and reports
        // nothing yet; the second drops the browser, raises the alarm and marks the message as
        // sent.
        rig.tick(5000);
        ASSERT_TRUE(waitFor([&] { return rig.portal.sends().back().closePops.size() == 1; }, 5000));
        EXPECT_EQ(rig.portal.sends().back().closePops, std::vector<std::string>{"N"});
        EXPECT_EQ(rig.events.alarms.size(), alarms);
        rig.tick(5000);
        ASSERT_EQ(rig.events.alarms.size(), alarms + 1);
        EXPECT_EQ(rig.events.alarms.back().first, 12);
        EXPECT_EQ(rig.driver->Browser, nullptr);
        // Reading the flag clears it, so a second call returns false and one message cannot be
        // counted twice.
        EXPECT_TRUE(rig.driver->TakeSent());
        EXPECT_FALSE(rig.driver->TakeSent());
        EXPECT_TRUE(rig.events.errors.empty());
        rig.driver->Disconnect();
    }
    // Without a sender number (the plain send) the page's own number stays.
    rig.loginReady();
    rig.driver->Send({"01011112222"}, "번호 없이");
    ASSERT_TRUE(rig.waitForWindow("/mjoy/sms/confirm.php"));
    rig.tick(10000);
    EXPECT_EQ(rig.portal.sends().back().msg, "번호 없이");
    EXPECT_EQ(rig.portal.sends().back().phone, "0311112222");
    EXPECT_TRUE(rig.driver->TakeSent());
    rig.driver->Disconnect();
    // With the session closed, the refusal arrives inside the call itself, without any tick.
    rig.driver->SendSMS(to, "01099998888", "x");
    ASSERT_EQ(rig.events.errors.size(), 1u);
    EXPECT_EQ(rig.events.errors[0].first, "천리안: 접속되어 있지 않아 문자를 보낼 수 없습니다.");
}

// Each case ends with exactly one report within its bound, and nothing is reported sent.
TEST_F(ChollianDriver, FailuresEndWithOneReportAndNothingSent)
{
    struct Case {
        const char *name;
        std::function<void(FakeChollianPortal &)> setUp;
        std::string password;
        bool send;
        std::string error;
        unsigned char state;
        // A negative value means the moment is not fixed, and the report only has to come within
        // 60 s.
        long long atMs;            // virtual time of the report
        // Filled only for the case that gets as far as sending: its login reports 12, and the
        // failed send must add no further count.
        std::vector<int> counts;   // what OnAlarm reported
    };
    const std::string unclear = "천리안: 'user1' 로그인을 확인할 수 없어 접속을 끝냅니다.";
    const std::vector<Case> cases = {
        {"wrong password", {}, "bad", false, kWrongId, SmsState::WaitingForUser, 5000, {}},
        {"security warning at the submit", [](FakeChollianPortal &p) { p.setSecurityWarning(true); }, "pw1", false,
         "천리안: 'user1' 로그인 중 보안 경고(인증서 문제)가 있어 접속하지 못했습니다.", SmsState::WaitingForUser, -1, {}},
        {"the id only in lower case", [](FakeChollianPortal &p) { p.setLowerCaseIdOnly(true); }, "pw1", false, unclear,
         SmsState::Idle, 25000, {}},
        // An empty page is looked at again 6 s apart: at 5, 11, 17, 23 and 29 s.
        {"an empty page", [](FakeChollianPortal &p) { p.setEmptyPage(true); }, "pw1", false,
         "천리안: 'user1' 포털 페이지에 접속할 수 없습니다.", SmsState::Idle, 29000, {}},
        {"the notice page after the restart too", [](FakeChollianPortal &p) { p.setNoticeTimes(2); }, "pw1", false,
         "천리안: 'user1' 개인정보도용 안내 화면이 있어 더이상 진행할 수 없습니다.", SmsState::WaitingForUser, -1, {}},
        {"no login function", [](FakeChollianPortal &p) { p.setNoSubmitFunction(true); }, "pw1", false,
         "천리안: 'user1' 로그인 화면을 처리할 수 없습니다.", SmsState::Idle, 0, {}},
        {"no confirmation pop-up", [](FakeChollianPortal &p) { p.setNoConfirmPopup(true); }, "pw1", true,
         "천리안: 문자 전송 완료를 확인하지 못했습니다.", SmsState::Idle, -1, {12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChollianRig rig;
        // The wrong password case has no set-up, and calling an empty `std::function` throws.
        if (c.setUp)
            c.setUp(rig.portal);
        rig.driver->Login("user1", c.password);
        // The result is ignored on purpose. With an empty page there is neither a login nor an
        // error until virtual time moves, so this wait simply runs out.
        waitFor([&] { return !rig.portal.logins().empty() || !rig.events.errors.empty(); }, 15000);
        if (c.setUp && std::string(c.name) == "security warning at the submit") {
            // The form never reaches the login host: the browser refuses its certificate (which may take
            // it a while).
            ASSERT_TRUE(waitFor([&] { return rig.portal.executeSubmits() == 1; }, 15000));
            // The warning dialog opens in real time, so it has to be there before the clock is
            // advanced below.
            ASSERT_TRUE(waitFor([&] {
                if (!rig.events.errors.empty())
                    return true;
                for (const PageDialog &d : rig.driver->Browser->openDialogs())
                    if (d.caption == QStringLiteral("보안 경고"))
                        return true;
                return false;
            }, 30000));
        }
        rig.settle();
        if (c.send) {
            ASSERT_TRUE(rig.tickUntil([&] { return !rig.events.alarms.empty(); }, 20000));
            rig.driver->SendSMS({"01011112222", "01033334444"}, "01099998888", "보낼 문자");
            ASSERT_TRUE(waitFor([&] { return rig.portal.sends().size() == 1; }, 10000));
        }
        rig.tickUntil([&] { return !rig.events.errors.empty(); }, 120000);
        ASSERT_EQ(rig.events.errors.size(), 1u);
        EXPECT_EQ(rig.events.errors[0].first, c.error);
        // The report may come up to one second after the expected time: for 5000, anything from
        // 5000 to 6000 passes.
        if (c.atMs >= 0) {
            EXPECT_LE(rig.events.errors[0].second, c.atMs + 1000);
            EXPECT_GE(rig.events.errors[0].second, c.atMs);
        } else {
            EXPECT_LE(rig.events.errors[0].second, 60000);
        }
        EXPECT_EQ(rig.driver->State, c.state);
        EXPECT_EQ(rig.events.counts(), c.counts);
        EXPECT_FALSE(rig.driver->TakeSent());
        // When the user has to act, the window is brought up and kept, unlike in the successful
        // runs, where it stays hidden.
        if (c.state == SmsState::WaitingForUser) {
            EXPECT_TRUE(rig.driver->Browser && rig.driver->Browser->isShown());
        }
        // The form was submitted once, yet no credentials arrived at the portal.
        if (std::string(c.name) == "security warning at the submit") {
            EXPECT_TRUE(rig.portal.logins().empty());
        }
        rig.tick(600000);
        EXPECT_EQ(rig.events.errors.size(), 1u) << "reported once";
        EXPECT_FALSE(rig.clock.pending());
    }
}

TEST_F(ChollianDriver, NoticeAndPasswordPagesAndAZeroCountStillEndInTheCount)
{
    struct Case {
        const char *name;
        std::function<void(FakeChollianPortal &)> setUp;
        int count;
        long long atMs;
        int startHits; // loads of the start address: the login, after the submit, and those the driver made
    };
    // A plain login loads the start address twice and reports at 5 s. Each detour below costs one
    // more load and one more 5 s step, giving 3 loads and 10 s.
    const std::vector<Case> cases = {
        // Read at 5, 10, 15, 20 and 25 s: the fifth read uses the budget up and reports the 0.
        {"free count 0", [](FakeChollianPortal &p) { p.setFreeCount("0"); }, 0, 25000, 2},
        {"password change page", [](FakeChollianPortal &p) { p.setPasswordChange(true); }, 12, 10000, 3},
        {"the notice page once", [](FakeChollianPortal &p) { p.setNoticeTimes(1); }, 12, 10000, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChollianRig rig;
        c.setUp(rig.portal);
        rig.driver->Login("user1", "pw1");
        rig.tickUntil([&] { return !rig.events.alarms.empty() || !rig.events.errors.empty(); }, 60000);
        // Comparing the whole list tells a reported 0 from no report at all, and rules out a
        // second one.
        ASSERT_EQ(rig.events.counts(), std::vector<int>{c.count});
        EXPECT_EQ(rig.events.alarms[0].second, c.atMs);
        // gtest evaluates the streamed part only on failure, when the list has a first element.
        EXPECT_TRUE(rig.events.errors.empty()) << rig.events.errors[0].first;
        EXPECT_EQ(rig.driver->State, SmsState::Ready);
        EXPECT_EQ(rig.portal.startHits(), c.startHits);
        rig.tick(120000);
        EXPECT_EQ(rig.events.alarms.size(), 1u);
    }
}

} // namespace
