#pragma once
// TFrmGooglePlan ("구글캘린더"): the view of the user's Google calendars, events, task lists and
// tasks. Created once per run (GooglePlanView::Open at start-up stage 0); closing only hides it.
//
// At creation it runs the start chain: the calendar list, the task lists, the two colour palettes
// and then the items of every calendar and task list, one list at a time, each from the client's
// data folder when the file is there and otherwise from Google through the calendar operations,
// whose completion messages (class "TFrmGooglePlan", caption "구글캘린더") call the next link. A read
// that fails or never answers is skipped (its list stays unread) and the reading goes on. At the
// end it drops stale duplicates, re-checks the alarm SMS of the local schedule, and shows the
// coming week; at start-up (stage 0) it then lets the main window's start-up go on: with lines in
// an information popup (the stage waits for that popup to close), without lines by posting
// WM_NEXT_STAGE to the main window, whose sequencer moves the stage.
//
// The left column holds the month calendar (SgDate) with its header picture (ImgCal) and the strip
// of the hovered day (ImgDay); the reminders one hour before today's timed items come from
// TmrAlarm. On the right the item grid (HygPlan) of the items of the checked lists, filtered by
// year, with ticks, sorting, the search and the detail pane; the commands add, change and delete
// calendars, task lists, events and tasks through the editors and the calendar operations, and
// the view follows when their completion messages arrive.

#include "calendar/calendardata.h"
#include "calendar/geditor.h"
#include "calendar/gcache.h"
#include "calendar/gplanmonth.h"
#include "controls/SkinForm.h"
#include "platform/messages.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class QPushButton;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TCountThread;
class TGoogleCalendarOps;
class TImage;
class TNavigateClient;
struct TAppState;

// One entry of the reading: the number of its reply file "detail%d.txt" (and the wParam of its
// WM_ITEMS_READ) and the list to read.
struct TPlanReadEntry {
    int Index = 0;
    TPlanNode *Node = nullptr;
};

// The data of the view that lives as long as the run: the tree's lists, the items, what to read.
struct GooglePlanData : GoogleCalendarData {
    RecordList<TPlanNode> PlanNodes;      // every calendar and task list of the tree
    std::vector<TPlanReadEntry> PlanReadList;
};

// The day grid: 7 x 6 cells of 28 x 19 pixels, column 0 Sunday.
class TDayGrid;

class TFrmGooglePlan : public TSkinForm {
    Q_OBJECT

public:
    // What the view asks of the main window; each may be empty.
    struct Hooks {
        // Shows lines in an information popup (no title, not closing by itself); at start-up the
        // caller makes the stage wait for that popup. True when a popup was shown.
        std::function<bool(const std::vector<std::string> &lines)> ShowInfoPopup;
        std::function<void(const std::string &text)> ShowBusy;
        std::function<void(bool active, const std::string &text)> SetTrayActivity;
        // A read that failed, with the error's text.
        std::function<void(const std::string &text)> ReportError;
        // The Google account's display name (the name given at the sign-in); empty: the summary.
        std::function<std::string()> GoogleDisplayName;
        // Opens the SMS window with recipient lines ("number=") and a text; empty: no SMS window,
        // BtnSMS stays disabled.
        std::function<void(const std::vector<std::string> &recipients, const std::string &text)> ShowSmsForm;
        // The mobile number of the address-book person with this e-mail address; empty: none.
        std::function<std::string(const std::string &email)> MobileByEmail;
    };

    // Runs an editor (modal); true when it sent its request. Replaceable so that tests can play
    // the user on the editor.
    enum class EditorKind { Calendar, TaskList, Event, Task };
    struct EditorRequest {
        EditorKind Kind;
        int X = 0, Y = 0;
        const TPlanNode *Node = nullptr;  // calendar / task list being changed
        std::string ListId;               // event / task: the list proposed for a new one
        const TGoogleItem *Item = nullptr; // event / task being changed
    };
    std::function<bool(GoogleEditContext &, const EditorRequest &)> RunEditor;

