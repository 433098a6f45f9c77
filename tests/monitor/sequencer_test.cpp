#include "monitor/sequencer.h"

#include "core/appstate.h"
#include "core/countthread.h"
#include "core/data.h"
#include "core/messageids.h"
#include "core/records.h"
#include "fakes/wait.h"
#include "platform/messages.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The timers as switches; the watchdog is fired by the test.
struct FakeTimers : MonitorTimers {
    bool read = false;
    bool app = false;
    int watchMs = 0; // 0: not running
    void SetEnabled(MonitorTimer timer, bool enabled) override { (timer == MonitorTimer::Read ? read : app) = enabled; }
    bool Enabled(MonitorTimer timer) const override { return timer == MonitorTimer::Read ? read : app; }
    void StartWatch(int ms) override { watchMs = ms; }
    void StopWatch() override { watchMs = 0; }
};

// Records every call with the stage it came in, and answers the client calls as the Daum client
// does: it fills the lists and posts the completion message to the main window.
struct RecordingOps : MonitorOps {
    TAppState *state = nullptr;
    messages::WindowHandle main;
    Calls calls;
    std::set<std::string> silentCafes;   // reads of these cafes never complete
    std::set<std::string> failingCafes;  // reads of these cafes throw
    bool answerFavorites = true;
    bool answerAlimis = true;
    bool answerSwitch = true;
    std::string restoreOnSwitch; // the account a refused switch falls back to; empty: none
    bool hasCalendar = false;
    bool hasSchedule = false;
    std::vector<std::string> favorites;  // cafe codes of the favourite-cafes reply
    std::vector<std::string> readCodes;  // cafe code of every recent-articles read, in order
    std::size_t boardsAtFree = 99, articlesAtFree = 99;
    std::vector<const QWidget *> closedPopups; // what each PopupClosed was told

    void note(const std::string &call) { calls.push_back(call + "@" + std::to_string(StageNumber(state->Monitor.Stage))); }
    void post(unsigned msg, messages::WParam w = 0) { messages::PostMessage(main, msg, w, 0); }
    bool answers(int cafeIndex)
    {
        const std::string code = state->Data.Daum.CafeList.at(static_cast<std::size_t>(cafeIndex))->CafeCode.str();
        if (failingCafes.contains(code))
            throw std::runtime_error("서버 요청 실패: 404 - " + code);
        return !silentCafes.contains(code);
    }

