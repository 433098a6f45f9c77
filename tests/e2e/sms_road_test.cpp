// A text message as the user sends it in the running program: the SMS window opened from the main
// window, a number typed into the recipient grid and the message into its box, the send pressed;
// the program logs in to the SK Telecom portal with the account stored in its settings, sends
// there, records the message in its sent history, and shows it on the window's sent tab, also
// after the program was started again. Everything inside the window is done through the program's
// own requests (core/trace.h); what the window shows is read as the program tells it (".read").

#include "e2e/road_run.h"
#include "core/cipher.h"
#include "sms/senthistory.h"
#include "sms/sent_history_read.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>

#include <optional>

namespace {

using namespace road;

constexpr const char *Recipient = "010-1234-5678";
constexpr const char *RecipientDigits = "01012345678";
constexpr const char *Message = "내일 오후 세 시에 역 앞에서 만나요";

// The columns of the sent tab's grid.
constexpr int SentName = 1, SentNumber = 2, SentTime = 3, SentText = 4;

class SmsRoad : public RoadRun {
protected:
    void SetUp() override
    {
        prepareHome();
        startProgram();
    }

    // The rows of the sent tab's grid as the open window shows them, each its cells in column order;
    // empty when the grid could not be read.
    std::vector<std::vector<std::string>> sentRows()
    {
        const std::optional<std::string> shown = read("HygPhone");
        std::vector<std::vector<std::string>> rows;
        if (!shown) return rows;
        const QStringList lines = QString::fromStdString(*shown).split(QStringLiteral(" / "));
        for (const QString &line : lines) {
            std::vector<std::string> cells;
            for (const QString &cell : line.split('|')) cells.push_back(cell.toStdString());
            rows.push_back(cells);
        }
        return rows;
    }
    using Rows = std::vector<std::vector<std::string>>;
    // The sent tab's rows once they are as the condition wants (the window may still be opening or
    // loading its list); the rows read last when the time is up.
    Rows sentRowsWhen(const std::function<bool(const Rows &)> &condition, int ms)
    {
        const std::int64_t deadline = nowMs() + ms;
        Rows rows;
        do rows = sentRows();
        while (!condition(rows) && nowMs() < deadline && program.state() == QProcess::Running);
        return rows;
    }
    RecordList<TSentItem> history() const { return readSentHistory(home.path()); }
    // The second of a time as the sent tab shows it; invalid when it is not such a time.
    static QDateTime shownTime(const std::string &cell)
    {
        return QDateTime::fromString(QString::fromStdString(cell), QStringLiteral("yyyy.MM.dd hh:mm:ss"));
    }
    // Errors besides the requests made again while a window was still opening.
    int errors() const
    {
        int n = 0;
        for (const std::string &line : trace()) n += line.rfind("error:", 0) == 0 && line.rfind("error: cannot ", 0) != 0;
        return n;
    }

