// The send routine over the SK Telecom driver in a real browser, against the fake portal.
#include "sms/smssend.h"

#include "sms/skt_send_rig.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <map>

using fakes::FakeSktPortal;
using fakes::waitFor;

namespace {

// The routine's outputs land in panels, keyed by panel number, and in settingsTabs, so a test can
// compare them once the send has ended. Making SKTDriver the current driver is what routes the
// calls below to the SK Telecom portal.
class SmsSendPortal : public ::testing::Test, protected SktSendRig {
protected:
    SmsSendPortal()
    {
        SmsSendUi ui;
        ui.SetStatusPanel = [this](int p, const std::string &t) { panels[p] = t; };
        ui.ShowSettings = [this](int tab) { settingsTabs.push_back(tab); };
        makeSender(std::move(ui));
        state.CurrentSmsDriver = store.SKTDriver.get();
    }
    ~SmsSendPortal() override { sender.reset(); } // its outputs write into this fixture's members

    // Until the send ended.
    void runUntilEnded(int maxTicks = 40) { advanceUntil([&] { return !sender->Pending(); }, maxTicks); }
    std::vector<std::string> boxes() const
    {
        std::vector<std::string> out;
        for (const auto &s : MessageBox::shown())
            if (s.caption == "Mirellon") // the routine's own; the driver has its own caption
                out.push_back(s.text);
        return out;
    }

    std::map<int, std::string> panels;
    std::vector<int> settingsTabs;
};

} // namespace

// Eleven numbers are one over the limit of ten, so the call returns false before a login reaches
// the portal. The second part runs a complete send and checks what the portal, the panels and the
// history kept of it.
TEST_F(SmsSendPortal, SendsToThreeNumbersRecordsItOnceAndCountsDown)
{
    std::vector<std::string> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.push_back("0101111" + std::to_string(1000 + i));
    EXPECT_FALSE(sender->SendPortalSms(eleven, "01099990000", "x"));
    EXPECT_EQ(boxes(), std::vector<std::string>{"최대 10개까지 동시 전송이 가능합니다."});
    EXPECT_FALSE(sender->Pending());
    EXPECT_TRUE(portal.logins().empty());

    // Drops the refusal, so the comparison after the send sees only the boxes of that send.
    MessageBox::reset();
    ASSERT_TRUE(sender->SendPortalSms({"01011112222", "010-3333-4444", "01055556666"}, "010-9999-0000",
                                      "안녕하세요\n내일 봐요"));
    runUntilEnded();
    ASSERT_FALSE(sender->Pending()) << (boxes().empty() ? "" : boxes().back());
    EXPECT_EQ(boxes(), std::vector<std::string>{"문자발송이 완료되었습니다."});
    ASSERT_EQ(portal.sends().size(), 1u);
    EXPECT_EQ(portal.sends()[0].recipients,
              (std::vector<std::string>{"01011112222", "01033334444", "01055556666"}));
    // This portal takes a single line: the line break arrives as a space, and the history below
    // holds that changed text, not the typed one.
    EXPECT_EQ(portal.sends()[0].text, "안녕하세요 내일 봐요");
    EXPECT_EQ(portal.sends()[0].userMdn, "01099990000");
    EXPECT_EQ(panels[1], "[SK 텔레콤] 남은 문자: 34");
    EXPECT_EQ(panels[2], "문자 전송 완료(12:00)");
    // State 2 is an account whose connection was ended after its send.
    EXPECT_EQ(store.SmsAccountList[0]->State, 2);

    auto list = history();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Text, "안녕하세요 내일 봐요");
    EXPECT_TRUE(list[0]->HasList);
    EXPECT_EQ(LoadRecipientList(home.path().toStdString(), SentHistoryFolder, list[0]->Id.str()).size(), 3u);
}

// One entry in sends() shows that the message did reach the portal; without a confirmation it
// still ends as failed and no history is written. The second half shows that such a failure
// neither blocks nor alters the next send.
TEST_F(SmsSendPortal, APortalThatNeverConfirmsEndsTheSendAsFailedAndTheNextSendWorks)
{
    portal.setConfirm(FakeSktPortal::Confirm::Nothing);
    ASSERT_TRUE(sender->SendPortalSms({"01011112222"}, "01099990000", "first"));
    runUntilEnded(80);
    ASSERT_FALSE(sender->Pending());
    EXPECT_EQ(portal.sends().size(), 1u);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().front(), "SK 텔레콤: 문자 전송 완료를 확인하지 못했습니다.");
    EXPECT_TRUE(history().empty());

    MessageBox::reset();
    portal.setConfirm(FakeSktPortal::Confirm::Dialog);
    ASSERT_TRUE(sender->SendPortalSms({"01033334444"}, "01099990000", "second"));
    runUntilEnded();
    ASSERT_FALSE(sender->Pending());
    EXPECT_EQ(boxes(), std::vector<std::string>{"문자발송이 완료되었습니다."});
    // The fake keeps both sends, while the history holds just the confirmed one.
    ASSERT_EQ(portal.sends().size(), 2u);
    auto list = history();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Text, "second");
    EXPECT_EQ(list[0]->Number, "01033334444");
}
