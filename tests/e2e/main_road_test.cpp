// The program as the user runs it: the built tolvane started as a separate process, headless, in a
// fresh home folder whose settings point every host at the fakes served here (RoadFakes). The
// program is watched from outside only: through its trace file and request files (core/trace.h),
// the files in its home folder and what the fakes received. The user's own part in the providers'
// pages (the allow buttons of the consent pages) is played by the pages themselves.

#include "e2e/road_run.h"

namespace {

using namespace road;

constexpr const char *StaleLine = "B|cats|free|5|지난 고양이 글";
constexpr const char *OtherCafeLine = "B|dogs|walk|9|산책 고양이";

class MainRoad : public RoadRun {
protected:
    void SetUp() override
    {
        prepareHome();
        // Alerted before: an article of the watched cafe that is no longer listed, and one of a cafe
        // that is in no list any more.
        QFile alerted(home.path() + "/smsout.dat");
        ASSERT_TRUE(alerted.open(QIODevice::WriteOnly));
        alerted.write(QByteArray::fromStdString(text::toCp949(std::string(StaleLine) + "\r\n" + OtherCafeLine + "\r\n")));
        alerted.close();
        launched = nowMs();
        startProgram();
    }
};

TEST_F(MainRoad, SignsInReadsAlertsAMatchingArticleOnceThenOnlyTheNewOneAndSavesAtExit)
{
    // The start: both sign-ins, the readings, the first evaluation with its alert.
    ASSERT_TRUE(waitFor([&] { return count("evaluation:") > 0 && count("poll timer armed") > 0; }, StartMs))
        << traceText();
    const std::int64_t evaluated = nowMs();

    ASSERT_EQ(google.logins().size(), 1u);
    EXPECT_EQ(google.logins()[0].password, RoadFakes::GooglePassword);
    EXPECT_EQ(google.grants().size(), 1u);
    ASSERT_EQ(daum.logins().size(), 1u);
    EXPECT_EQ(daum.logins()[0].id, RoadFakes::DaumAccount);
    EXPECT_EQ(daum.logins()[0].password, RoadFakes::DaumPassword);
    EXPECT_EQ(daum.api.grants().size(), 1u);
    EXPECT_EQ(cafe.rejected(), 0);

    EXPECT_EQ(cafeReads(FakeDaumCafe::FavoritesPath), 1);
    EXPECT_EQ(cafeReads(FakeDaumCafe::boardsPath("cats")), 1);
    EXPECT_EQ(cafeReads(FakeDaumCafe::AlimisPath), 1);
    EXPECT_EQ(cafeReads(FakeDaumCafe::recentPath("cats")), 1);

    EXPECT_EQ(count("alert popup: 카페 알림 - daumer"), 1) << traceText();
    EXPECT_EQ(count("alert popup: 게시판 알림 - daumer"), 1) << traceText();
    EXPECT_EQ(count("error:"), 0) << traceText();
    const std::vector<std::string> alerted = smsout();
    EXPECT_NE(std::find(alerted.begin(), alerted.end(), "B|cats|pics|102|고양이 사진 올려요"), alerted.end())
        << alerted.size();

    // The SMS to oneself: one event on the primary calendar with both alert lines, its reminder by
    // SMS, starting two minutes after the alert.
    std::vector<std::string> events = calendar.eventIds(GoogleAccount);
    ASSERT_EQ(events.size(), 1u) << traceText();
    const auto event = calendar.event(GoogleAccount, events[0]);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->at("summary"), "내카페 알림 - 영희님이 댓글을 남겼습니다,\n게시판 알림 - 고양이 사진 올려요");
    EXPECT_EQ(event->at("reminders").at("overrides"), nlohmann::json::parse(R"([{"method": "sms", "minutes": "1"}])"));
    const auto start = calendar.eventStart(GoogleAccount, events[0]);
    ASSERT_TRUE(start);
    EXPECT_GE(start->toMSecsSinceEpoch(), launched + 120000 - 1000);
    EXPECT_LE(start->toMSecsSinceEpoch(), evaluated + 120000 + 1000);
    const auto end = calendar.eventEnd(GoogleAccount, events[0]);
    ASSERT_TRUE(end);
    EXPECT_EQ(start->secsTo(*end), 58 * 60); // from two minutes ahead to an hour ahead

