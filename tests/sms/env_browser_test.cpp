// The settings window with real pages: a portal login from the account grid against the fake SK
// portal, and the map lookup against a fake map page.
#include "sms/env.h"

#include "controls/HyperGrid.h"
#include "controls/StatusBar.h"
#include "core/data.h"
#include "fakes/fake_page_server.h"
#include "fakes/fake_skt_portal.h"
#include "fakes/find_child.h"
#include "fakes/manual_step_clock.h"
#include "fakes/page_wait.h"
#include "fakes/temp_home.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "sms/common.h"
#include "sms/smsobj.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QToolButton>
#include <QtTest/QTest>

using fakes::child;
using fakes::waitFor;

namespace {

// Common ground of the page tests: a settings window whose timers run on a stepped clock, while
// its pages load in real time. The constructor and the destructor both reset the message boxes,
// page message handler and popup allow list, because these are process-wide and would leak from
// one test into the next.
class EnvPages : public ::testing::Test {
protected:
    EnvPages()
    {
        MessageBox::reset();
        previousHandler_ = dialogs::setUnansweredHandler([](const std::string &) {});
        SetPageMessage([](const QString &) {});
        browser::Registry::instance().allowList() = browser::PopupAllowList();
        fakes::useTestProfile();
        parts.SetAutoStart = [](bool) { return true; };
        parts.Clock = &steps;
    }
    ~EnvPages() override
    {
        // The window goes first, because on its way out it takes its handlers off the drivers and
        // needs them alive for that. The driver goes before the browser windows are closed.
        window.reset();
        store.SKTDriver.reset();
        fakes::closeAllWindows();
        SetPageMessage({});
        browser::Registry::instance().allowList() = browser::PopupAllowList();
        MessageBox::reset();
        dialogs::setUnansweredHandler(previousHandler_);
    }
    // Lets the pages and the step timers work until done() holds, a virtual second at a time.
    bool runUntil(const std::function<bool()> &done, const std::function<bool()> &settled, int maxTicks = 120)
    {
        // Each round moves the clock by 1000 virtual ms and, between the due steps, waits up to 15
        // real seconds for settled() to hold. With the default of 120 rounds this gives up after
        // two virtual minutes; done() is then asked once more, as the last round may have met it.
        for (int i = 0; i < maxTicks && !done(); ++i)
            steps.advance(1000, [&] {
                waitFor(settled, 15000);
                QTest::qWait(1);
            });
        return done();
    }
    void clickCell(int col, int row)
    {
        auto &g = *child<THyperGrid>(*window, "HygSMS");
        // Grid rows count from 1 below the header, model rows from 0, while columns are the same
        // in both: clickCell(5, 1) hits model row 0, column 5.
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualRect(g.model()->index(row - 1, col)).center());
    }

    TempHome home;
    fakes::ManualStepClock steps;
    TDataStore store;
    SmsSendState send;
    TFrmEnv::Parts parts;
    std::unique_ptr<TFrmEnv> window;

private:
    dialogs::UnansweredHandler previousHandler_;
};

// Puts the real SK driver on a fake portal, next to a Chollian account whose driver is a plain
// TSMSObj that is only there to be refused.
class EnvPortal : public EnvPages {
protected:
    EnvPortal() : env{browser::Registry::instance(), steps, portal.hosts(), 20, 1500}
    {
        portal.setCaptchaNeeded(false);
        portal.setFreeCount("23");
        store.SKTDriver = std::make_unique<TSKTObj>(env);
        store.ChollianDriver = std::make_unique<TSMSObj>();
        // The drivers have to be in the store before this loop, since the accounts take their
        // driver pointers from it.
        for (int kind : {0, 2}) {
            auto a = std::make_unique<TSMSAccount>();
            a->Kind = kind;
            a->UserId = kind == 0 ? "user1" : "chol";
            a->Password = kind == 0 ? "pw1" : "chol-pw";
            a->Driver = store.SmsObjectOfType(kind);
            store.SmsAccountList.push_back(std::move(a));
        }
    }
    TSKTObj &driver() { return static_cast<TSKTObj &>(*store.SKTDriver); }

    // Has to stay above env: members are initialised in the order they are declared, and env is
    // built from portal.hosts().
    fakes::FakeSktPortal portal;
    SmsDriverEnv env;
};

class EnvMap : public EnvPages {
protected:
    EnvMap()
    {
        // Answers a non-empty text with 126.5 and 37.5, while the geocoder below says 126.0 and
        // 37.0. The stored numbers thus show which of the two sources was used.
        pages.setPage("/examples/maps/MissA/step1.php",
                      "<html><head><title>map</title><script>"
                      "function searchPosition(id) {"
                      "  var q = document.getElementById(id).value;"
                      "  document.mapFrm.longitude.value = q.length > 0 ? '126.5' : '';"
                      "  document.mapFrm.latitude.value = q.length > 0 ? '37.5' : '';"
                      "}</script></head><body><input id='q'>"
                      "<form name='mapFrm'><input name='longitude'><input name='latitude'></form>"
                      "</body></html>");
        store.Install.HostOverrides = {{"DaumMap", pages.originA()}};
        // The callback hands back y before x. Swapping them would compile without complaint, as
        // all of them are strings.
        parts.Geocode = [this](const std::string &address, std::string &lng, std::string &lat, std::string &y,
                               std::string &x) {
            geocoded.push_back(address);
            lng = "126.0";
            lat = "37.0";
            y = "1108000";
            x = "516000";
            return true;
        };
    }

