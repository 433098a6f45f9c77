#pragma once
// The alarm engine of the main window without the window: the start-up stages and the poll cycle.
//
// Start-up runs through the stages 0..5 (the state's Monitor.Stage, moved only here) and rests at 6:
//   0  address book, alert sound, account list, Google calendar view (its first synchronisation
//      moves on to 1)
//   1  close the calendar view, read the favourite cafes (the client moves on to 2)
//   2  read the boards of every cafe, one cafe per step (then 3)
//   3  refresh: Daum notifications, then the recent articles of every cafe (then 4)
//   4  schedule window (it moves on to 5)
//   5  first evaluation of the alerts, show PnlOpen (the evaluation sets 6)
//   6  idle; TmrRead polls
//   7  after an account switch: forget the boards, unmark the favourites, read the favourite
//      cafes (then 8)
//   8  as 2 (then 9)
//   9  as 3 (the evaluation sets 6)
// A poll (TmrRead) takes the next stored Daum account; the same account refreshes at once,
// another one is signed in first and then runs stages 7 to 9.
//
// Inputs are the window messages (Dispatch), the timer ticks (TmrReadTimer, WatchExpired), the
// account picked by the user (CbIdListChange) and a refresh asked for by the user (StartRefresh).
// Outputs are calls on MonitorOps and the timer states on MonitorTimers. Everything runs on the
// GUI thread; the reading steps are paced by a TCountThread.
//
// Guards beyond the plain sequence:
// - A stage runs once per entry: a second WM_NEXT_STAGE for the stage already run is dropped.
// - Only one reading runs at a time. Completion messages count only for the reading that waits
//   for them; a refresh, a poll or an account switch asked for while anything is being read (or
//   before start-up has reached stage 6) is refused.
// - Every wait for a completion message is watched: when it does not come in time the step is
//   given up and the reading goes on (a cafe that never answers is skipped; a sign-in that never
//   ends gives the poll up), so the next poll still comes at its interval.
// - Only the popup a stage waits for (AwaitPopup) advances that stage when it closes.

#include "core/appstate.h"
#include "online/daumops.h"
#include "platform/messages.h"

#include <QPointer>

#include <set>
#include <string>
#include <vector>

class QWidget;
class TCountThread;

enum class MonitorTimer { Read, App };

// The timers of the main window.
class MonitorTimers {
public:
    virtual ~MonitorTimers() = default;
    // Enabling a running timer leaves it running (its interval does not start again).
    virtual void SetEnabled(MonitorTimer timer, bool enabled) = 0;
    virtual bool Enabled(MonitorTimer timer) const = 0;
    // The watchdog of the wait in progress: WatchExpired once, ms from now. Starting it again
    // restarts it.
    virtual void StartWatch(int ms) = 0;
    virtual void StopWatch() = 0;
};

// What the engine makes the window and the web-services client do. The client's reads (each of
// which ends with its completion message back through Dispatch; an exception thrown from one counts
// as a failed operation) are those the Daum operations serve.
class MonitorOps : public DaumClientOps {
public:
    // Stage 0.
    virtual void LoadAddressBook() = 0;
    virtual void FetchAlertSound() = 0;
    // CbIdList: its items, the selected item (-1: none) and whether the user may change it.
    virtual void ShowAccounts(const std::vector<std::string> &ids, int selected) = 0;
    virtual void SelectAccount(int index) = 0;
    virtual void EnableAccountList(bool enabled) = 0;
    // Opens the Google calendar view, which moves the stage on after its first synchronisation.
    // False when this program has no calendar view: the engine moves on by itself.
    virtual bool OpenCalendarView() = 0;
    virtual void CloseCalendarView() = 0;
    // Stage 4: creates and shows the schedule window, which moves the stage on. False when there
    // is none: the engine moves on by itself.
    virtual bool ShowScheduleWindow() = 0;
    // Evaluates the alerts of the last reading and shows their output (StartupStage tells the
    // first evaluation, 5, from the later ones). The engine then sets stage 6.
    virtual void EvaluateAlerts() = 0;
    virtual void ShowOpenPanel() = 0;


    // Busy display: tray animation, progress window, tray activity with its balloon text.
    virtual void ShowBusy(const std::string &text) = 0;
    virtual void ShowProgress(const std::string &text, int position, int total) = 0;
    virtual void SetTrayActivity(bool active, const std::string &text) = 0;
    // WM_POPUP_CLOSED of the popup in slot (popup: the closing popup, null when the message did
    // not tell; then the one registered in the slot): the slot is freed when the popup still holds
    // it, and the tray activity ends when no alert is left on the screen.
    virtual void PopupClosed(int slot, const QWidget *popup) = 0;

    // Views. ArticlesFreed and BoardsFreed come right after the engine emptied ArticleList or
    // BoardList: the views drop every reference into them.
    virtual void ArticlesFreed() = 0;
    virtual void BoardsFreed() = 0;
    virtual void ShowMemoBoards(const std::vector<std::string> &names) = 0; // CbCafe
    virtual void LoadBoardSelection() = 0;                                // EdBoard from "board.dat"
    virtual void ShowReadingResult() = 0;   // cafe list items, cafe and alert grids after a reading
    virtual void BoardArticlesRead(int boardIndex) = 0; // the board view shows the board again
    virtual void EnableMemoWrite() = 0;                 // BtnWrite
    virtual void ScheduleClosed() = 0;                  // ChkSchedule unchecked
    virtual void ShowMainWindow() = 0;                  // from the tray, to the front
    virtual void AccountsEdited() = 0; // the account list changed: copy it to the connection window
    // A failed operation, told to the user.
    virtual void ReportError(const std::string &text) = 0;
};

