// The main window's start-up and polls through the real web-services client against the fake Daum
// API: the engine, the window, the Daum operations and HTTP put together as the program does.

#include "app/program.h"

#include "core/appstate.h"
#include "core/data.h"
#include "core/messageids.h"
#include "core/records.h"
#include "fakes/fake_daum_cafe.h"
#include "fakes/fake_oauth.h"
#include "fakes/find_child.h"
#include "fakes/temp_home.h"
#include "fakes/wait.h"
#include "monitor/main.h"
#include "online/daumops.h"
#include "online/navigate.h"
#include "platform/dialogs.h"
#include "platform/messages.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char *ClientId = "12345678";
constexpr const char *ClientSecret = "0123456789abcdef0123456789abcdef";
constexpr const char *RedirectUri = "http://127.0.0.1/~vantrope/program/vantrope.php";
constexpr int WaitMs = 15000; // bound of every wait; the polls themselves take well under a second

using fakes::waitUntil;

// One request to the Cafe API as "path" (the token endpoint left out) and the token it carried.
struct CafeRequest {
    std::string path;
    std::string token;
};

// A main window whose error report stays on the screen for a while, as a modal box does until
// the user comes back: a watchdog still running then runs out while the box is shown.
class SlowReportWindow : public TFrmMain {
public:
    using TFrmMain::TFrmMain;
    void ReportError(const std::string &text) override
    {
        Reports.push_back(text);
        if (shown_)
            return; // a second box over the first is only counted
        shown_ = true;
        // The box's own event loop, while the watchdog runs out.
        if (QTimer *watch = fakes::child<QTimer>(*this, "TmrWatch"); watch->isActive()) {
            fakes::SignalCount ranOut(watch, &QTimer::timeout, "the watchdog");
            watch->start(1);
            EXPECT_TRUE(ranOut.wait());
        }
        fakes::runPending();
        shown_ = false;
    }
    std::vector<std::string> Reports;

private:
    bool shown_ = false;
};

class PollIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        QStandardPaths::setTestModeEnabled(true);
        state.Data.Install.DaumClientId = ClientId;
        state.Data.Install.DaumClientSecret = ClientSecret;
        state.Data.Install.DaumRedirectUri = RedirectUri;
        // A cafe that does not answer is given up within half a second.
        state.Data.Install.ConnectTimeoutMs = 1000;
        state.Data.Install.TotalTimeoutMs = 500;
        state.Data.Install.HostOverrides = {{"DaumApi", daum.baseUrl()}};
        MessageBox::reset();

        cafe.addCafe({"c1", "등산 동호회"});
        cafe.addCafe({"c2", "캠핑 카페"});
        cafe.addCafe({"c3", "낚시 카페"});
        cafe.addBoard({"c1", "free", "자유게시판"});
        cafe.addBoard({"c1", "_memo", "한줄메모"});
        cafe.addBoard({"c2", "free", "자유게시판"});
        cafe.addBoard({"c3", "sale", "장터"});
        cafe.addArticle({"c1", "free", 101, "주말 산행 후기", "산돌이", 1767225600000});
        cafe.addArticle({"c2", "free", 201, "텐트 특가 정보", "캠퍼", 1767225660000});
        cafe.addArticle({"c3", "sale", 301, "릴 팝니다", "강태공", 1767225720000});
        cafe.addBoardAlimi({"c1", "free", 101, "주말 산행 후기", "COMMENT"});

        signInTimer_.setSingleShot(true);
        signInTimer_.setInterval(20);
        QObject::connect(&signInTimer_, &QTimer::timeout, [this] {
            signIn();
            messages::PostMessage(messages::FindWindow(MainWindowClass, ProgramTitle), WM_NEXT_STAGE);
        });
    }

    void TearDown() override
    {
        program.reset();
        MessageBox::reset();
        QStandardPaths::setTestModeEnabled(false);
    }

    // The program as it is wired, without its connection window, with the accounts given, watching
    // for "특가" in titles. The connection window's sign-in is played by the steps below: every
    // press of its reconnect button starts the wait for the sign-in again, and the sign-in grants
    // a new token and posts WM_NEXT_STAGE, as the window does at the end of every Daum sign-in.
    template <class Window = TFrmMain>
    void makeWindow(std::vector<std::string> accounts)
    {
        state.Data.DaumAccountList = std::move(accounts);
        state.Data.SelectDaumAccount(0);
        ProgramOptions options;
        options.ConnectionWindow = false;
        options.CalendarView = false; // no Google sign-in is played here
        options.MakeMainWindow = [](TAppState &s, std::unique_ptr<MediaPlayer> player) -> std::unique_ptr<TFrmMain> {
            return std::make_unique<Window>(s, std::move(player));
        };
        options.EndProgram = [] { ADD_FAILURE() << "the program ended"; };
        program = std::make_unique<TProgram>(state, std::move(options));
        window = &program->MainWindow();
        fakes::child<QLineEdit>(*window, "EdInclude")->setText(QStringLiteral("특가"));
        window->Hooks.ShowAlerts = [this](const AlertResult &result) { evaluations.push_back(result); };
        TDaumCafeOps &ops = program->DaumOps();
        ops.SignIn.SelectAccount = [this](int index) { selected.push_back(index); };
        ops.SignIn.Reconnect = [this] { signInTimer_.start(); };
        ops.SignIn.DisableReconnect = [] {};
        ops.SignIn.UseGrantShortcut = [] {};
    }

    // The Daum sign-in of the current account, as the connection window ends it: the code grant.
    void signIn()
    {
        state.Daum.Code = "daum-code-" + std::to_string(signedIn.size() + 1);
        daum.setCode(state.Daum.Code);
        program->Client().ExchangeDaumCode();
        signedIn.push_back(state.Data.DaumId);
    }

    bool idle() const { return StageNumber(state.Monitor.Stage) == 6 && !window->Sequencer().Busy(); }

    // The program start from the Daum sign-in on: stages 0 to 5, then idle.
    void startUp()
    {
        // The schedule window of stage 4 has no entry for today, and says so once.
        MessageBox::setNextAnswer(MessageBox::Button::Ok);
        signIn();
        messages::PostMessage(window->Handle(), WM_NEXT_STAGE);
        ASSERT_TRUE(waitUntil([this] { return idle() && !evaluations.empty(); }, "the first evaluation", WaitMs)) << "stage " << StageNumber(state.Monitor.Stage);
        ASSERT_EQ(MessageBox::shown().size(), 1u);
        EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Information);
        MessageBox::reset();
    }

    // TmrRead fires now (it must be armed; its interval stays as it was) and the poll runs to
    // the end of its evaluation.
    void poll()
    {
        QTimer *timer = fakes::child<QTimer>(*window, "TmrRead");
        ASSERT_TRUE(timer->isActive()) << "TmrRead is not armed";
        const int interval = timer->interval();
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(timer, &QTimer::timeout, timer, [timer, interval, once] {
            timer->setInterval(interval);
            QObject::disconnect(*once);
        });
        const std::size_t before = evaluations.size();
        timer->start(1);
        ASSERT_TRUE(waitUntil([&] { return evaluations.size() > before && idle(); }, "the poll's evaluation", WaitMs)) << "stage " << StageNumber(state.Monitor.Stage);
        EXPECT_EQ(evaluations.size(), before + 1);
    }

    // The Cafe requests since the last call, in the order they came.
    std::vector<CafeRequest> takeCafeRequests()
    {
        std::vector<CafeRequest> taken;
        for (const RecordedRequest &r : daum.requests()) {
            if (r.path == FakeDaumToken::TokenPath)
                continue;
            std::string token = r.header("Authorization");
            if (token.rfind("Bearer ", 0) == 0)
                token.erase(0, 7);
            taken.push_back({r.path, token});
        }
        daum.clearRequests();
        return taken;
    }

    static std::vector<std::string> pathsOf(const std::vector<CafeRequest> &requests)
    {
        std::vector<std::string> paths;
        for (const auto &r : requests)
            paths.push_back(r.path);
        return paths;
    }

    static std::vector<std::string> recentReading()
    {
        return {FakeDaumCafe::AlimisPath, FakeDaumCafe::recentPath("c1"), FakeDaumCafe::recentPath("c2"),
                FakeDaumCafe::recentPath("c3")};
    }

    static std::vector<std::string> wholeReading()
    {
        std::vector<std::string> paths = {FakeDaumCafe::FavoritesPath, FakeDaumCafe::boardsPath("c1"),
                                          FakeDaumCafe::boardsPath("c2"), FakeDaumCafe::boardsPath("c3")};
        for (const auto &p : recentReading())
            paths.push_back(p);
        return paths;
    }

    static std::set<std::string> tokensOf(const std::vector<CafeRequest> &requests)
    {
        std::set<std::string> tokens;
        for (const auto &r : requests)
            tokens.insert(r.token);
        return tokens;
    }

    bool hasArticle(const char *cafeCode, std::int32_t id) const
    {
        for (const auto &a : state.Data.Daum.ArticleList)
            if (a->CafeCode == cafeCode && a->ArticleId == id)
                return true;
        return false;
    }

    TempHome home_;
    QTimer signInTimer_;