    static constexpr int CellWidth = 28;
    static constexpr int CellHeight = 19;
    // How long one read may wait for its completion message before it is skipped.
    static constexpr int DefaultReadWaitMs = 60000;

    // Starts the chain at once (the first link runs from the event loop).
    TFrmGooglePlan(TAppState &state, TNavigateClient &client, TGoogleCalendarOps &ops, CalendarData &calendar,
                   GooglePlanData &data, Hooks hooks, QWidget *parent = nullptr, int readWaitMs = DefaultReadWaitMs,
                   int paceMs = 100);
    ~TFrmGooglePlan() override;

    // ---- the reading ----
    void LoadCalendars();
    void LoadTaskLists();
    void LoadCalendarColors();
    void LoadEventColors();
    void LoadCalendarItems(int index);
    void FinishReading();
    bool Reading() const { return reading_; }
    bool ReadingDone() const { return readingDone_; }

    // ---- the month calendar and the coming week ----
    void ShowMonth(int years, int months, double date);
    const GoogleMonth &Month() const { return month_; }
    bool ShowWeekAhead(bool showPopup);
    const std::vector<std::string> &GoogleAlarmLines() const { return googleAlarmLines_; }
    double FindItemDayThisYear(const TGoogleItem &item) const;
    // One step of TmrAlarm.
    void TmrAlarmTimer();
    void BtnNowClick();
    void SgDateClick(int cell);
    void SgDateMouseMove(int x, int y);
    bool ReclickDay() const { return reclickDay_; }

    // Checks only this list in the tree (the others unchecked) and shows its items.
    void ShowOnlyList(const TPlanNode *node);
    std::vector<const TPlanNode *> CheckedLists() const;

    // ---- the tree, the item grid and the commands ----
    enum YearChoice { YearAll = 0, YearThis = 1, YearBefore = 2, YearAfter = 3 };
    void FilterByYear(int year);
    void FillPlanGrid();
    void FillPlanRow(int index);
    void CbYearChange();
    void TreeViewChecked(QTreeWidgetItem *node);
    void HygPlanClick();
    void SortBy(int column);
    void ToggleRowMark(int row);
    void CheckPlanClick();
    bool RowTicked(int row) const;
    void TaskStateClick(int row);
    void SuggestKeyUp(int key);
    void BtnFindClick();
    const TPlanNode *CurrentListNode() const;
    void EditListNode(const TPlanNode *node);
    void MenuCalendarClick();
    void MenuTodoClick();
    void MenuCAddClick();
    void MenuTAddClick();
    void BtnPlanEditClick();
    void BtnPlanDelClick();
    void BtnDelClick();
    void BtnSMSClick();
    // The SMS of an item: recipient lines and the text (an empty list: to the user's own phone).
    std::pair<std::vector<std::string>, std::string> SmsOfItem(const TGoogleItem &item) const;
    const std::vector<TGoogleItem *> &ShownItems() const { return shownItems_; }
    std::string DetailText() const;
    std::vector<std::string> Suggestions() const;
    bool TaskToggleBusy() const { return taskToggleBusy_; }
    double NewItemDate = 0;
    int SortColumn = 0;
    int SortDirections[7] = {1, 1, 1, 1, 1, 1, 1};

    // ---- painting, also for tests ----
    QColor CellBackground(int cell, bool selected) const;
    QImage DrawKindIcon(const QColor &background, int kind) const;
    QImage DrawDayIcons(const QColor &background, const std::string &tokens) const;
    const QImage &DayStrip() const { return dayStrip_; }
    std::string DayStripText() const { return dayStripText_; }
    // The days of the shown month that have entries, as the strip tells them ("2일 반복(주): 회의 /
    // 9일 ..."), in day order; the day grid's accessible description.
    std::string MonthDescription() const;