    void LoadAddressBook() override { note("LoadAddressBook"); }
    void FetchAlertSound() override { note("FetchAlertSound"); }
    void ShowAccounts(const std::vector<std::string> &ids, int selected) override
    {
        std::string all;
        for (const auto &id : ids)
            all += id + ",";
        note("ShowAccounts(" + all + std::to_string(selected) + ")");
    }
    void SelectAccount(int index) override { note("SelectAccount(" + std::to_string(index) + ")"); }
    void EnableAccountList(bool on) override { note(on ? "AccountList(on)" : "AccountList(off)"); }
    bool OpenCalendarView() override
    {
        note("OpenCalendarView");
        return hasCalendar;
    }
    void CloseCalendarView() override { note("CloseCalendarView"); }
    bool ShowScheduleWindow() override
    {
        note("ShowScheduleWindow");
        return hasSchedule;
    }
    void EvaluateAlerts() override { note("EvaluateAlerts"); }
    void ShowOpenPanel() override { note("ShowOpenPanel"); }
    void ReadFavoriteCafes() override
    {
        note("ReadFavoriteCafes");
        for (const auto &code : favorites) {
            if (!LookupCafe(state->Data.Daum, code)) {
                auto cafe = std::make_unique<TCafeRec>();
                cafe->CafeCode = code;
                cafe->Name = code + " 카페";
                state->Data.Daum.CafeList.push_back(std::move(cafe));
            }
            LookupCafe(state->Data.Daum, code)->Favorite = true;
        }
        if (!answerFavorites)
            return;
        post(WM_NEXT_STAGE);
    }
    void ReadBoards(int cafeIndex) override
    {
        note("ReadBoards(" + std::to_string(cafeIndex) + ")");
        if (!answers(cafeIndex))
            return;
        const TCafeRec &cafe = *state->Data.Daum.CafeList[static_cast<std::size_t>(cafeIndex)];
        auto board = std::make_unique<TBoardRec>();
        board->CafeCode = cafe.CafeCode.str();
        board->BoardId = "_memo";
        board->Name = "한줄메모";
        state->Data.Daum.BoardList.push_back(std::move(board));
        state->Data.Daum.MemoBoardList.push_back(cafe.CafeCode.str() + "=한줄메모(" + cafe.Name.str() + ")");
        post(WM_BOARDS_READ);
    }
    void ReadAlimis() override
    {
        note("ReadAlimis");
        if (answerAlimis)
            post(WM_ALIMIS_READ);
    }
    void ReadRecentArticles(int cafeIndex) override
    {
        note("ReadRecentArticles(" + std::to_string(cafeIndex) + ")");
        readCodes.push_back(state->Data.Daum.CafeList.at(static_cast<std::size_t>(cafeIndex))->CafeCode.str());
        if (!answers(cafeIndex))
            return;
        auto article = std::make_unique<TArticleRec>();
        article->CafeCode = state->Data.Daum.CafeList[static_cast<std::size_t>(cafeIndex)]->CafeCode.str();
        article->BoardId = "b1";
        state->Data.Daum.ArticleList.push_back(std::move(article));
        post(WM_RECENT_ARTICLES_READ);
    }
    void ReadBoardArticles(int cafeIndex, int boardIndex) override
    {
        note("ReadBoardArticles(" + std::to_string(cafeIndex) + "," + std::to_string(boardIndex) + ")");
    }
    void SwitchDaumAccount(int accountIndex) override
    {
        note("SwitchDaumAccount(" + std::to_string(accountIndex) + ")");
        if (!restoreOnSwitch.empty()) {
            // As the connection window does when the new account's sign-in is refused.
            const auto &ids = state->Data.DaumAccountList;
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (ids[i].substr(0, ids[i].find('=')) == restoreOnSwitch)
                    state->Data.SelectDaumAccount(static_cast<int>(i));
        }
        if (answerSwitch)
            post(WM_NEXT_STAGE);
    }
    void ShowBusy(const std::string &text) override { note("ShowBusy(" + text + ")"); }
    void ShowProgress(const std::string &text, int position, int total) override
    {
        note("ShowProgress(" + text + "," + std::to_string(position) + "," + std::to_string(total) + ")");
    }
    void SetTrayActivity(bool active, const std::string &text) override
    {
        note(active ? "Tray(on," + text + ")" : "Tray(off)");
    }
    void PopupClosed(int slot, const QWidget *popup) override
    {
        closedPopups.push_back(popup);
        note("PopupClosed(" + std::to_string(slot) + ")");
    }
    void ArticlesFreed() override
    {
        articlesAtFree = state->Data.Daum.ArticleList.size();
        note("ArticlesFreed");
    }
    void BoardsFreed() override
    {
        boardsAtFree = state->Data.Daum.BoardList.size();
        note("BoardsFreed");
    }
    void ShowMemoBoards(const std::vector<std::string> &names) override
    {
        std::string all;
        for (const auto &n : names)
            all += n + ";";
        note("ShowMemoBoards(" + all + ")");
    }
    void LoadBoardSelection() override { note("LoadBoardSelection"); }
    void ShowReadingResult() override { note("ShowReadingResult"); }
    void BoardArticlesRead(int boardIndex) override { note("BoardArticlesRead(" + std::to_string(boardIndex) + ")"); }
    void EnableMemoWrite() override { note("EnableMemoWrite"); }
    void ScheduleClosed() override { note("ScheduleClosed"); }
    void ShowMainWindow() override { note("ShowMainWindow"); }
    void AccountsEdited() override { note("AccountsEdited"); }
    void ReportError(const std::string &text) override { note("ReportError(" + text + ")"); }

