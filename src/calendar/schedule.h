#pragma once
// The schedule window: a month of the local schedule as a 6 x 7 day grid over the calendar
// picture, the entries of the 42 days shown as a list with ticks, the details of one entry, the
// coming week's summary and the hour-ahead reminders.
//
// The window works on the run's CalendarData (holidays, schedule entries) and on the state's
// reminder list (Monitor.AlarmList), both owned by the program block. Every change of the schedule
// is written to "schedule.dat" at once. The decisions (the month's layout, cell colours, the
// summary, the detail text) are plain functions below; the window wires them to its controls.

#include "calendar/calendardata.h"
#include "calendar/tickcolumn.h"
#include "controls/SkinForm.h"
#include "online/gcalops.h"

#include <QImage>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTextEdit;
class QTimer;
class THyperGrid;
class TImage;
struct TAppState;
struct TMonitorState;
namespace dt {
class Clock;
}

inline constexpr int GridCells = 42;
using CellTokenList = std::array<std::string, GridCells>;

// Weekday number 1 = Monday .. 7 = Sunday of a day count.
int WeekdayNumber(double Date);

// Where the days of Date's month lie in the grid (column 0 is Sunday).
struct MonthLayout {
    int FirstOffset = 0;   // F: weekday number of the 1st; the 1st sits in cell F
    int MonthEnd = 0;      // days of the month + F: cells from here on are the next month's
    int TodayCell = -1;    // today's cell when today lies in the month, else -1
    double GridStart = 0;  // the date of cell 0
};
MonthLayout LayoutMonth(double Date, double Today);

// Date plus Years years and Months months, the day kept where the target month has it, else the
// month's last day.
double AddYearsMonths(double Date, int Years, int Months);
// Date with its year or month replaced, the day clamped to the new month's length.
double WithYearMonth(double Date, int Year, int Month);

// The tokens of each of the 42 cells from GridStart on, read from the year index files in Folder
// (a missing year is built first).
CellTokenList ReadCellTokens(const CalendarData &Data, const std::string &Folder, double GridStart);

// The day list: "cell=key" for every entry token of the cells, in cell order.
std::vector<std::string> BuildDayList(const CellTokenList &Tokens);
// The cell and key of a day-list line; false for a line that is none.
bool SplitDayLine(const std::string &Line, int &Cell, std::string &Key);

// TColor numbers of a cell.
unsigned KindColour(int Kind);
// The background: white for no token or several, the holiday colour for a holiday alone, the
// kind's colour for one entry; Highlighted (selected, hovered or today) wins.
unsigned CellBackground(const CalendarData &Data, const std::string &Tokens, bool Highlighted);
// The day number's colour: days of another month grey (white when selected), today's cell when
// selected 1938679, Sunday 3232206, Saturday 11962929, others 6645093.
unsigned CellTextColour(int Cell, const MonthLayout &Layout, bool Selected);
// The resource pictures of a cell's tokens in order: holidays and unknown keys "IMAGE_KOREA".
std::vector<std::string> CellPictures(const CalendarData &Data, const std::string &Tokens);
// The picture of a kind ("IMAGE_WORK", "IMAGE_MEETING", "IMAGE_MEMORIAL", "IMAGE_MONEY",
// otherwise "IMAGE_KOREA").
const char *KindPicture(int Kind);
// A resource PNG with its magenta pixels transparent; null when the bundle lacks it.
QImage KeyedPicture(const std::string &Name);

// The names the strip above the calendar shows for a cell: holiday names and entry titles; a key
// not in the schedule ends the walk.
std::vector<std::string> CellNames(const CalendarData &Data, const std::string &Tokens);

// The text after an entry's title that tells how it repeats ("/매주 일요일마다"); empty for once
// and yearly.
std::string RepeatText(std::int32_t RepeatCode);

// A person of an entry's people list, as the address book knows them.
struct SchedulePerson {
    std::string Name;
    std::string Mobile;
    std::string Phone;
};
using PersonLookup = std::function<std::optional<SchedulePerson>(const std::string &id)>;

// The detail lines of an entry. People are read from Folder/<key>.lst when the entry has them.
std::vector<std::string> EntryDetailLines(const TScheduleItem &Item, const std::string &Folder,
                                          const PersonLookup &People);

// The coming week: the lines of the summary and the reminder lines "time=key".
struct WeekSummary {
    std::vector<std::string> Lines;
    std::vector<std::string> Alarms;
};
// From the day list of the grid that starts at GridStart: the entries dated today .. today + 6,
// headed by their day; a timed entry that starts today gets a reminder an hour ahead while that
// hour still lies ahead of Now.
WeekSummary BuildWeekSummaryLines(const CalendarData &Data, const std::vector<std::string> &DayList,
                                  double GridStart, double Now);

// The question before deleting: one entry by title, several by count.
std::string DeleteQuestion(const std::vector<std::string> &Titles);

// What the alarm SMS of an alarm item needs of its schedule entry (found by the item's key): the
// entry's next occurrence whose alarm moment lies after Now, its time flag and texts. Nothing when
// the entry is gone or does not occur again. The year indexes it reads are built in Folder. This is
// the calendar operations' AlarmEntryOf.
std::optional<TAlarmEntry> ScheduleAlarmEntry(const CalendarData &Data, const TSmsAlarmItem &Item,
                                              const std::string &Folder, double Now);

// Makes the state's reminder look-up read the schedule of Data (which must outlive the state's use
// of it).
void InstallScheduleLookup(TMonitorState &Monitor, const CalendarData &Data);