    messages::WindowHandle Handle() const { return window_ ? window_->handle() : messages::WindowHandle{}; }

signals:
    void readingFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class TDayGrid;
    messages::LResult WndProc(unsigned msg, messages::WParam wParam, messages::LParam lParam);
    void createControls();
    void loadPictures();
    std::string file(const std::string &name) const;
    bool exists(const std::string &name) const;
    QTreeWidgetItem *addPlanNode(QTreeWidgetItem *parent, const TPlanNode &data);
    QTreeWidgetItem *itemOf(const TPlanNode *node) const;
    void addReadEntry(TPlanNode *node);
    int colorImageIndex(int rgb);
    void startReading();
    void readNextCalendar(int index);
    void waitFor(unsigned msg, int index);
    void waitExpired();
    void stepDone();
    void chainFailed(const std::string &what);
    void removeDuplicates();
    void revalidateAlarms();
    void refreshView();
    void advanceStage();
    void paintHeader();
    void paintCell(QPainter &p, int cell, const QRect &rect, bool selected) const;
    // The picture and text of each entry of a cell, as the day strip shows them.
    std::vector<std::pair<const char *, std::string>> dayEntries(int cell) const;
    TGoogleItem *addItemFromAction(TPlanNode *node, bool isTaskList);
    void removeItem(const TGoogleItem *item);
    void createCommandControls(int right, int top);
    GoogleEditContext editContext();
    bool runEditor(const EditorRequest &request);
    void selectItemRow(const TGoogleItem *item, bool tick);
    void clearTicks();
    int currentRow() const;
    TGoogleItem *itemOfCommand() const;
    void popupIAdd(bool fromMonth, const QPoint &globalPos);
    void layoutCommands();
    QTreeWidgetItem *focusedNode() const;
    void setNodeChecks(QTreeWidgetItem *node, Qt::CheckState state);
    void removeListItems(const TPlanNode *node);
    const TPlanNode *nodeOfId(const std::string &id) const;
    void deleteNode(const TPlanNode *node);

    void CalendarAdded();
    void CalendarChanged();
    void TaskListAdded();
    void TaskListChanged();
    void ListDeleted();
    void EventAdded();
    void TaskAdded();
    void EventChanged();
    void TaskChanged();
    void EventsDeleted();

public:
    // Set by the commands before their request (the list being edited or deleted, the ids of an
    // event delete).
    const TPlanNode *EditedNode = nullptr;
    std::vector<std::string> DeleteIds;

private:
    TAppState &state_;
    TNavigateClient &client_;
    TGoogleCalendarOps &ops_;
    CalendarData &calendar_;
    GooglePlanData &data_;
    Hooks hooks_;
    int readWaitMs_;
    int paceMs_;
    std::unique_ptr<messages::MessageWindow> window_;

    // Controls.
    QTreeWidget *TreeView = nullptr;
    QTreeWidgetItem *AllNode = nullptr;
    QTreeWidgetItem *CalendarsNode = nullptr;
    TDayGrid *SgDate = nullptr;
    TImage *ImgCal = nullptr;
    TImage *ImgDay = nullptr;
    QPushButton *BtnPrevYear = nullptr, *BtnNextYear = nullptr, *BtnPrevMonth = nullptr, *BtnNextMonth = nullptr,
                *BtnToday = nullptr, *BtnNow = nullptr;
    QPushButton *BtnDel = nullptr, *BtnFind = nullptr, *BtnPlanEdit = nullptr, *BtnPlanDel = nullptr, *BtnSMS = nullptr,
                *BtnOk = nullptr;
    QToolButton *BtnCAdd = nullptr, *BtnIAdd = nullptr;
    QMenu *PopupAdd = nullptr, *PopupTree = nullptr, *PopupIAdd = nullptr;
    QComboBox *CbYear = nullptr;
    QLineEdit *EdSubject = nullptr;
    QListWidget *LbSuggest = nullptr;
    QTableWidget *HygPlan = nullptr;
    QCheckBox *CheckPlan = nullptr;
    QPlainTextEdit *MmDetail = nullptr;
    QWidget *TBCategory = nullptr, *TBItem = nullptr;
    QTimer *TmrAlarm = nullptr;
    QTimer *TmrWait = nullptr;