    // The calls whose text starts with one of the prefixes, in order.
    Calls only(std::initializer_list<const char *> prefixes) const
    {
        Calls out;
        for (const auto &c : calls)
            for (const char *p : prefixes)
                if (c.rfind(p, 0) == 0) {
                    out.push_back(c);
                    break;
                }
        return out;
    }
    int count(const std::string &prefix) const
    {
        int n = 0;
        for (const auto &c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
};

std::unique_ptr<TCafeRec> cafe(const std::string &code)
{
    auto c = std::make_unique<TCafeRec>();
    c->CafeCode = code;
    c->Name = code + " 카페";
    return c;
}

class Sequencer : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = TAppState{}; // a case of a table starts as afresh as a test
        ops_ = RecordingOps{};
        ops_.state = &state;
        timers_ = FakeTimers{};
        TMonitorSequencer::Config config;
        config.PaceMs = 0;
        seq_ = std::make_unique<TMonitorSequencer>(state, ops_, timers_, config);
        window_ = std::make_unique<messages::MessageWindow>(
            MainWindowClass, ProgramTitle,
            [this](unsigned m, messages::WParam w, messages::LParam l) { return seq_->Dispatch(m, w, l); });
        ops_.main = window_->handle();
    }
    void TearDown() override
    {
        window_.reset();
        seq_.reset();
    }

    void accounts(std::initializer_list<const char *> ids)
    {
        for (const char *id : ids)
            state.Data.DaumAccountList.push_back(std::string(id) + "=pw");
        state.Data.SelectDaumAccount(0);
    }

    // Lets posted messages and the pacer run until the condition holds.
    ::testing::AssertionResult settle(const std::function<bool()> &done, const std::string &what = "the condition")
    {
        return fakes::waitUntil(done, what);
    }
    // Lets what is queued run; nothing is expected to finish.
    void drain() { fakes::runPending(); }
    ::testing::AssertionResult idle()
    {
        return settle([this] { return !seq_->Busy() && !seq_->ReaderThread(); }, "no stage and no reading running");
    }
    // The sign-in of the connection window ends: stage 0 runs; start-up then goes on by itself.
    void startUp()
    {
        messages::PostMessage(window_->handle(), WM_NEXT_STAGE);
        ASSERT_TRUE(idle()) << "start-up did not reach stage 6, stage " << StageNumber(state.Monitor.Stage);
        ops_.calls.clear();
        ops_.readCodes.clear();
    }
    // Waits until the running reading waits for a recent-articles read that will not be answered.
    ::testing::AssertionResult waitingForWatch()
    {
        return settle([this] {
            return timers_.watchMs > 0 && !ops_.readCodes.empty() && ops_.silentCafes.contains(ops_.readCodes.back());
        }, "the reading waiting for a silent cafe");
    }

    TAppState state;
    RecordingOps ops_;
    FakeTimers timers_;
    std::unique_ptr<TMonitorSequencer> seq_;
    std::unique_ptr<messages::MessageWindow> window_;
};

} // namespace

TEST_F(Sequencer, StartUpRunsTheStagesInOrder)
{
    struct Case {
        std::vector<std::string> favorites;
        Calls expected;
    };
    const std::vector<Case> cases = {
        // No cafes: stage 2 goes straight to 3, and the recent-article reading ends at once.
        {{},
         {"LoadAddressBook@0", "FetchAlertSound@0", "ShowAccounts(a,0)@0", "OpenCalendarView@0", "CloseCalendarView@1",
          "ReadFavoriteCafes@1", "ShowMemoBoards()@2", "Tray(off)@2", "LoadBoardSelection@2", "AccountList(off)@3",
          "ReadAlimis@3", "Tray(off)@3", "ShowReadingResult@3", "ShowScheduleWindow@4", "EvaluateAlerts@5",
          "AccountList(on)@6", "ShowOpenPanel@6"}},
        // Two cafes: one boards step and one recent step per cafe, in list order.
        {{"c1", "c2"},
         {"LoadAddressBook@0", "FetchAlertSound@0", "ShowAccounts(a,0)@0", "OpenCalendarView@0", "CloseCalendarView@1",
          "ReadFavoriteCafes@1", "ShowMemoBoards()@2", "ArticlesFreed@2", "ShowBusy(게시판 리스트를 읽습니다...)@2",
          "ShowProgress(게시판 리스트를 읽습니다...,1,2)@2", "Tray(on,게시판 리스트를 읽습니다...(1/2))@2", "ReadBoards(0)@2",
          "ShowBusy(게시판 리스트를 읽습니다...)@2", "ShowProgress(게시판 리스트를 읽습니다...,2,2)@2",
          "Tray(on,게시판 리스트를 읽습니다...(2/2))@2", "ReadBoards(1)@2",
          "ShowMemoBoards(한줄메모(c1 카페);한줄메모(c2 카페);)@2", "Tray(off)@2", "LoadBoardSelection@2",
          "AccountList(off)@3", "ReadAlimis@3", "ArticlesFreed@3", "ShowBusy(최신글을 읽습니다...)@3",
          "ShowProgress(최신글을 읽습니다...,1,2)@3", "Tray(on,최신글을 읽습니다...(1/2))@3", "ReadRecentArticles(0)@3",
          "ShowBusy(최신글을 읽습니다...)@3", "ShowProgress(최신글을 읽습니다...,2,2)@3", "Tray(on,최신글을 읽습니다...(2/2))@3",
          "ReadRecentArticles(1)@3", "Tray(off)@3", "ShowReadingResult@3", "ShowScheduleWindow@4", "EvaluateAlerts@5",
          "AccountList(on)@6", "ShowOpenPanel@6"}},
    };
    for (const auto &c : cases) {
        SetUp();
        accounts({"a"});
        ops_.favorites = c.favorites;
        messages::PostMessage(window_->handle(), WM_NEXT_STAGE);
        ASSERT_TRUE(idle());
        EXPECT_EQ(ops_.calls, c.expected) << c.favorites.size() << " cafes";
        EXPECT_EQ(StageNumber(state.Monitor.Stage), 6);
        EXPECT_TRUE(timers_.read);
        EXPECT_TRUE(timers_.app);
        EXPECT_EQ(timers_.watchMs, 0);
        EXPECT_EQ(state.Data.Daum.ArticleList.size(), c.favorites.size()); // one recent article per cafe
        TearDown();
    }
}