// The window. Form name "TFrmSchedule", caption "일정관리"; controls "ImgCal", "SgDate", "ImgDay",
// "HygDays", "MmWeekly", "CheckAll", "BtnAdd", "BtnEdit", "BtnDel", "BtnNow", "BtnClose",
// "BtnPrevYear", "BtnNextYear", "BtnPrevMonth", "BtnNextMonth", "BtnToday", "PnlSelect", "HgDate".
class TFrmSchedule : public TSkinForm {
    Q_OBJECT

public:
    // What the window needs from the rest of the program; each may stay empty.
    struct Parts {
        // The entry editor: edits Item (a new entry when null) for a new entry on Date, shown at
        // the screen point; true on OK (a new entry is then the last of ScheduleList). Without it
        // adding and editing are disabled.
        std::function<bool(TScheduleItem *Item, double Date, QPoint At)> EditScheduleEntry;
        // The information popup of the main window with the week's lines (no title, stays open).
        // True when it is shown; the start-up then goes on when it closes. Without it, or when it
        // is not shown, the start-up goes on at once.
        std::function<bool(const std::vector<std::string> &Lines)> ShowWeekPopup;
        // Removes the alarm SMS of an entry (its key) from the booked alarms.
        std::function<void(const std::string &Key)> RemoveScheduleAlarm;
        // Closes an open Google calendar view before the editor opens.
        std::function<void()> CloseCalendarView;
        // The address book's persons, for the people of an entry.
        PersonLookup People;
        // The date of the last lunar entry saved (0: none), for the day shown after an edit.
        std::function<double()> LastLunarConversion;
    };

    // Folder: the schedule folder; Clock: the time (not owned, must outlive the window; null: the
    // system's).
    TFrmSchedule(TAppState &State, CalendarData &Data, std::string Folder, const dt::Clock *Clock = nullptr,
                 QWidget *parent = nullptr);
    ~TFrmSchedule() override;

    // Set before the window is first shown.
    void SetParts(Parts parts);

    // Shows the month of Date moved by Years and Months.
    void ShowMonth(int Years, int Months, double Date);
    void RefreshDayList();
    void ShowEntryDetails(int Index);
    // Fills the reminders of today and shows the summary (ShowPopup); true when the summary has a line.
    bool BuildWeekSummary(bool ShowPopup);
    // After an entry was added or changed: saved, indexes and summary renewed, its day shown.
    void RefreshAfterEdit(const TScheduleItem &Item);
    // Renews the summary and the reminders when the date has changed since the last build.
    void CheckDateChange();

    // Handlers (also what tests press).
    void BtnAddClick();
    void BtnEditClick();
    void BtnDelClick();
    bool BtnNowClick();
    void BtnCloseClick();
    void CheckAllClick();
    void HygDaysClick();
    void HygDaysDblClick();
    void HygDaysFixedCellClick(int Col, int Row);
    void SgDateClick(int Cell);
    void SgDateDblClick(int Cell);
    void SgDateMouseMove(int Cell);
    void ImgCalMouseDown(QPoint At);
    void HgDateClick(int Cell);

    // What the window shows, for its owner and tests.
    double ShownDate() const { return shownDate_; }
    double GridStart() const { return layout_.GridStart; }
    const MonthLayout &Layout() const { return layout_; }
    const CellTokenList &CellTokens() const { return cellTokens_; }
    const std::vector<std::string> &DayList() const { return dayList_; }
    bool Ticked(int Row) const;
    const QImage &DayStrip() const { return strip_; }

signals:
    // The window was hidden by its close button or Esc (WM_SCHEDULE_CLOSED went to the main window).
    void scheduleClosed();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    double now() const;
    void buildControls();
    void fitDayColumns();
    void paintHeader();
    void paintCell(int Cell);
    void paintCells();
    void fillDayRow(int Index);
    void updateStrip(int Cell);
    void showPicker(bool years);
    void hidePicker();
    bool save();
    int selectedCell() const;
    void afterChange();

    TAppState &state_;
    CalendarData &data_;
    std::string folder_;
    const dt::Clock *clock_;
    Parts parts_;

    double shownDate_ = 0;
    double summaryDate_ = 0; // the day the last summary was built on
    MonthLayout layout_;
    CellTokenList cellTokens_;
    std::vector<std::string> dayList_;
    TickColumn ticks_{nullptr, nullptr};
    int shownEntry_ = -1; // the day-list index whose details are shown
    int hoverCell_ = -1;
    int pickerHover_ = -1; // hot cell of the picker
    int pickerFirst_ = 0; // first year of the year picker, 0 for the month picker
    bool pickerYears_ = false;
    bool firstShown_ = false;
    bool dirty_ = false; // the last save failed
    QImage strip_;

    TImage *ImgCal = nullptr;
    TImage *ImgDay = nullptr;
    QTableWidget *SgDate = nullptr;
    THyperGrid *HygDays = nullptr;
    QTextEdit *MmWeekly = nullptr;
    QCheckBox *CheckAll = nullptr;
    QPushButton *BtnAdd = nullptr, *BtnEdit = nullptr, *BtnDel = nullptr, *BtnNow = nullptr;
    QPushButton *BtnPrevYear = nullptr, *BtnNextYear = nullptr, *BtnPrevMonth = nullptr, *BtnNextMonth = nullptr;
    QPushButton *BtnToday = nullptr;
    QWidget *PnlSelect = nullptr;
    QTableWidget *HgDate = nullptr;
    QTimer *TmrDate = nullptr;
};

// Creates the schedule window over the state and the calendar data, as the main window's start-up
// stage 4 does: hidden, placed at (10, 5); the summary is built at its first showing.
TFrmSchedule *CreateScheduleWindow(TAppState &State, CalendarData &Data, QWidget *parent = nullptr);