public:
    FakeDaumToken daum{ClientId, ClientSecret, RedirectUri};
    FakeDaumCafe cafe{daum};
    TAppState state;
    std::unique_ptr<TProgram> program;
    TFrmMain *window = nullptr; // the program's
    std::vector<AlertResult> evaluations;
    std::vector<int> selected;          // account indexes the connection window was given
    std::vector<std::string> signedIn;  // the account of every Daum sign-in
};

} // namespace

TEST_F(PollIntegration, StartAndPollsReadNotificationsThenEveryCafeAndEvaluate)
{
    makeWindow({"alpha=pw1"});
    startUp();
    const auto start = takeCafeRequests();
    EXPECT_EQ(pathsOf(start), wholeReading());
    EXPECT_EQ(tokensOf(start), std::set<std::string>{daum.lastAccessToken()});
    ASSERT_EQ(evaluations.size(), 1u);
    EXPECT_EQ(evaluations[0].NewArticles, 1) << "the article on c2 matches";
    EXPECT_EQ(evaluations[0].NewAlimis, 1);
    EXPECT_EQ(fakes::child<QComboBox>(*window, "CbCafe")->count(), 1) << "the memo board of c1";
    EXPECT_TRUE(fakes::child<QTimer>(*window, "TmrRead")->isActive());
    EXPECT_TRUE(fakes::child<QTimer>(*window, "TmrApp")->isActive());

    // Between two polls something new comes up: only that is alerted, from the lists just read.
    cafe.addArticle({"c3", "sale", 302, "낚싯대 특가", "강태공", 1767229200000});
    poll();
    EXPECT_EQ(pathsOf(takeCafeRequests()), recentReading());
    const AlertResult &second = evaluations.back();
    EXPECT_EQ(second.NewAlimis, 0);
    EXPECT_EQ(second.NewArticles, 1);
    ASSERT_EQ(second.ArticlePopup.Lines.size(), 2u);
    EXPECT_EQ(second.ArticlePopup.Lines[0], "[낚시 카페]");
    EXPECT_EQ(second.ArticlePopup.Lines[1].substr(0, second.ArticlePopup.Lines[1].find('|')), "낚싯대 특가");
    for (const auto &[code, id] : std::vector<std::pair<const char *, int>>{{"c1", 101}, {"c2", 201}, {"c3", 302}})
        EXPECT_TRUE(hasArticle(code, id)) << code << " " << id;

    // The poll ends with the poll timer at its interval again, then the evaluation; the next one
    // comes from that timer too. One account: never signed in again.
    EXPECT_TRUE(fakes::child<QTimer>(*window, "TmrRead")->isActive());
    EXPECT_EQ(fakes::child<QTimer>(*window, "TmrRead")->interval(), state.Data.Settings.Interval * 60000);
    EXPECT_TRUE(fakes::child<QTimer>(*window, "TmrApp")->isActive());
    EXPECT_TRUE(fakes::child<QComboBox>(*window, "CbIdList")->isEnabled());
    poll();
    EXPECT_EQ(pathsOf(takeCafeRequests()), recentReading());
    EXPECT_EQ(signedIn.size(), 1u);
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(cafe.rejected(), 0);
    EXPECT_TRUE(MessageBox::shown().empty());
}