TEST_F(Sequencer, PollsTurnThroughTheAccountsAndSignInOnEveryChange)
{
    accounts({"a", "b", "c"});
    ops_.favorites = {"c1"};
    startUp();
    for (const auto &[index, id] : std::vector<std::pair<int, std::string>>{{1, "b"}, {2, "c"}, {0, "a"}}) {
        ops_.calls.clear();
        seq_->TmrReadTimer();
        EXPECT_EQ(StageNumber(state.Monitor.Stage), 7);
        EXPECT_FALSE(timers_.read);
        EXPECT_FALSE(timers_.app);
        ASSERT_TRUE(idle());
        EXPECT_EQ(state.Data.DaumId, id);
        EXPECT_EQ(seq_->AccountIndex(), index);
        const std::string n = std::to_string(index);
        const Calls expected = {"SelectAccount(" + n + ")@6", "SelectAccount(" + n + ")@6",
                                "SwitchDaumAccount(" + n + ")@7", "BoardsFreed@7",
                                "ReadFavoriteCafes@7",        "ReadBoards(0)@8",               "ReadAlimis@9",
                                "ReadRecentArticles(0)@9",    "EvaluateAlerts@9"};
        EXPECT_EQ(ops_.only({"SelectAccount", "SwitchDaumAccount", "BoardsFreed", "ReadFavoriteCafes", "ReadBoards",
                             "ReadAlimis", "ReadRecentArticles", "EvaluateAlerts"}),
                  expected);
        EXPECT_EQ(StageNumber(state.Monitor.Stage), 6);
        EXPECT_TRUE(timers_.read);
        EXPECT_TRUE(timers_.app);
    }
    EXPECT_EQ(ops_.boardsAtFree, 0u);
}

TEST_F(Sequencer, OneOrNoAccountNeverSignsInAgain)
{
    for (const bool one : {true, false}) {
        SetUp();
        if (one)
            accounts({"a"});
        ops_.favorites = {"c1", "c2"};
        startUp();
        for (int poll = 0; poll < 3; ++poll) {
            seq_->TmrReadTimer();
            ASSERT_TRUE(idle());
        }
        EXPECT_EQ(ops_.count("SwitchDaumAccount"), 0) << (one ? "one account" : "no account");
        EXPECT_EQ(ops_.count("ReadAlimis"), 3);
        EXPECT_EQ(ops_.count("ReadRecentArticles"), 6);
        EXPECT_EQ(ops_.count("EvaluateAlerts@6"), 3);
        EXPECT_EQ(state.Data.DaumId, one ? "a" : "");
        TearDown();
    }
}

