// The SMS window over the send routine and the SK Telecom driver in a real browser, against the fake
// portal.
#include "sms/sms.h"

#include "controls/StatusBar.h"
#include "core/data.h"
#include "fakes/fake_skt_portal.h"
#include "fakes/find_child.h"
#include "fakes/manual_step_clock.h"
#include "fakes/page_wait.h"
#include "fakes/temp_home.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "sms/common.h"
#include "sms/senthistory.h"
#include "sms/smsobj.h"
#include "sms/smssend.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <functional>

using fakes::FakeSktPortal;
using fakes::child;
using fakes::waitFor;

namespace {

class SmsWindowPortal : public ::testing::Test {
protected:
    SmsWindowPortal() : env{browser::Registry::instance(), steps, portal.hosts(), 20, 1500}, now(45293.5)
    {
        MessageBox::reset();
        previousHandler = dialogs::setUnansweredHandler([](const std::string &) {});
        SetPageMessage([](const QString &) {});
        browser::Registry::instance().allowList() = browser::PopupAllowList();
        fakes::useTestProfile();
        portal.setCaptchaNeeded(false);
        portal.setOwnNumber("01099990000");
        store.SKTDriver = std::make_unique<TSKTObj>(env);
        auto account = std::make_unique<TSMSAccount>();
        account->Kind = 0;
        account->UserId = "user1";
        account->Password = "pw1";
        account->Driver = store.SKTDriver.get();
        store.SmsAccountList.push_back(std::move(account));
        sender = std::make_unique<PortalSmsSender>(store, state, steps, now, home.path().toStdString());
        sender->BindSmsEvents();
    }
    ~SmsWindowPortal() override
    {
        window.reset();
        sender.reset();
        store.SKTDriver.reset();
        fakes::closeAllWindows();
        SetPageMessage({});
        browser::Registry::instance().allowList() = browser::PopupAllowList();
        MessageBox::reset();
        dialogs::setUnansweredHandler(previousHandler);
    }

    TSKTObj &driver() { return static_cast<TSKTObj &>(*store.SKTDriver); }
    // Lets the pages and the step timers work, five virtual seconds at a time, until done.
    void runUntil(const std::function<bool()> &done, int maxTicks = 60)
    {
        for (int i = 0; i < maxTicks && !done(); ++i)
            steps.advance(5000, [&] {
                waitFor([&] { return !driver().isBusy(); }, 15000);
                QTest::qWait(1);
            });
    }
    std::string panel(int i) { return child<TStatusBar>(*window, "StatusBar")->PanelText(i).toStdString(); }
    RecordList<TSentItem> history() const
    {
        RecordList<TSentItem> list;
        LoadHistoryIndex(home.path().toStdString(), SentHistoryFolder, list);
        return list;
    }

    dialogs::UnansweredHandler previousHandler;
    TempHome home;
    FakeSktPortal portal;
    fakes::ManualStepClock steps;
    SmsDriverEnv env;
    dt::ManualClock now;
    TDataStore store;
    SmsSendState state;
    std::unique_ptr<PortalSmsSender> sender;
    std::unique_ptr<TFrmSMS> window;
};

} // namespace

TEST_F(SmsWindowPortal, OnePressLogsInSendsAndCountsDown)
{
    window = std::make_unique<TFrmSMS>(SmsWindowContext{store, *sender, state, now, home.path().toStdString(), {}, {}});
    ASSERT_TRUE(window->AddRecipient("", "010-1111-2222"));
    ASSERT_TRUE(window->AddRecipient("", "01033334444"));
    window->RefreshRecipients();
    child<QPlainTextEdit>(*window, "MmContent")->setPlainText("안녕하세요\n내일 봐요");
    EXPECT_EQ(panel(0), "남은 문자: 0");

    child<QPushButton>(*window, "BtnSend")->click();
    EXPECT_EQ(panel(0), "[SK 텔레콤] 남은 문자: 0");
    runUntil([&] { return !history().empty(); });

    ASSERT_EQ(portal.logins().size(), 1u);
    ASSERT_EQ(portal.sends().size(), 1u);
    EXPECT_EQ(portal.sends()[0].recipients, (std::vector<std::string>{"01011112222", "01033334444"}));
    EXPECT_EQ(portal.sends()[0].text, "안녕하세요 내일 봐요");
    EXPECT_EQ(portal.sends()[0].userMdn, "01099990000"); // the portal's own number filled the empty field
    EXPECT_EQ(panel(0), "[SK 텔레콤] 남은 문자: 35");
    EXPECT_EQ(panel(1), "무료 문자 접속 완료");
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0]->Text, "안녕하세요 내일 봐요");
    EXPECT_FALSE(sender->Pending());
}