    fakes::FakeSktPortal &skt = fakes.skt;
};

TEST_F(SmsRoad, AMessageSentThroughThePortalIsRecordedAndShownOnTheSentTabAlsoAfterARestart)
{
    ASSERT_TRUE(started(0, 0)) << traceText();

    // The window, the recipient typed into the grid's first number cell, the message typed.
    ASSERT_TRUE(request(".show", "sms", "window opening: sms")) << traceText();
    ASSERT_TRUE(type("HygData", Recipient)) << traceText();
    ASSERT_TRUE(type("MmContent", Message)) << traceText();
    EXPECT_TRUE(skt.logins().empty()) << "the window logs in only for a send";

    // The send: one press logs in with the stored account and sends once the portal is there;
    // the message that tells the send was done is answered.
    ASSERT_TRUE(request(".answer", "1", "answer queued: 1")) << traceText();
    const QDateTime pressed = QDateTime::currentDateTime().addMSecs(-1000);
    ASSERT_TRUE(click("BtnSend")) << traceText();
    ASSERT_TRUE(waitFor([&] { return !history().empty(); }, StartMs)) << traceText();
    const QDateTime recorded = QDateTime::currentDateTime().addMSecs(1000);

    const std::vector<fakes::FakeSktPortal::Login> logins = skt.logins();
    ASSERT_EQ(logins.size(), 1u) << traceText();
    EXPECT_EQ(logins[0].id, RoadFakes::SktAccount);
    EXPECT_EQ(logins[0].password, RoadFakes::SktPassword);
    const std::vector<fakes::FakeSktPortal::SentMessage> sends = skt.sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].recipients, std::vector<std::string>{RecipientDigits});
    EXPECT_EQ(sends[0].text, Message);
    EXPECT_EQ(sends[0].userMdn, RoadFakes::SktOwnNumber) << "the portal's own number is the sender";

    // The history: the sender number, one entry with its message file, no recipient list for one.
    EXPECT_EQ(LoadSenderNumbers(home.path().toStdString()), std::vector<std::string>{RoadFakes::SktOwnNumber});
    const RecordList<TSentItem> sent = history();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Number.str(), RecipientDigits);
    EXPECT_EQ(sent[0]->Text, Message);
    EXPECT_FALSE(sent[0]->HasList);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(HistoryPath(home.path().toStdString(), SentHistoryFolder,
                                                                 sent[0]->Id.str() + ".dat"))));

    // The sent tab of the open window shows it once the portal reported the count again.
    auto showsTheMessage = [](const Rows &rows) {
        return rows.size() == 1 && rows[0].size() == 5 && rows[0][SentText] == Message;
    };
    Rows rows = sentRowsWhen(showsTheMessage, PollMs);
    ASSERT_TRUE(showsTheMessage(rows)) << traceText();
    ASSERT_TRUE(click("BtnOk")) << traceText();
    ASSERT_TRUE(exitProgram()) << traceText();

    // The account is still stored as the program stores it: enciphered, never in clear.
    IniFile ini(home.file(SettingsFile));
    const std::string stored = ini.readString("SMS", "Account0", "");
    EXPECT_EQ(stored.find(RoadFakes::SktPassword), std::string::npos);
    EXPECT_EQ(DecryptTextOrEmpty(DefaultCipherKeyString, stored),
              std::string("0|") + RoadFakes::SktAccount + "|" + RoadFakes::SktPassword);

    // Started again: the window opens on the sent tab with the one message, its number, the time
    // of the send and its text; nothing is sent again.
    const int evaluations = count("evaluation:");
    const int armed = count("poll timer armed");
    startProgram();
    ASSERT_TRUE(started(evaluations, armed)) << traceText();
    ASSERT_TRUE(request(".show", "sms", "window opening: sms")) << traceText();
    // An empty list reads as one empty cell: wait for a row with its text.
    auto showsARow = [](const Rows &shown) {
        return !shown.empty() && shown[0].size() == 5 && !shown[0][SentText].empty();
    };
    rows = sentRowsWhen(showsARow, StartMs);
    ASSERT_EQ(rows.size(), 1u) << traceText();
    ASSERT_EQ(rows[0].size(), 5u) << traceText();
    EXPECT_EQ(rows[0][SentName], "") << "the number is nobody's in the address book";
    EXPECT_EQ(rows[0][SentNumber], Recipient);
    const QDateTime shown = shownTime(rows[0][SentTime]);
    ASSERT_TRUE(shown.isValid()) << rows[0][SentTime];
    EXPECT_GE(shown, pressed.addMSecs(-pressed.time().msec())) << rows[0][SentTime];
    EXPECT_LE(shown, recorded) << rows[0][SentTime];
    EXPECT_EQ(rows[0][SentText], Message);
    ASSERT_TRUE(click("BtnOk")) << traceText();
    EXPECT_EQ(skt.sends().size(), 1u);
    EXPECT_EQ(history().size(), 1u);
    EXPECT_EQ(errors(), 0) << traceText();
    EXPECT_TRUE(exitProgram()) << traceText();
}

} // namespace