    // Pictures.
    QImage calBase_;
    QImage dayStrip_;
    std::string dayStripText_;
    std::vector<QImage> treeImages_; // 0 IMAGE_GCAL, 1 IMAGE_GTASKS, 2 IMAGE_GTASK, then colour squares

    // The reading.
    std::vector<QTreeWidgetItem *> TaskListNodes;
    std::vector<int> CalendarColors;
    std::vector<int> EventColors;
    QPointer<TCountThread> ReadThread;
    TItemsRequest itemsRequest_;
    unsigned waitingMsg_ = 0;
    int waitingIndex_ = -1;
    bool reading_ = false;
    bool readingDone_ = false;

    // The item grid.
    std::vector<TGoogleItem *> shownItems_;
    std::vector<TGoogleItem *> suggestItems_;
    std::vector<bool> ticks_;
    bool taskToggleBusy_ = false;
    bool treeUpdating_ = false;
    bool monthMenu_ = false;
    QTimer *TmrToggle = nullptr;

    // The month calendar.
    GoogleMonth month_;
    int hoverCell_ = -1;
    bool reclickDay_ = false;
    std::vector<std::string> googleAlarmLines_;
    double lastSummaryTime_ = 0;
};

// What the program block creates: the view's data for the run and the window, made at the first
// opening and shown again at every later one.
//
// Wiring (program block, TProgram's constructor, after main_ exists; member
// std::unique_ptr<GooglePlanView> gplan_ declared after calendarOps_ and before main_ is reset):
//   gplan_ = std::make_unique<GooglePlanView>(state_, *client_, *calendarOps_, calendar_);
//   TFrmMain *main = main_.get();
//   gplan_->SetHooks({
//       [this, main](const std::vector<std::string> &lines) {   // ShowInfoPopup
//           QWidget *popup = main->ShowInfoPopup("", false, lines);
//           // The start-up goes on when the popup of the coming week closes.
//           if (popup && state_.Monitor.Stage == TStartupStage::Start) main->Sequencer().AwaitPopup(popup);
//           return popup != nullptr;
//       },
//       [main](const std::string &text) { main->ShowBusy(text); },
//       [main](bool on, const std::string &text) { main->SetTrayActivity(on, text); },
//       [main](const std::string &text) { main->ReportError(text); },
//       [this] { return connection_ ? connection_->GoogleDisplayName : std::string(); }});
//   main->Hooks.OpenCalendarView = [this] { gplan_->Open(); return true; };
//   main->Hooks.CloseCalendarView = [this] { gplan_->Close(); };
//   calendarOps_->FindItemList = [this](const std::string &id) { return gplan_->FindItemList(id); };
// OpenCalendarView returns true: at stage 0 the sequencer then waits for the view, which posts
// WM_NEXT_STAGE to "TFrmMain"/"Mirellon" once its first reading is done (or shows the coming
// week in the popup that the stage awaits). BtnCalendar and the tray's MenuCal then open it.
// Destroy it before the operations and the client.
class GooglePlanView {
public:
    GooglePlanView(TAppState &state, TNavigateClient &client, TGoogleCalendarOps &ops, CalendarData &calendar);
    ~GooglePlanView();

    void SetHooks(TFrmGooglePlan::Hooks hooks) { hooks_ = std::move(hooks); }
    // Creates the window the first time (which starts the reading) and shows it.
    void Open();
    void Close();
    TFrmGooglePlan *Window() const { return window_.get(); }
    GooglePlanData &Data() { return data_; }
    const TPlanNode *FindItemList(const std::string &itemId) const;

private:
    TAppState &state_;
    TNavigateClient &client_;
    TGoogleCalendarOps &ops_;
    CalendarData &calendar_;
    GooglePlanData data_;
    TFrmGooglePlan::Hooks hooks_;
    std::unique_ptr<TFrmGooglePlan> window_;
};