    // The popups closed as their user closes them, on request: both go, and nothing else happens.
    QFile closeRequest(tracePath() + ".closepopups");
    ASSERT_TRUE(closeRequest.open(QIODevice::WriteOnly));
    closeRequest.close();
    ASSERT_TRUE(waitFor([&] { return count("popup closed:") == 2; }, PollMs)) << traceText();
    EXPECT_EQ(count("popup closed: 카페 알림 - daumer"), 1) << traceText();
    EXPECT_EQ(count("popup closed: 게시판 알림 - daumer"), 1) << traceText();
    EXPECT_FALSE(QFile::exists(tracePath() + ".closepopups"));

    // A poll with nothing new: the cafe is read again, nothing is alerted or sent.
    ASSERT_TRUE(pollNow()) << traceText();
    EXPECT_EQ(cafeReads(FakeDaumCafe::recentPath("cats")), 2);
    EXPECT_EQ(count("alert popup:"), 2) << traceText();
    EXPECT_EQ(count("sms:"), 1) << traceText();
    EXPECT_EQ(calendar.eventIds(GoogleAccount).size(), 1u);

    // A new matching article: alerted once, sent once; the old one is not alerted again.
    cafe.addArticle({"cats", "free", 103, "길고양이 밥 주기", "민수", nowMs()});
    ASSERT_TRUE(pollNow()) << traceText();
    EXPECT_EQ(count("alert popup: 게시판 알림 - daumer"), 2) << traceText();
    EXPECT_EQ(count("alert popup: 카페 알림 - daumer"), 1) << traceText();
    EXPECT_EQ(count("sms: handed over"), 2) << traceText();
    events = calendar.eventIds(GoogleAccount);
    ASSERT_EQ(events.size(), 2u);
    int newest = 0;
    for (const std::string &id : events)
        newest += calendar.event(GoogleAccount, id)->at("summary") == "게시판 알림 - 길고양이 밥 주기";
    EXPECT_EQ(newest, 1);
    EXPECT_EQ(count("error:"), 0) << traceText();
    ASSERT_EQ(program.state(), QProcess::Running);

    // The exit, as through the tray menu: the program ends by itself after its exit routine.
    QFile exitRequest(tracePath() + ".exit");
    ASSERT_TRUE(exitRequest.open(QIODevice::WriteOnly));
    exitRequest.close();
    ASSERT_TRUE(program.waitForFinished(PollMs)) << traceText();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(count("exit requested"), 1);

    // The settings: the switches and the cafes of the last reading.
    IniFile ini(home.file(SettingsFile));
    EXPECT_EQ(ini.readString("Daum", "Pop", ""), "1");
    EXPECT_EQ(ini.readString("Daum", "Sound", ""), "0");
    EXPECT_EQ(ini.readString("Daum", "SMS", ""), "1");
    EXPECT_EQ(ini.readString("Cafe", "Count", ""), "1");
    EXPECT_EQ(ini.readString("Cafe", "Item0", ""), "cats|고양이카페");

    // The alerted items: the stale line of the read cafe went, another cafe's line stayed, and so
    // did the lines of every item still listed.
    const std::vector<std::string> kept = smsout();
    auto has = [&](const std::string &line) { return std::find(kept.begin(), kept.end(), line) != kept.end(); };
    EXPECT_FALSE(has(StaleLine));
    EXPECT_FALSE(has(OtherCafeLine)) << "a cafe that is in no list any more";
    EXPECT_TRUE(has("B|cats|pics|102|고양이 사진 올려요"));
    EXPECT_TRUE(has("B|cats|free|103|길고양이 밥 주기"));
    EXPECT_EQ(kept.size(), 3u) << traceText();

    // The SMS-to-self events of the run went from the calendar.
    EXPECT_TRUE(calendar.eventIds(GoogleAccount).empty());
}

// Two stored Daum accounts, each with its own favourite cafe: the polls take them in turn.
class MainRoadSecondAccount : public RoadRun {
protected:
    void SetUp() override
    {
        fakes.addSecondAccount();
        prepareHome();
        startProgram();
    }
};