TEST_F(PollIntegration, ACafeThatNeverAnswersIsSkippedAndLaterPollsGoOn)
{
    makeWindow({"alpha=pw1"});
    startUp();
    takeCafeRequests();

    daum.hold("GET", FakeDaumCafe::recentPath("c2"));
    MessageBox::setNextAnswer(MessageBox::Button::Ok); // the failed read is told
    poll();
    EXPECT_EQ(pathsOf(takeCafeRequests()), recentReading()) << "c3 is still read after c2 gave no answer";
    ASSERT_EQ(MessageBox::shown().size(), 1u);
    EXPECT_EQ(MessageBox::shown()[0].icon, MessageBox::Icon::Warning);
    EXPECT_EQ(MessageBox::shown()[0].text, TApiError::UnknownText);
    EXPECT_TRUE(hasArticle("c1", 101));
    EXPECT_FALSE(hasArticle("c2", 201));
    EXPECT_TRUE(hasArticle("c3", 301));
    EXPECT_EQ(window->Sequencer().ReadCafes(), (std::set<std::string>{"c1", "c3"}));
    EXPECT_TRUE(fakes::child<QTimer>(*window, "TmrRead")->isActive());
    EXPECT_TRUE(fakes::child<QTimer>(*window, "TmrApp")->isActive());
    EXPECT_EQ(window->Sequencer().ReaderThread(), nullptr);

    // Still not answering: the next poll skips it again; once it answers, it is read again.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    poll();
    EXPECT_EQ(pathsOf(takeCafeRequests()), recentReading());
    EXPECT_EQ(MessageBox::shown().size(), 2u);
    daum.release();
    poll();
    EXPECT_EQ(pathsOf(takeCafeRequests()), recentReading());
    EXPECT_TRUE(hasArticle("c2", 201));
    EXPECT_EQ(window->Sequencer().ReadCafes(), (std::set<std::string>{"c1", "c2", "c3"}));
    EXPECT_EQ(MessageBox::shown().size(), 2u);
}

TEST_F(PollIntegration, AFailedReadReportedForLongerThanTheWatchdogIsSkippedOnce)
{
    makeWindow<SlowReportWindow>({"alpha=pw1"});
    auto &w = static_cast<SlowReportWindow &>(*window);
    startUp();
    takeCafeRequests();

    daum.hold("GET", FakeDaumCafe::recentPath("c2"));
    poll();
    EXPECT_EQ(pathsOf(takeCafeRequests()), recentReading()) << "every cafe once, in order";
    EXPECT_EQ(w.Reports.size(), 1u);
    EXPECT_EQ(window->Sequencer().ReadCafes(), (std::set<std::string>{"c1", "c3"}));
    EXPECT_EQ(window->Sequencer().ReaderThread(), nullptr);
    EXPECT_FALSE(fakes::child<QTimer>(*window, "TmrWatch")->isActive());

    daum.release();
    poll();
    EXPECT_EQ(pathsOf(takeCafeRequests()), recentReading());
    EXPECT_EQ(window->Sequencer().ReadCafes(), (std::set<std::string>{"c1", "c2", "c3"}));
    EXPECT_EQ(w.Reports.size(), 1u);
}

TEST_F(PollIntegration, ThreeAccountsTakeTurnsEachSignedInBeforeItsOneReading)
{
    makeWindow({"alpha=pw1", "beta=pw2", "gamma=pw3"});
    startUp();
    takeCafeRequests();
    ASSERT_EQ(signedIn, std::vector<std::string>{"alpha"});

    const std::vector<std::string> ids = {"alpha", "beta", "gamma"};
    for (const int expected : {1, 2, 0}) {
        SCOPED_TRACE("account " + std::to_string(expected));
        const std::size_t signIns = signedIn.size();
        poll();
        ASSERT_EQ(selected.size(), signIns) << "one switch per poll";
        EXPECT_EQ(selected.back(), expected);
        ASSERT_EQ(signedIn.size(), signIns + 1);
        EXPECT_EQ(signedIn.back(), ids[expected]);
        EXPECT_EQ(state.Data.DaumId, ids[expected]);
        EXPECT_EQ(fakes::child<QComboBox>(*window, "CbIdList")->currentIndex(), expected);
        EXPECT_TRUE(fakes::child<QComboBox>(*window, "CbIdList")->isEnabled());

        // The sign-in's WM_NEXT_STAGE leads to exactly one reading, all of it with the new token.
        // A second reading would have begun by now: its first request goes out at once. Nor is a
        // second sign-in on its way.
        fakes::runPending();
        EXPECT_FALSE(signInTimer_.isActive());
        const auto requests = takeCafeRequests();
        EXPECT_EQ(pathsOf(requests), wholeReading());
        EXPECT_EQ(tokensOf(requests), std::set<std::string>{daum.lastAccessToken()});
        EXPECT_TRUE(fakes::child<QTimer>(*window, "TmrRead")->isActive());
        EXPECT_TRUE(fakes::child<QTimer>(*window, "TmrApp")->isActive());
    }
    EXPECT_EQ(selected, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(cafe.rejected(), 0);
    EXPECT_TRUE(MessageBox::shown().empty());
}