TEST_F(Sequencer, NothingRunsOnceTheExitFlagIsSet)
{
    accounts({"a", "b"});
    ops_.favorites = {"c1"};
    startUp();
    state.Monitor.ExitFlag = true;
    auto popup = std::make_unique<QWidget>();
    state.Monitor.PopupSlots[2].Handle = popup.get();
    for (unsigned msg : {WM_SCHEDULE_CLOSED, WM_SHOW_MAIN, WM_POPUP_CLOSED, WM_NEXT_STAGE, WM_BOARDS_READ, WM_ALIMIS_READ,
                         WM_RECENT_ARTICLES_READ, WM_ARTICLES_READ, WM_MEMO_WRITTEN})
        messages::PostMessage(window_->handle(), msg, 2, 0);
    state.Monitor.Stage = TStartupStage(3);
    seq_->TmrReadTimer();
    seq_->CbIdListChange(1);
    EXPECT_FALSE(seq_->StartRefresh());
    seq_->RunStage();
    seq_->WatchExpired();
    drain();
    EXPECT_EQ(ops_.calls, Calls{});
    EXPECT_TRUE(state.Monitor.PopupSlots[2].Handle == popup.get()); // not even the slot is touched
}

TEST_F(Sequencer, SimpleMessagesReachTheirViews)
{
    const std::vector<std::pair<unsigned, std::string>> cases = {{WM_SCHEDULE_CLOSED, "ScheduleClosed@6"},
                                                                 {WM_SHOW_MAIN, "ShowMainWindow@6"},
                                                                 {WM_MEMO_WRITTEN, "EnableMemoWrite@6"},
                                                                 {WM_POPUP_CLOSED, "PopupClosed(0)@6"}};
    startUp();
    for (const auto &[msg, call] : cases) {
        ops_.calls.clear();
        seq_->Dispatch(msg, 0, 0);
        EXPECT_EQ(ops_.calls, Calls{call}) << msg;
    }
}

TEST_F(Sequencer, TheWindowsAStageWaitsForMoveItOnWithTheirMessage)
{
    accounts({"a"});
    ops_.hasCalendar = true;
    ops_.hasSchedule = true;
    seq_->Dispatch(WM_NEXT_STAGE, 0, 0);
    ASSERT_EQ(ops_.calls.back(), "OpenCalendarView@0");
    seq_->Dispatch(WM_NEXT_STAGE, 0, 0); // the calendar view's first synchronisation is done
    ASSERT_TRUE(settle([this] { return ops_.count("ShowScheduleWindow") == 1; }, "the schedule window of stage 4"));
    EXPECT_EQ(StageNumber(state.Monitor.Stage), 4);
    EXPECT_EQ(ops_.count("EvaluateAlerts"), 0) << "the schedule window has not told yet";
    seq_->Dispatch(WM_NEXT_STAGE, 0, 0); // its summary is shown without a popup to wait for
    ASSERT_TRUE(idle());
    EXPECT_EQ(ops_.count("EvaluateAlerts@5"), 1);
    // A late repeat moves nothing.
    ops_.calls.clear();
    seq_->Dispatch(WM_NEXT_STAGE, 0, 0);
    EXPECT_TRUE(ops_.calls.empty());
    EXPECT_EQ(StageNumber(state.Monitor.Stage), 6);
}

