/*
 * Drives the start-up, the account polls and the readings as one state machine. Monitor.Stage says
 * where it stands, ranStage_ which stage's action has already run, and reading_ which completion
 * message counts next. Window messages and timer ticks end a wait, and passStage then sets the
 * next stage and runs its action. Readings over several cafes are paced by a TCountThread, which
 * is suspended at each step and resumed when the step completes, fails or times out. evaluate, or
 * giveUpSwitch when a sign-in fails, brings the stage back to 6, where the next poll is accepted.
 */
#include "monitor/sequencer.h"

#include "core/appstate.h"
#include "core/countthread.h"
#include "core/data.h"
#include "core/messageids.h"
#include "core/records.h"

#include <QWidget>

#include <exception>
#include <functional>

namespace {

// The name part of an "id=password" or "code=text" line.
std::string namePart(const std::string &line)
{
    // Without '=' find gives npos and substr returns the whole line; "kim=a=b" gives "kim".
    return line.substr(0, line.find('='));
}

// Everything after the first '=', so "12=a=b" gives "a=b"; a line without '=' gives an empty text.
std::string valuePart(const std::string &line)
{
    const auto eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// Keeps the order of the list, so an index into the result is also an index into DaumAccountList.
std::vector<std::string> accountIds(const std::vector<std::string> &DaumAccountList)
{
    std::vector<std::string> ids;
    ids.reserve(DaumAccountList.size());
    for (const auto &line : DaumAccountList)
        ids.push_back(namePart(line));
    return ids;
}

int indexOf(const std::vector<std::string> &items, const std::string &wanted)
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == wanted)
            return static_cast<int>(i);
    return -1;
}

// Finds a cafe by its code, because its position can change while a reading runs. The first match
// counts; -1 means the cafe is gone.
int cafeIndexOf(const RecordList<TCafeRec> &CafeList, const std::string &code)
{
    for (std::size_t i = 0; i < CafeList.size(); ++i)
        if (CafeList[i]->CafeCode == code)
            return static_cast<int>(i);
    return -1;
}

} // namespace

std::string NumberedStatus(const char *text, int step, int count)
{
    return std::string(text) + "(" + std::to_string(step) + "/" + std::to_string(count) + ")";
}

TMonitorSequencer::TMonitorSequencer(TAppState &state, MonitorOps &ops, MonitorTimers &timers)
    : TMonitorSequencer(state, ops, timers, Config{})
{
}

TMonitorSequencer::TMonitorSequencer(TAppState &state, MonitorOps &ops, MonitorTimers &timers, Config config)
    : state_(state), ops_(ops), timers_(timers), config_(config)
{
}

int TMonitorSequencer::stageNumber() const
{
    return StageNumber(state_.Monitor.Stage);
}

// Changes the number alone; the stage's action runs when RunStage follows.
void TMonitorSequencer::setStage(int stage)
{
    state_.Monitor.Stage = static_cast<TStartupStage>(stage);
}

TMonitorSequencer::~TMonitorSequencer()
{
    // The reader's callbacks hold this object's address, so the reader has to go first.
    stopReader();
}

// Every stage but 6 counts as busy even when nothing is being read, for example stage 4 while the
// schedule window is open. During exit it is true as well, so no poll or refresh starts.
bool TMonitorSequencer::Busy() const
{
    return state_.Monitor.ExitFlag || reading_ != Reading::None || stageNumber() != 6;
}

TCountThread *TMonitorSequencer::ReaderThread() const
{
    return reader_.data();
}

std::set<std::string> TMonitorSequencer::ReadCafes() const
{
    // Unless the notifications were read in the same cycle the set is empty, even if articles of
    // some cafes did arrive.
    return alimisCurrent_ ? readCafes_ : std::set<std::string>{};
}

int TMonitorSequencer::accountCount() const
{
    return static_cast<int>(data().DaumAccountList.size());
}

// ---------------------------------------------------------------------------------------------
// Messages