TEST_F(MainRoadSecondAccount, PollSwitchesToTheSecondAccountAlertsItsNewArticleOnceAlsoAfterARestart)
{
    const std::string second = RoadFakes::SecondDaumAccount;
    const std::string secondPopup = "alert popup: 게시판 알림 - " + second;
    const std::string newLine = "B|dogs|walk|202|고양이와 마주친 산책길";

    // The start reads the first account only.
    ASSERT_TRUE(started(0, 0)) << traceText();
    EXPECT_EQ(cafeReads(FakeDaumCafe::boardsPath("dogs")), 0);
    EXPECT_EQ(lines("alert popup: 게시판 알림 - daumer"), 1) << traceText();

    // The first poll switches to the second account: it signs in with its own password, the
    // second account's favourites are read, and its new matching article is alerted and sent.
    cafe.addArticle({"dogs", "walk", 202, "고양이와 마주친 산책길", "바둑이", nowMs()});
    ASSERT_TRUE(pollNow()) << traceText();
    EXPECT_EQ(lines("read: SwitchDaumAccount 1"), 1) << traceText();
    const std::vector<FakeDaumPages::Login> logins = daum.logins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].id, second);
    EXPECT_EQ(logins[1].password, RoadFakes::SecondDaumPassword);
    EXPECT_EQ(cafe.rejected(), 0);
    EXPECT_EQ(cafeReads(FakeDaumCafe::boardsPath("dogs")), 1);
    EXPECT_EQ(cafeReads(FakeDaumCafe::recentPath("dogs")), 1);
    EXPECT_EQ(lines(secondPopup), 1) << traceText();
    EXPECT_EQ(count("alert popup: 카페 알림 - " + second), 0) << "the notification is the first account's";
    EXPECT_EQ(count("sms: handed over"), 2) << traceText();
    int sentForIt = 0;
    for (const std::string &id : calendar.eventIds(GoogleAccount))
        sentForIt += calendar.event(GoogleAccount, id)->at("summary") == "게시판 알림 - 고양이와 마주친 산책길";
    EXPECT_EQ(sentForIt, 1);
    std::vector<std::string> alerted = smsout();
    EXPECT_NE(std::find(alerted.begin(), alerted.end(), newLine), alerted.end()) << alerted.size();
    EXPECT_EQ(std::find(alerted.begin(), alerted.end(), "B|dogs|walk|201|오늘의 산책 코스"), alerted.end());

    // Back to the first account and again to the second: nothing is alerted a second time.
    const int catsRead = cafeReads(FakeDaumCafe::recentPath("cats"));
    ASSERT_TRUE(pollNow()) << traceText();
    EXPECT_EQ(lines("read: SwitchDaumAccount 0"), 1) << traceText();
    EXPECT_GT(cafeReads(FakeDaumCafe::recentPath("cats")), catsRead);
    const int dogsRead = cafeReads(FakeDaumCafe::recentPath("dogs"));
    ASSERT_TRUE(pollNow()) << traceText();
    EXPECT_EQ(lines("read: SwitchDaumAccount 1"), 2) << traceText();
    EXPECT_GT(cafeReads(FakeDaumCafe::recentPath("dogs")), dogsRead);
    EXPECT_EQ(count("alert popup:"), 3) << traceText();
    EXPECT_EQ(count("sms: handed over"), 2) << traceText();
    EXPECT_EQ(count("error:"), 0) << traceText();

    // Exit and start again in the same home: the article stays recorded, and the next switch to
    // the second account neither shows nor sends it.
    ASSERT_TRUE(exitProgram()) << traceText();
    alerted = smsout();
    EXPECT_NE(std::find(alerted.begin(), alerted.end(), newLine), alerted.end()) << "pruned at exit";
    const int evaluations = count("evaluation:");
    const int armed = count("poll timer armed");
    const int sent = count("sms: handed over");
    startProgram();
    ASSERT_TRUE(started(evaluations, armed)) << traceText();
    const int dogsReadBefore = cafeReads(FakeDaumCafe::recentPath("dogs"));
    ASSERT_TRUE(pollNow()) << traceText();
    EXPECT_EQ(lines("read: SwitchDaumAccount 1"), 3) << traceText();
    EXPECT_GT(cafeReads(FakeDaumCafe::recentPath("dogs")), dogsReadBefore) << traceText();
    EXPECT_EQ(lines(secondPopup), 1) << traceText();
    EXPECT_EQ(count("sms: handed over"), sent) << traceText();
    EXPECT_EQ(count("error:"), 0) << traceText();
    EXPECT_TRUE(exitProgram()) << traceText();
}

} // namespace