TEST_F(Sequencer, OnlyTheAwaitedPopupAdvancesTheStage)
{
    accounts({"a"});
    ops_.hasCalendar = true;
    seq_->Dispatch(WM_NEXT_STAGE, 0, 0);
    ASSERT_EQ(ops_.calls.back(), "OpenCalendarView@0");
    // The calendar view shows today's alarms and waits for that popup.
    QWidget alarms, unrelated;
    state.Monitor.PopupSlots[0] = {&alarms, ""};
    state.Monitor.PopupSlots[1] = {&unrelated, "문자 전송"};
    seq_->AwaitPopup(&alarms);

    // The window frees the slot and ends the tray activity (PopupClosed); the engine only
    // decides about the stage.
    ops_.calls.clear();
    seq_->Dispatch(WM_POPUP_CLOSED, 1, 0);
    EXPECT_EQ(ops_.calls, Calls{"PopupClosed(1)@0"});
    EXPECT_EQ(state.Monitor.PopupSlots[1].Handle, &unrelated) << "the slot is the window's to free";

    // A popup that tells who it is, closing after its slot was taken over by the awaited one:
    // nothing advances, and the window is told which popup closed.
    state.Monitor.PopupSlots[1] = {&alarms, ""};
    ops_.closedPopups.clear();
    seq_->Dispatch(WM_POPUP_CLOSED, 1, reinterpret_cast<messages::LParam>(&unrelated));
    EXPECT_EQ(StageNumber(state.Monitor.Stage), 0);
    EXPECT_EQ(ops_.closedPopups, std::vector<const QWidget *>{&unrelated});
    state.Monitor.PopupSlots[1] = {};

    // A slot out of range reaches the window as none, and advances nothing.
    ops_.calls.clear();
    seq_->Dispatch(WM_POPUP_CLOSED, PopupSlotCount, 0);
    seq_->Dispatch(WM_POPUP_CLOSED, -1, 0);
    EXPECT_EQ(ops_.calls, (Calls{"PopupClosed(-1)@0", "PopupClosed(-1)@0"}));

    ops_.calls.clear();
    seq_->Dispatch(WM_POPUP_CLOSED, 0, 0);
    EXPECT_EQ(ops_.calls, (Calls{"PopupClosed(0)@0", "CloseCalendarView@1", "ReadFavoriteCafes@1"}));
    // Once advanced, the same popup closing again (a second message) advances nothing more.
    ops_.calls.clear();
    const int stage = StageNumber(state.Monitor.Stage);
    seq_->Dispatch(WM_POPUP_CLOSED, 0, reinterpret_cast<messages::LParam>(&alarms));
    EXPECT_EQ(ops_.calls, Calls{"PopupClosed(0)@" + std::to_string(stage)});
    EXPECT_EQ(StageNumber(state.Monitor.Stage), stage);

    // At stage 5 and later even the awaited popup never runs the sequencer.
    ASSERT_TRUE(idle());
    seq_->AwaitPopup(&alarms);
    state.Monitor.PopupSlots[3] = {&alarms, ""};
    ops_.calls.clear();
    seq_->Dispatch(WM_POPUP_CLOSED, 3, 0);
    EXPECT_EQ(ops_.calls, Calls{"PopupClosed(3)@6"});
    EXPECT_EQ(StageNumber(state.Monitor.Stage), 6);
}

TEST_F(Sequencer, ACafeThatNeverAnswersIsSkippedAndPollsGoOn)
{
    for (const bool throws : {false, true}) {
        SetUp();
        accounts({"a"});
        ops_.favorites = {"c1", "c2", "c3"};
        startUp();
        (throws ? ops_.failingCafes : ops_.silentCafes).insert("c2");
        for (int poll = 0; poll < 2; ++poll) {
            ops_.readCodes.clear();
            seq_->TmrReadTimer();
            if (!throws) {
                ASSERT_TRUE(waitingForWatch());
                EXPECT_EQ(ops_.readCodes, (std::vector<std::string>{"c1", "c2"}));
                EXPECT_FALSE(timers_.read);
                EXPECT_FALSE(timers_.app);
                seq_->WatchExpired();
            }
            ASSERT_TRUE(idle()) << "poll " << poll;
            EXPECT_EQ(ops_.readCodes, (std::vector<std::string>{"c1", "c2", "c3"}));
            EXPECT_TRUE(timers_.read) << "the next poll comes at its interval";
            EXPECT_TRUE(timers_.app);
            EXPECT_EQ(StageNumber(state.Monitor.Stage), 6);
            // Pruning may judge only the cafes that were read.
            EXPECT_EQ(seq_->ReadCafes(), (std::set<std::string>{"c1", "c3"}));
        }
        EXPECT_EQ(ops_.count("EvaluateAlerts@6"), 2);
        EXPECT_EQ(ops_.count("ReportError"), throws ? 2 : 0);
        TearDown();
    }
}

