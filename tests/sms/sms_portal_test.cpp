// The SMS window over the send routine and the SK Telecom driver in a real browser, against the fake
// portal.
#include "sms/sms.h"

#include "controls/StatusBar.h"
#include "fakes/find_child.h"
#include "sms/skt_send_rig.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <functional>

using fakes::FakeSktPortal;
using fakes::child;
using fakes::waitFor;

namespace {

// Puts the window on top of the rig: the rig owns the portal, the driver and the routine, and this
// class adds only the window.
class SmsWindowPortal : public ::testing::Test, protected SktSendRig {
protected:
    SmsWindowPortal()
    {
        portal.setOwnNumber("01099990000");
        makeSender();
    }
    // The window was given the routine, so it goes before the rig's destructor frees that.
    ~SmsWindowPortal() override { window.reset(); }

    // Sixty ticks of five virtual seconds allow at most five virtual minutes.
    void runUntil(const std::function<bool()> &done, int maxTicks = 60) { advanceUntil(done, maxTicks); }
    std::string panel(int i) { return child<TStatusBar>(*window, "StatusBar")->PanelText(i).toStdString(); }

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
    // The press has already chosen the account's driver, but no count has come from the portal
    // yet, hence 0.
    EXPECT_EQ(panel(0), "[SK 텔레콤] 남은 문자: 0");
    // The entry in the history is the last sign of a finished send, so the wait covers login, page
    // and confirmation.
    runUntil([&] { return !history().empty(); });

    ASSERT_EQ(portal.logins().size(), 1u);
    ASSERT_EQ(portal.sends().size(), 1u);
    EXPECT_EQ(portal.sends()[0].recipients, (std::vector<std::string>{"01011112222", "01033334444"}));
    // The line break became a blank before the text reached the page, and the history keeps that
    // same form.
    EXPECT_EQ(portal.sends()[0].text, "안녕하세요 내일 봐요");
    EXPECT_EQ(portal.sends()[0].userMdn, "01099990000"); // the portal's own number filled the empty field
    EXPECT_EQ(panel(0), "[SK 텔레콤] 남은 문자: 35");
    EXPECT_EQ(panel(1), "무료 문자 접속 완료");
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0]->Text, "안녕하세요 내일 봐요");
    EXPECT_FALSE(sender->Pending());
}