// Status texts of the reading steps.
inline constexpr const char *BoardsStatusText = "게시판 리스트를 읽습니다...";
inline constexpr const char *RecentStatusText = "최신글을 읽습니다...";
// "text(i/n)".
std::string NumberedStatus(const char *text, int step, int count);

class TMonitorSequencer {
public:
    struct Config {
        int PaceMs = 100;           // between two reading steps
        int ReadTimeoutMs = 60000;  // wait for the completion of one read
        int SwitchTimeoutMs = 180000; // wait for the sign-in of another account
    };

    // What is being waited for.
    enum class Reading { None, Favorites, Boards, Alimis, Recent, Switch };

    TMonitorSequencer(TAppState &state, MonitorOps &ops, MonitorTimers &timers);
    TMonitorSequencer(TAppState &state, MonitorOps &ops, MonitorTimers &timers, Config config);
    ~TMonitorSequencer();
    TMonitorSequencer(const TMonitorSequencer &) = delete;
    TMonitorSequencer &operator=(const TMonitorSequencer &) = delete;

    // The main window's messages (WM_SCHEDULE_CLOSED, WM_SHOW_MAIN, WM_POPUP_CLOSED,
    // WM_NEXT_STAGE, WM_BOARDS_READ .. WM_MEMO_WRITTEN). Everything is ignored once ExitFlag is
    // set. WM_POPUP_CLOSED: wParam the slot, lParam the closing popup's address or 0 (then the
    // window registered in the slot counts). Returns 0.
    messages::LResult Dispatch(unsigned msg, messages::WParam wParam, messages::LParam lParam);

    // Runs the action of StartupStage, unless that stage has run already since it was entered.
    void RunStage();

    // TmrRead: the next account (wrapping to the first), then CbIdListChange.
    void TmrReadTimer();
    // The account at index was picked (by the user or by a poll). Refused while busy: the list
    // shows the current account again.
    void CbIdListChange(int index);
    // Notifications and recent articles now. False (nothing started) while busy.
    bool StartRefresh();
    // The watchdog fired.
    void WatchExpired();

    // The stage advances when this popup closes (and only then), while the stage is below 5.
    void AwaitPopup(QWidget *popup);

    // Account manager: polling pauses while it is open; on OK the account list is shown again.
    void BeginAccountEdit();
    void EndAccountEdit(bool accepted);

    // Asks for the articles of one board (the board view). Its WM_ARTICLES_READ marks the board
    // loaded only while BoardList still holds that board at that index. False when refused (a
    // reading runs) or the indexes are out of range.
    bool RequestBoardArticles(int cafeIndex, int boardIndex);
    // BoardList was changed outside the engine (a cafe deleted): a pending board request is
    // forgotten.
    void BoardsChanged();

    // True while anything is read or start-up has not reached stage 6.
    bool Busy() const;
    Reading Waiting() const { return reading_; }
    int AccountIndex() const { return accountIndex_; }
    TCountThread *ReaderThread() const;
    // Cafe codes whose recent articles (and notifications) in the lists come from a completed read
    // of the current account; what the alerted-items file may be pruned against at exit.
    std::set<std::string> ReadCafes() const;

    TAppState &State() const { return state_; }

private:
    TDataStore &data() const { return state_.Data; }
    TDaumLists &lists() const { return state_.Data.Daum; }
    int stageNumber() const;
    void setStage(int stage);
    void runStageAction(int stage);
    void startBoardsReading();
    void refresh();
    void startRecentReading(bool alimisRead);
    void startReader(Reading kind);
    void readerStep(TCountThread *sender, int index);
    void stepCompleted(Reading kind);
    void boardsReadDone();
    void recentReadDone();
    void evaluate();
    void passStage(int next);
    void beginWait(Reading kind, int ms);
    void endWait();
    void stopReader();
    void giveUpSwitch();
    // The account index and the list follow the account that is current now.
    void followSignedInAccount();
    int accountCount() const;

    TAppState &state_;
    MonitorOps &ops_;
    MonitorTimers &timers_;
    Config config_;
    Reading reading_ = Reading::None;
    int ranStage_ = -1;      // the stage whose action ran last
    int accountIndex_ = -1;  // CbIdList.ItemIndex
    int switchedFrom_ = -1;  // the account before the switch in progress
    bool windowAwaited_ = false; // the stage that ran waits for the WM_NEXT_STAGE of a window
    bool stepWaiting_ = false;
    QPointer<TCountThread> reader_;
    Reading readerKind_ = Reading::None;
    std::vector<std::string> readerCafes_; // cafe codes of the running reading, by step
    int readerStepCafe_ = -1;
    QPointer<QWidget> awaitedPopup_;
    std::set<std::string> readCafes_;
    bool alimisCurrent_ = false;
    struct BoardRequest {
        int index = -1;
        std::string cafeCode;
        std::string boardId;
    } boardRequest_;
};