TEST_F(Sequencer, NoSecondReadingWhileOneRuns)
{
    accounts({"a", "b"});
    ops_.favorites = {"c1", "c2"};
    startUp();
    ops_.silentCafes.insert("c1");
    ASSERT_TRUE(seq_->StartRefresh()); // the user's refresh
    ASSERT_TRUE(waitingForWatch());

    // A popup closing re-enables the controls mid-poll: the user picks the other account, asks for
    // a refresh again; the poll timer fires; stray completions and stage messages arrive.
    ops_.calls.clear();
    seq_->CbIdListChange(1);
    EXPECT_FALSE(seq_->StartRefresh());
    seq_->TmrReadTimer();
    seq_->EndAccountEdit(false);
    seq_->TmrReadTimer();
    for (unsigned msg : {WM_ALIMIS_READ, WM_NEXT_STAGE, WM_BOARDS_READ})
        messages::PostMessage(window_->handle(), msg);
    drain();
    EXPECT_EQ(ops_.calls, Calls{"SelectAccount(0)@6"}); // the list shows the current account again
    EXPECT_EQ(state.Data.DaumId, "a");
    EXPECT_EQ(ops_.readCodes.size(), 1u);

    seq_->WatchExpired();
    ASSERT_TRUE(idle());
    EXPECT_EQ(ops_.count("ReadAlimis"), 0);
    EXPECT_EQ(ops_.count("ReadRecentArticles"), 1);
    EXPECT_EQ(ops_.count("EvaluateAlerts@6"), 1);
}

TEST_F(Sequencer, WaitsThatNeverEndAreGivenUp)
{
    // Favourite cafes never answer at start-up: start-up goes on with the stored cafes.
    accounts({"a", "b"});
    state.Data.Daum.CafeList.push_back(cafe("c1"));
    ops_.answerFavorites = false;
    seq_->Dispatch(WM_NEXT_STAGE, 0, 0);
    ASSERT_EQ(seq_->Waiting(), TMonitorSequencer::Reading::Favorites);
    EXPECT_GT(timers_.watchMs, 0);
    seq_->WatchExpired();
    ASSERT_TRUE(idle());
    EXPECT_EQ(ops_.count("ReadBoards(0)@2"), 1);
    EXPECT_EQ(ops_.count("EvaluateAlerts@5"), 1);

    // The sign-in of another account never ends: the poll is given up, and everything is on the
    // account signed in before (its tokens are the ones held); the next poll tries again.
    ops_.answerSwitch = false;
    ops_.calls.clear();
    seq_->TmrReadTimer();
    ASSERT_EQ(seq_->Waiting(), TMonitorSequencer::Reading::Switch);
    EXPECT_FALSE(timers_.read);
    seq_->WatchExpired();
    EXPECT_EQ(StageNumber(state.Monitor.Stage), 6);
    EXPECT_TRUE(timers_.read);
    EXPECT_TRUE(timers_.app);
    EXPECT_FALSE(seq_->Busy());
    EXPECT_EQ(state.Data.DaumId, "a");
    EXPECT_EQ(seq_->AccountIndex(), 0);
    EXPECT_EQ(ops_.count("SelectAccount(0)"), 1) << "the account list shows it again";

    // Notifications never answer: the recent articles are read all the same, and nothing may be
    // pruned against lists that did not come from this account.
    ops_.calls.clear();
    ops_.answerSwitch = true;
    ops_.answerFavorites = true;
    ops_.answerAlimis = false;
    seq_->TmrReadTimer(); // "b" again
    ASSERT_TRUE(settle([this] { return seq_->Waiting() == TMonitorSequencer::Reading::Alimis; }, "the wait for the notifications"));
    seq_->WatchExpired();
    ASSERT_TRUE(idle());
    EXPECT_EQ(state.Data.DaumId, "b");
    EXPECT_EQ(ops_.count("ReadRecentArticles(0)@9"), 1);
    EXPECT_EQ(ops_.count("EvaluateAlerts@9"), 1);
    EXPECT_EQ(seq_->ReadCafes(), std::set<std::string>{});
    ops_.answerAlimis = true;
    seq_->TmrReadTimer(); // "a"
    ASSERT_TRUE(idle());
    EXPECT_EQ(seq_->ReadCafes(), std::set<std::string>{"c1"});
}

TEST_F(Sequencer, ASwitchTheSignInRefusedGoesOnWithTheAccountItRestored)
{
    accounts({"a", "b"});
    startUp();
    // The connection window signs "b" in, is refused, restores "a" and tells the main window.
    ops_.restoreOnSwitch = "a";
    seq_->TmrReadTimer();
    ASSERT_TRUE(idle());
    EXPECT_EQ(state.Data.DaumId, "a");
    EXPECT_EQ(seq_->AccountIndex(), 0) << "the poll went on with the account that is signed in";
    EXPECT_EQ(ops_.count("SelectAccount(0)"), 1);
    EXPECT_EQ(ops_.count("EvaluateAlerts@9"), 1);
}