messages::LResult TMonitorSequencer::Dispatch(unsigned msg, messages::WParam wParam, messages::LParam lParam)
{
    if (state_.Monitor.ExitFlag)
        return 0;
    switch (msg) {
    case WM_SCHEDULE_CLOSED:
        ops_.ScheduleClosed();
        break;
    case WM_SHOW_MAIN:
        ops_.ShowMainWindow();
        break;
    case WM_POPUP_CLOSED: {
        // lParam, when given, is the closing popup itself; it is compared, never used. Without it
        // the popup registered in the slot counts (looked at before the window frees the slot).
        const QWidget *closing = reinterpret_cast<const QWidget *>(lParam);
        // A slot out of range becomes -1; the popup can still be recognised by its address.
        const int slot = wParam >= 0 && wParam < PopupSlotCount ? static_cast<int>(wParam) : -1;
        const QWidget *who = closing;
        if (!who && slot >= 0)
            who = state_.Monitor.PopupSlots[static_cast<std::size_t>(slot)].Handle.data();
        const bool awaited = who && awaitedPopup_ && who == awaitedPopup_.data();
        // Forgotten before the call below, so a repeated message for the same popup cannot advance
        // the stage twice.
        if (awaited)
            awaitedPopup_ = nullptr;
        ops_.PopupClosed(slot, closing);
        if (state_.Monitor.ExitFlag)
            break;
        // For example, the awaited popup closing at stage 4 sets 5 and runs the first evaluation.
        // Clearing windowAwaited_ makes a later WM_NEXT_STAGE from the window itself a dropped
        // repeat.
        if (awaited && stageNumber() < 5) {
            windowAwaited_ = false;
            setStage(stageNumber() + 1);
            RunStage();
        }
        break;
    }
    case WM_NEXT_STAGE:
        // Has to come before the test against ranStage_: stage 1 or 7 has already run while its
        // favourites are read, so that test would drop the message.
        if (reading_ == Reading::Favorites) {
            // The favourite cafes are read: on to the boards (1 -> 2, 7 -> 8).
            endWait();
            passStage(stageNumber() + 1);
            break;
        }
        if (stageNumber() == ranStage_) {
            // The window the stage waits for (the calendar view at 0, the schedule window at 4)
            // is done; any other repeat is dropped.
            if (windowAwaited_ && reading_ == Reading::None) {
                windowAwaited_ = false;
                passStage(stageNumber() + 1);
            }
            break;
        }
        // CbIdListChange has set stage 7 while ranStage_ is still 6, so the message gets past the
        // test above and RunStage below runs the action of 7.
        if (reading_ == Reading::Switch) {
            endWait();
            // A refused sign-in brings back the account signed in before: the reading is its.
            followSignedInAccount();
        } else if (reading_ != Reading::None)
            break; // never a second reading while one runs
        RunStage();
        break;
    case WM_BOARDS_READ:
        stepCompleted(Reading::Boards);
        break;
    case WM_ALIMIS_READ:
        if (reading_ == Reading::Alimis) {
            endWait();
            startRecentReading(true);
        }
        break;
    case WM_RECENT_ARTICLES_READ:
        stepCompleted(Reading::Recent);
        break;
    case WM_ARTICLES_READ: {
        // A copy, because boardRequest_ is cleared before BoardArticlesRead. Clearing it after
        // that call would wipe a request made from inside it.
        const BoardRequest request = boardRequest_;
        if (request.index < 0 || wParam != request.index)
            break;
        const auto index = static_cast<std::size_t>(request.index);
        // The index alone is not enough: BoardList may have been refilled since the request, so
        // cafe code and board id must match too.
        if (index >= lists().BoardList.size() || lists().BoardList[index]->CafeCode != request.cafeCode ||
            lists().BoardList[index]->BoardId != request.boardId)
            break;
        boardRequest_ = {};
        lists().BoardList[index]->Loaded = true;
        ops_.BoardArticlesRead(request.index);
        break;
    }
    case WM_MEMO_WRITTEN:
        ops_.EnableMemoWrite();
        break;
    default:
        break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Stages

void TMonitorSequencer::RunStage()
{
    if (state_.Monitor.ExitFlag)
        return;
    const int stage = stageNumber();
    if (stage < 0 || stage > 9 || stage == ranStage_)
        return;
    // Set before the action, which may itself pass on to later stages. Stage 0 without a calendar
    // view calls passStage(1); setting this afterwards would put the older 0 back.
    ranStage_ = stage;
    runStageAction(stage);
}

void TMonitorSequencer::passStage(int next)
{
    setStage(next);
    RunStage();
}

void TMonitorSequencer::runStageAction(int stage)
{
    switch (stage) {
    case 0: {
        ops_.LoadAddressBook();
        ops_.FetchAlertSound();
        const auto ids = accountIds(data().DaumAccountList);
        accountIndex_ = indexOf(ids, data().DaumId);
        ops_.ShowAccounts(ids, accountIndex_);
        if (ops_.OpenCalendarView())
            windowAwaited_ = true; // its first synchronisation moves the stage on
        else
            passStage(1);
        break;
    }
    // Clears what belongs to the previous account, then shares the favourites reading with stage
    // 1.
    case 7:
        FreeListItems(lists().BoardList);
        boardRequest_ = {};
        ops_.BoardsFreed();
        for (auto &cafe : lists().CafeList)
            cafe->Favorite = false;
        [[fallthrough]];
    case 1:
        if (stage == 1)
            ops_.CloseCalendarView();
        // The wait begins before the call, so a completion that arrives during the call is already
        // recognised.
        beginWait(Reading::Favorites, config_.ReadTimeoutMs);
        try {
            ops_.ReadFavoriteCafes();
        } catch (const std::exception &e) {
            ops_.ReportError(e.what());
            // The wait may have ended while the error was reported; the stage is passed here only
            // if it has not.
            if (reading_ == Reading::Favorites) {
                endWait();
                passStage(stage + 1);
            }
        }
        break;
    case 2:
    case 8:
        startBoardsReading();
        break;
    case 3:
    case 9:
        // Calls refresh directly, since StartRefresh refuses at every stage but 6.
        if (reading_ == Reading::None)
            refresh();
        break;
    case 4:
        if (ops_.ShowScheduleWindow())
            windowAwaited_ = true; // it moves on once its summary is shown (or its popup closed)
        else
            passStage(5);
        break;
    case 5:
        // EvaluateAlerts still sees stage 5; by the time the panel opens, evaluate has moved the
        // stage to 6.
        evaluate();
        ops_.ShowOpenPanel();
        break;
    default:
        break; // 6: the polls run from TmrRead
    }
}

// ---------------------------------------------------------------------------------------------
// Waits

void TMonitorSequencer::beginWait(Reading kind, int ms)
{
    reading_ = kind;
    timers_.StartWatch(ms);
}

void TMonitorSequencer::endWait()
{
    reading_ = Reading::None;
    timers_.StopWatch();
}

void TMonitorSequencer::WatchExpired()
{
    if (state_.Monitor.ExitFlag)
        return;
    switch (reading_) {
    case Reading::Favorites:
        // Go on with the cafes known so far.
        endWait();
        // ranStage_ is 1 or 7 here, so the boards are read next, at 2 or 8.
        passStage(ranStage_ + 1);
        break;
    case Reading::Alimis:
        endWait();
        // The recent articles are still read, but false keeps ReadCafes empty for this cycle.
        startRecentReading(false);
        break;
    case Reading::Boards:
    case Reading::Recent:
        // Without stepWaiting_ the reader is between steps and needs no push. A skipped cafe does
        // not get into readCafes_.
        if (stepWaiting_ && reader_) {
            stepWaiting_ = false; // this cafe is skipped
            reader_->Resume();
        }
        break;
    case Reading::Switch:
        giveUpSwitch();
        break;
    case Reading::None:
        break;
    }
}

// Finds the account by DaumId and tells the window only when the index really differs.
void TMonitorSequencer::followSignedInAccount()
{
    const int index = indexOf(accountIds(data().DaumAccountList), data().DaumId);
    if (index == accountIndex_)
        return;
    accountIndex_ = index;
    ops_.SelectAccount(index);
}

void TMonitorSequencer::giveUpSwitch()
{
    endWait();
    // The tokens held are still those of the account signed in before: everything goes back to it.
    data().SelectDaumAccount(switchedFrom_);
    followSignedInAccount();
    // The stage was already 7 although its action had not run. Going back to 6 ends Busy, so the
    // next tick can try the next account.
    setStage(6);
    ranStage_ = 6;
    timers_.SetEnabled(MonitorTimer::Read, true);
    timers_.SetEnabled(MonitorTimer::App, true);
    ops_.EnableAccountList(true);
}

// ---------------------------------------------------------------------------------------------
// Readings

void TMonitorSequencer::startBoardsReading()
{
    // With no cafes the end of the reading is run directly, so the stage still moves on.
    if (lists().CafeList.empty()) {
        boardsReadDone();
        return;
    }
    lists().MemoBoardList.clear();
    ops_.ShowMemoBoards({});
    FreeListItems(lists().ArticleList);
    // readCafes_ speaks of articles held in ArticleList, so the two are emptied together.
    readCafes_.clear();
    ops_.ArticlesFreed();
    startReader(Reading::Boards);
}

void TMonitorSequencer::startReader(Reading kind)
{
    stopReader();
    // Codes are kept instead of positions, so a cafe deleted during the reading does not shift the
    // later steps.
    readerCafes_.clear();
    // A cafe without a code cannot be asked for; it waits until the user gives it one.
    for (const auto &cafe : lists().CafeList)
        if (!cafe->CafeCode.empty())
            readerCafes_.push_back(cafe->CafeCode.str());
    readerKind_ = kind;
    reading_ = kind;
    stepWaiting_ = false;
    auto *reader = new TCountThread(static_cast<int>(readerCafes_.size()), nullptr, config_.PaceMs);
    reader_ = reader;
    reader->OnCount = [this](TCountThread *sender, int index) { readerStep(sender, index); };
    reader->OnTerminate = [this, kind](TCountThread *sender) {
        if (sender != reader_.data())
            return;
        // Cleared before the end handler, which can start the next reading. Its stopReader would
        // otherwise delete this thread inside its own callback.
        reader_ = nullptr;
        if (kind == Reading::Boards)
            boardsReadDone();
        else
            recentReadDone();
    };
    reader->Resume();
}

void TMonitorSequencer::stopReader()
{
    if (reader_) {
        TCountThread *reader = reader_.data();
        // Cleared before the delete, so a callback coming from the old reader fails the sender
        // test and does nothing.
        reader_ = nullptr;
        reader->Suspend();
        delete reader;
    }
    stepWaiting_ = false;
}

void TMonitorSequencer::readerStep(TCountThread *sender, int index)
{
    if (sender != reader_.data())
        return;
    // The reader stands still until stepCompleted, WatchExpired or a failure below resumes it,
    // which keeps it to one read at a time.
    sender->Suspend();
    if (state_.Monitor.ExitFlag)
        return;
    // With cafes a, b, c and b deleted during step 0, step 1 finds -1 and is passed over, and step
    // 2 finds c at position 1.
    const int cafeIndex = index < static_cast<int>(readerCafes_.size()) ? cafeIndexOf(lists().CafeList, readerCafes_[index]) : -1;
    if (cafeIndex < 0) {
        sender->Resume(); // the cafe was deleted meanwhile
        return;
    }
    const bool boards = readerKind_ == Reading::Boards;
    const char *text = boards ? BoardsStatusText : RecentStatusText;
    const int count = static_cast<int>(readerCafes_.size());
    ops_.ShowBusy(text);
    ops_.ShowProgress(text, index + 1, count);
    ops_.SetTrayActivity(true, NumberedStatus(text, index + 1, count));
    // Tested again because the display calls above may have led to exit or to another reader.
    if (state_.Monitor.ExitFlag || sender != reader_.data())
        return;
    // Set before the read, so that a completion arriving during the call is counted.
    stepWaiting_ = true;
    readerStepCafe_ = index;
    timers_.StartWatch(config_.ReadTimeoutMs);
    try {
        if (boards)
            ops_.ReadBoards(cafeIndex);
        else
            ops_.ReadRecentArticles(cafeIndex);
    } catch (const std::exception &e) {
        // The wait of this step is over before the report: the report may stay on the screen for
        // long (a modal box), and the watchdog must not resume the reading from inside this step.
        const bool current = stepWaiting_ && sender == reader_.data();
        if (current) {
            stepWaiting_ = false;
            timers_.StopWatch();
        }
        ops_.ReportError(e.what());
        // The reader may have been replaced while the report was open, so sender is compared
        // before it is used.
        if (current && !state_.Monitor.ExitFlag && sender == reader_.data())
            sender->Resume();
    }
}

void TMonitorSequencer::stepCompleted(Reading kind)
{
    // Drops a message of another kind, a repeat, and one that comes after the step was given up
    // and before the next step waits.
    if (reading_ != kind || !stepWaiting_ || !reader_)
        return;
    stepWaiting_ = false;
    timers_.StopWatch();
    // Only a completed step adds its cafe, so failed and skipped cafes stay out of ReadCafes.
    if (kind == Reading::Recent && readerStepCafe_ >= 0 && readerStepCafe_ < static_cast<int>(readerCafes_.size()))
        readCafes_.insert(readerCafes_[readerStepCafe_]);
    reader_->Resume();
}

void TMonitorSequencer::boardsReadDone()
{
    reading_ = Reading::None;
    stepWaiting_ = false;
    timers_.StopWatch();
    std::vector<std::string> names;
    for (const auto &line : lists().MemoBoardList)
        names.push_back(valuePart(line));
    ops_.ShowMemoBoards(names);
    ops_.SetTrayActivity(false, {});
    ops_.LoadBoardSelection();
    if (state_.Monitor.ExitFlag)
        return;
    // Moves 2 to 3 or 8 to 9, both of which refresh.
    passStage(stageNumber() + 1);
}

bool TMonitorSequencer::StartRefresh()
{
    if (Busy())
        return false;
    refresh();
    return true;
}

void TMonitorSequencer::refresh()
{
    // Both timers stay off during the reading: recentReadDone turns Read on again, evaluate turns
    // App on.
    timers_.SetEnabled(MonitorTimer::App, false);
    timers_.SetEnabled(MonitorTimer::Read, false);
    ops_.EnableAccountList(false);
    alimisCurrent_ = false;
    beginWait(Reading::Alimis, config_.ReadTimeoutMs);
    try {
        ops_.ReadAlimis();
    } catch (const std::exception &e) {
        ops_.ReportError(e.what());
        // A failed notification read does not end the cycle; the recent articles follow, unless
        // the wait has already ended.
        if (reading_ == Reading::Alimis) {
            endWait();
            startRecentReading(false);
        }
    }
}

void TMonitorSequencer::startRecentReading(bool alimisRead)
{
    reading_ = Reading::None;
    alimisCurrent_ = alimisRead;
    readCafes_.clear();
    if (lists().CafeList.empty()) {
        recentReadDone();
        return;
    }
    FreeListItems(lists().ArticleList);
    ops_.ArticlesFreed();
    startReader(Reading::Recent);
}

void TMonitorSequencer::recentReadDone()
{
    reading_ = Reading::None;
    stepWaiting_ = false;
    timers_.StopWatch();
    ops_.SetTrayActivity(false, {});
    ops_.ShowReadingResult();
    // At stage 3 this runs before the schedule window opens; ticks that come until stage 6 are
    // refused by Busy.
    timers_.SetEnabled(MonitorTimer::Read, true);
    if (state_.Monitor.ExitFlag)
        return;
    // Start-up still has the schedule window ahead; stage 9 and a refresh from stage 6 go straight
    // to the evaluation.
    if (stageNumber() == 3)
        passStage(4);
    else
        evaluate();
}

void TMonitorSequencer::evaluate()
{
    // An exception must not leave here, or the stage would not return to 6 and every later poll
    // would be refused.
    try {
        ops_.EvaluateAlerts();
    } catch (const std::exception &e) {
        ops_.ReportError(e.what());
    }
    setStage(6);
    // Kept equal to the stage, so a stray WM_NEXT_STAGE while idle is dropped.
    ranStage_ = 6;
    timers_.SetEnabled(MonitorTimer::App, true);
    ops_.EnableAccountList(true);
}

// ---------------------------------------------------------------------------------------------
// Polls and accounts

void TMonitorSequencer::TmrReadTimer()
{
    if (Busy())
        return;
    const int count = accountCount();
    int next = accountIndex_ + 1;
    // With three accounts the index goes 0, 1, 2, 0; with none it is -1. A current index of -1
    // leads to the first account.
    if (next >= count)
        next = count > 0 ? 0 : -1;
    ops_.SelectAccount(next);
    CbIdListChange(next);
}

void TMonitorSequencer::CbIdListChange(int index)
{
    if (state_.Monitor.ExitFlag)
        return;
    if (Busy()) {
        ops_.SelectAccount(accountIndex_);
        return;
    }
    accountIndex_ = index >= 0 && index < accountCount() ? index : -1;
    // With a single account there is nothing to switch to, so no sign-in is needed.
    if (accountCount() == 1) {
        refresh();
        return;
    }
    // Copied before SelectDaumAccount, because the test below asks whether that call changed
    // DaumId.
    const std::string previous = data().DaumId;
    switchedFrom_ = indexOf(accountIds(data().DaumAccountList), previous);
    data().SelectDaumAccount(accountIndex_);
    if (data().DaumId == previous) {
        refresh();
        return;
    }
    timers_.SetEnabled(MonitorTimer::App, false);
    timers_.SetEnabled(MonitorTimer::Read, false);
    ops_.EnableAccountList(false);
    ops_.SelectAccount(accountIndex_);
    // The stage is set without running it: its action waits for the WM_NEXT_STAGE that ends the
    // sign-in, and meanwhile Busy is true.
    setStage(7);
    alimisCurrent_ = false;
    readCafes_.clear();
    beginWait(Reading::Switch, config_.SwitchTimeoutMs);
    try {
        ops_.SwitchDaumAccount(accountIndex_);
    } catch (const std::exception &e) {
        ops_.ReportError(e.what());
        if (reading_ == Reading::Switch)
            giveUpSwitch();
    }
}

void TMonitorSequencer::AwaitPopup(QWidget *popup)
{
    // Held by a QPointer: if the popup is destroyed without a message this becomes null and
    // matches no later popup.
    awaitedPopup_ = popup;
}

void TMonitorSequencer::BeginAccountEdit()
{
    timers_.SetEnabled(MonitorTimer::Read, false);
}

void TMonitorSequencer::EndAccountEdit(bool accepted)
{
    if (accepted) {
        const auto ids = accountIds(data().DaumAccountList);
        // Looked up again by id, because editing may have moved or removed the account.
        accountIndex_ = indexOf(ids, data().DaumId);
        ops_.ShowAccounts(ids, accountIndex_);
        ops_.AccountsEdited();
    }
    // A poll that comes while something is read is dropped, so this never starts a second reading.
    timers_.SetEnabled(MonitorTimer::Read, true);
}

bool TMonitorSequencer::RequestBoardArticles(int cafeIndex, int boardIndex)
{
    if (state_.Monitor.ExitFlag || reading_ != Reading::None)
        return false;
    if (cafeIndex < 0 || cafeIndex >= static_cast<int>(lists().CafeList.size()) || boardIndex < 0 ||
        boardIndex >= static_cast<int>(lists().BoardList.size()))
        return false;
    const TBoardRec &board = *lists().BoardList[static_cast<std::size_t>(boardIndex)];
    // Replaces an earlier request. It does not set reading_, so a poll may start meanwhile; code
    // and id are kept to recognise the board when the answer comes.
    boardRequest_ = {boardIndex, board.CafeCode.str(), board.BoardId.str()};
    try {
        ops_.ReadBoardArticles(cafeIndex, boardIndex);
    } catch (const std::exception &e) {
        boardRequest_ = {};
        ops_.ReportError(e.what());
        return false;
    }
    return true;
}

void TMonitorSequencer::BoardsChanged()
{
    // The stored index may now mean another board; with -1 a late WM_ARTICLES_READ is ignored.
    boardRequest_ = {};
}