    fakes::FakePageServer pages;
    std::vector<std::string> geocoded;
};

} // namespace

TEST_F(EnvPortal, AConnectFromTheGridShowsTheFreeCountAndASecondOneWaits)
{
    window = std::make_unique<TFrmEnv>(store, send, parts);
    window->SelectTab(1);
    window->show();
    clickCell(5, 1);
    ASSERT_TRUE(window->ConnectBusy());
    EXPECT_EQ(window->ConnectDriver(), store.SKTDriver.get());

    // The answer is set before the click because the box opens and is answered while the click is
    // being handled.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    clickCell(5, 2);
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].text, "현재 'SK 텔레콤' 사이트 접속중입니다.\r\n잠시후 접속시도해주시기 바랍니다.");

    // The login needs both clocks: virtual seconds for the driver's steps and real time for the
    // pages between them.
    ASSERT_TRUE(runUntil([&] { return window->AccountRows()[0].Account.State == 1; },
                         [&] { return !driver().isBusy(); }));
    EXPECT_FALSE(window->ConnectBusy());
    EXPECT_EQ(child<THyperGrid>(*window, "HygSMS")->CellText(4, 1), "23");
    // Only the SK account has reported a count, so the total equals its 23.
    EXPECT_EQ(child<TStatusBar>(*window, "StatusBar")->PanelText(0), "전체 남은 문자: 23");
    ASSERT_FALSE(portal.logins().empty());
    EXPECT_EQ(portal.logins()[0].id, "user1");
    window->hide();
}

TEST_F(EnvMap, TheMapPageGetsTheAddressAndItsPositionIsStoredOnOk)
{
    window = std::make_unique<TFrmEnv>(store, send, parts);
    child<QLineEdit>(*window, "EdAddress")->setText("서울 중구 세종대로 110");
    window->BtnMapClick();
    ASSERT_NE(window->MapBrowser(), nullptr);
    ASSERT_TRUE(waitFor([&] { return window->MapPageReady(); }, 15000));
    // The timer's tick fills the page, which then shows the position it found.
    ASSERT_TRUE(steps.fireNext(steps.now() + 1000));
    ASSERT_TRUE(waitFor([&] { return window->Located() && window->Located()->Latitude == "37.5"; }));
    EXPECT_EQ(geocoded, std::vector<std::string>{"서울 중구 세종대로 110"});
    const auto q = fakes::runOneAndWait(window->MapBrowser()->document(),
                                        browser::Action::get(browser::Element::byId("q"), browser::Property::Value));
    EXPECT_EQ(q.text(), QString::fromUtf8("서울 중구 세종대로 110"));

    // The user moves the position on the page; the window follows.
    fakes::runOneAndWait(window->MapBrowser()->document(),
                         browser::Action::set(browser::Element::byFormField("mapFrm", "longitude"),
                                              browser::Property::Value, "126.9"));
    ASSERT_TRUE(steps.fireNext(steps.now() + 1000));
    ASSERT_TRUE(waitFor([&] { return window->Located()->Longitude == "126.9"; }));

    child<QToolButton>(*window, "BtnOk")->click();
    TDataStore read;
    LoadEnvironment(read);
    EXPECT_EQ(read.Settings.MyAddress, "서울 중구 세종대로 110");
    // The stored position is a mix: the longitude the user moved to, the latitude from the page's
    // search, and X and Y from the geocoder.
    EXPECT_EQ(read.Settings.MyLongitude, "126.9");
    EXPECT_EQ(read.Settings.MyLatitude, "37.5");
    EXPECT_EQ(read.Settings.MyX, "516000");
    EXPECT_EQ(read.Settings.MyY, "1108000");
    // Still one lookup: OK used the position found for this text and did not ask the geocoder
    // again.
    EXPECT_EQ(geocoded.size(), 1u);
}

TEST_F(EnvMap, APositionFoundForAnEarlierTextIsNotStoredForANewOne)
{
    window = std::make_unique<TFrmEnv>(store, send, parts);
    auto *address = child<QLineEdit>(*window, "EdAddress");
    address->setText("서울 중구 세종대로 110");
    window->BtnMapClick();
    ASSERT_TRUE(waitFor([&] { return window->MapPageReady(); }, 15000));
    ASSERT_TRUE(steps.fireNext(steps.now() + 1000));
    ASSERT_TRUE(waitFor([&] { return window->Located() && window->Located()->Latitude == "37.5"; }));

    // The user types another address; the page still shows the first one.
    address->setText("부산 중구 중앙대로 100");
    ASSERT_TRUE(steps.fireNext(steps.now() + 1000));
    // The page answered once the next reading is due.
    ASSERT_TRUE(waitFor([&] { return steps.pending(); }));
    // A found position keeps the text it was found for. Comparing that with the edit is what tells
    // OK that the position is out of date.
    EXPECT_EQ(window->Located()->Address, "서울 중구 세종대로 110");

    child<QToolButton>(*window, "BtnOk")->click();
    EXPECT_EQ(geocoded, (std::vector<std::string>{"서울 중구 세종대로 110", "부산 중구 중앙대로 100"}));
    TDataStore read;
    LoadEnvironment(read);
    EXPECT_EQ(read.Settings.MyAddress, "부산 중구 중앙대로 100");
    // These are the geocoder's numbers; 126.5 and 37.5 would mean that the first address's
    // position was stored for the second.
    EXPECT_EQ(read.Settings.MyLongitude, "126.0");
    EXPECT_EQ(read.Settings.MyLatitude, "37.0");
}