TEST_F(Sequencer, FreedListsLeaveNoReferenceBehind)
{
    accounts({"a", "b"});
    ops_.favorites = {"c1", "c2"};
    startUp();
    // The board view asks for the articles of board 1 (the memo board of c2) ...
    ASSERT_EQ(state.Data.Daum.BoardList.size(), 2u);
    ASSERT_TRUE(seq_->RequestBoardArticles(1, 1));
    // ... and before the answer an account switch frees the boards and reads them anew in
    // another order.
    ops_.favorites = {"c2", "c1", "c3"};
    FreeListItems(state.Data.Daum.CafeList);
    seq_->TmrReadTimer();
    ASSERT_TRUE(idle());
    EXPECT_EQ(ops_.boardsAtFree, 0u);
    EXPECT_EQ(ops_.articlesAtFree, 0u);
    ASSERT_EQ(state.Data.Daum.BoardList.size(), 3u);
    ops_.calls.clear();
    seq_->Dispatch(WM_ARTICLES_READ, 1, 0); // the late answer of the old request
    EXPECT_FALSE(state.Data.Daum.BoardList[1]->Loaded);
    EXPECT_EQ(ops_.count("BoardArticlesRead"), 0);

    // A request answered normally marks its board.
    ASSERT_TRUE(seq_->RequestBoardArticles(0, 2));
    seq_->Dispatch(WM_ARTICLES_READ, 2, 0);
    EXPECT_TRUE(state.Data.Daum.BoardList[2]->Loaded);
    EXPECT_EQ(ops_.count("BoardArticlesRead(2)"), 1);

    // A cafe deleted while a reading is under way: the remaining steps read the cafes they were
    // meant for, at their new places.
    ops_.silentCafes.insert("c2");
    ops_.readCodes.clear();
    ASSERT_TRUE(seq_->StartRefresh());
    ASSERT_TRUE(waitingForWatch());
    state.Data.Daum.CafeList.erase(state.Data.Daum.CafeList.begin() + 1); // c1
    seq_->WatchExpired();
    ASSERT_TRUE(idle());
    EXPECT_EQ(ops_.readCodes, (std::vector<std::string>{"c2", "c3"}));
    EXPECT_EQ(ops_.count("ReadRecentArticles(1)"), 1); // c3, now at index 1
}

TEST_F(Sequencer, AccountManagerPausesPollingEitherWay)
{
    accounts({"a", "b", "c"});
    startUp();
    for (const bool confirmed : {false, true}) {
        ops_.calls.clear();
        seq_->BeginAccountEdit();
        EXPECT_FALSE(timers_.read);
        if (confirmed) {
            // "a" was removed, the current account "b" is now first.
            state.Data.DaumAccountList = {"b=pw", "c=pw"};
            state.Data.SelectDaumAccount(0);
        }
        seq_->EndAccountEdit(confirmed);
        EXPECT_TRUE(timers_.read) << (confirmed ? "confirmed" : "cancelled");
        EXPECT_EQ(ops_.calls, confirmed ? (Calls{"ShowAccounts(b,c,0)@6", "AccountsEdited@6"}) : Calls{});
    }
    // The next poll goes on from the current account's new place.
    ops_.calls.clear();
    seq_->TmrReadTimer();
    EXPECT_EQ(ops_.count("SwitchDaumAccount(1)"), 1);
    ASSERT_TRUE(idle());
    EXPECT_EQ(state.Data.DaumId, "c");
}

TEST_F(Sequencer, ACafeWithoutACodeIsNotAskedFor)
{
    accounts({"a"});
    ops_.favorites = {"c1", "c2"};
    startUp();
    auto blank = std::make_unique<TCafeRec>();
    blank->Name = "새까페"; // typed into the grid, no code yet
    state.Data.Daum.CafeList.insert(state.Data.Daum.CafeList.begin(), std::move(blank));
    ops_.readCodes.clear();
    seq_->TmrReadTimer();
    ASSERT_TRUE(idle());
    EXPECT_EQ(ops_.readCodes, (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(ops_.count("ReportError"), 0);
    EXPECT_EQ(ops_.count("EvaluateAlerts@6"), 1);
}
