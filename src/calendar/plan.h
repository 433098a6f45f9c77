#pragma once
// TFrmPlan: the modal editor of one local schedule entry: kind, title, solar or lunar date, time
// range, repeat rule, place, memo, the people taking part (from the address book) and the alarm
// SMS that Google sends the user the day before the entry. It can also send an SMS about the
// entry to its people through a telecom portal.
//
// The editor works on the run's CalendarData (the schedule list, LastLunarConversion) and on the
// data store (the booked alarms SmsAlarmList, the user's own number, the SMS help flag). What it
// needs of the address book, the SMS windows, the send routine and the calendar operations comes
// in through TFrmPlan::Parts, set by the program block. The decisions (repeat codes and their
// choices, the repeat defaults of a date, the alarm moment, the texts) are plain functions below.

#include "calendar/calendardata.h"
#include "calendar/tickcolumn.h"
#include "controls/SkinForm.h"

#include <QPoint>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class THyperGrid;
class TImage;
struct TDataStore;
struct TSmsAlarmItem;
namespace dt {
class Clock;
}

// The choices of the repeat combos. Loop: 0 "한번만", 1 "매주", 2 "매달/일", 3 "매달/주", 4 "매년";
// Week: 0 "월요일" .. 6 "일요일"; MonthOrd: 0 "첫번째" .. 3 "네번째", 4 "마지막", 5 "다섯번째" (only
// for entries that come with such a rule); MonthDay: 0 "01일" .. 30 "31일", 31 "마지막날".
struct RepeatChoice {
    int Loop = 0;
    int Week = 0;
    int MonthOrd = 0;
    int MonthDay = 0;
    friend bool operator==(const RepeatChoice &, const RepeatChoice &) = default;
};
inline constexpr int LoopOnce = 0, LoopWeekly = 1, LoopMonthDay = 2, LoopMonthWeek = 3, LoopYearly = 4;
inline constexpr int OrdLast = 4, OrdFifth = 5;
inline constexpr int MonthDayLast = 31;

// The repeat code of the choices (see IsValidRepeatCode).
std::int32_t RepeatCodeOf(const RepeatChoice &Choice);
// The choices of a stored code; what the code does not decide stays as in Defaults.
RepeatChoice RepeatChoiceOf(std::int32_t Code, RepeatChoice Defaults);
// The defaults a date gives the combos (Loop stays as in Current): its week of the month (the fifth
// week "마지막"), its day and its weekday.
RepeatChoice RepeatDefaults(double Date, RepeatChoice Current = {});

// When the alarm SMS of an entry starting on Date would come: the day before, at the start slot's
// time for a timed entry, else at 09:00.
double AlarmMomentOf(double Date, bool Timed, int StartSlot);

// The SMS about an entry to its people: the time ("yyyy.mm.dd hh:nn"), the title in brackets, the
// place ("장소: ") and the memo, each on a line of its own (CR LF) when not empty; trimmed.
std::string EntrySmsText(double Time, const std::string &Title, const std::string &Place, const std::string &Memo);

// The message after saving a lunar entry: the lunar date of Year and its solar date (with the
// solar year when it lies in another year).
std::string LunarConversionText(int Year, int LunarMonth, int LunarDay, double Solar);

// The question before removing people: one by name, several by count.
std::string PeopleDeleteQuestion(const std::vector<std::string> &Names);

// A person of the address book, as the editor lists them.
struct PlanPerson {
    std::string Id;     // "me" and five digits
    std::string Name;
    std::string Mobile; // digits
    std::string Phone1;
    std::string Phone2;
    std::string Fax;
};
// Orders persons by name, ignoring the case of Latin letters (CP949 byte order otherwise).
int ComparePersonNames(const PlanPerson &A, const PlanPerson &B);
// The columns of a person in the people grid: "전화번호" is the first of phone 1, phone 2 and fax
// that is given; numbers are formatted.
struct PeopleRow {
    std::string Name;
    std::string Phone;
    std::string Mobile;
};
PeopleRow PeopleRowOf(const PlanPerson &Person);

// The people list of an entry: Folder/<key>.lst, one person id a line.
std::string PeopleListFile(const std::string &Folder, const std::string &Key);
std::vector<std::string> ReadPeopleList(const std::string &Folder, const std::string &Key);

class TFrmPlan : public TSkinForm {
    Q_OBJECT

public:
    // What the editor needs from the rest of the program; each may stay empty (what needs it is
    // then not offered, or not done).
    struct Parts {
        // Every person of the address book.
        std::function<std::vector<PlanPerson>()> Persons;
        // Whether a portal account is in use (the SMS to the people can be sent).
        std::function<bool()> SmsAccountInUse;
        // The help on switching on Google's SMS notifications.
        std::function<void(QWidget *owner)> ShowInfoSms;
        // The short text of an SMS, edited modally at the screen point (the text is empty unless OK).
        std::function<void(QWidget *owner, QPoint at, std::string &text, const std::string &caption)> EditCallMemo;
        // The portal SMS: recipients, sender, text, send time (0 at once), busy display.
        std::function<bool(const std::vector<std::string> &recipients, const std::string &sender,
                           const std::string &text, double when, bool showBusy)>
            SendPortalSms;
        // Books the alarm SMS of an alarm record (the calendar operations).
        std::function<void(TSmsAlarmItem &item)> ArmScheduleAlarm;
        // Removes the alarm record of an entry key and queues its event for deletion.
        std::function<void(const std::string &key)> RemoveScheduleAlarm;
        // The clock-dial picker; empty: PickTimeRange.
        std::function<bool(QWidget *owner, const std::string &title, int &startSlot, bool &nextDay, int &endSlot)>
            PickTime;
    };

    // Folder: the schedule folder (people lists, year indexes); Clock: the time (not owned; null:
    // the system's).
    TFrmPlan(CalendarData &Data, TDataStore &Store, std::string Folder, Parts parts, const dt::Clock *Clock = nullptr,
             QWidget *parent = nullptr);
    ~TFrmPlan() override;

    // Fills the editor for Item, or for a new entry on Date with Title when Item is null.
    void Open(TScheduleItem *Item, double Date, const std::string &Title = {});
    // The user's OK: the entry is stored in memory, its people list written, its alarm booked or
    // removed. False (the editor stays open) when the input cannot be stored.
    bool Save();

    // Handlers (also what tests press).
    void CbSortChange();
    void CbDayTypeChange();
    void CbLoopChange();
    void DateStartChange();
    void DateFinalChange();
    void CbStartTimeChange();
    void ChkTimeClick();
    void BtnTimeClick();
    void BtnCalClick();
    void BtnDayClick();
    void BtnAddClick();
    void BtnPeopleClick();
    void BtnExitClick();
    void BtnDelClick();
    void CheckAllClick();
    void HygPeopleFixedCellClick(int Col, int Row);
    void ChkAlarmClick();
    void BtnSMSClick();
    void BtnOkClick();

    // What the editor holds, for its owner and tests.
    TScheduleItem *Entry() const { return entry_; }
    const std::vector<PlanPerson> &AllPersons() const { return persons_; }
    const std::vector<const PlanPerson *> &Participants() const { return participants_; }
    bool Ticked(int Row) const;
    RepeatChoice Repeat() const;

protected:
    // Esc: the people panel closes first, then the date calculator, then the editor (without
    // storing anything).
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    double now() const;
    void buildControls();
    void setRepeat(const RepeatChoice &choice);
    void updateRepeatControls();
    void updateLunarControls();
    void updateTimeControls();
    void updateAddEnabled();
    void updatePeopleButtons();
    void refreshPeople();
    void fillFifthOrdinal(bool on);
    bool timed() const;
    bool lunar() const;
    int startSlot() const;
    int finalSlot() const;
    double startDate() const;
    double finalDate() const;
    void warn(const std::string &text);
    void inform(const std::string &text);
    std::string title() const;

    CalendarData &data_;
    TDataStore &store_;
    std::string folder_;
    Parts parts_;
    const dt::Clock *clock_;

    TScheduleItem *entry_ = nullptr;
    bool alarmAtOpening_ = false;
    std::vector<PlanPerson> persons_;                 // sorted by name
    std::vector<const PlanPerson *> participants_;    // into persons_
    TickColumn ticks_{nullptr, nullptr};
    bool updating_ = false;

    QLabel *LblTitle = nullptr, *LblStart = nullptr, *LblFinal = nullptr, *LblSMSAlarm = nullptr;
    QComboBox *CbSort = nullptr, *CbDayType = nullptr, *CbStartTime = nullptr, *CbFinalTime = nullptr;
    QComboBox *CbLoop = nullptr, *CbWeek = nullptr, *CbMonthOrd = nullptr, *CbMonthDay = nullptr;
    QLineEdit *EdTitle = nullptr, *EdLeapMon = nullptr, *EdLeapDay = nullptr, *EdPlace = nullptr, *EdOff = nullptr;
    QDateEdit *DateStart = nullptr, *DateFinal = nullptr, *DateBase = nullptr;
    QCheckBox *ChkTime = nullptr, *CheckAll = nullptr, *ChkAlarm = nullptr;
    QPushButton *BtnTime = nullptr, *BtnCal = nullptr, *BtnDay = nullptr, *BtnCalClose = nullptr;
    QPushButton *BtnAdd = nullptr, *BtnPeople = nullptr, *BtnExit = nullptr, *BtnDel = nullptr, *BtnSMS = nullptr;
    QPushButton *BtnOk = nullptr;
    QPlainTextEdit *MmPlan = nullptr;
    THyperGrid *HygPeople = nullptr;
    QWidget *PnlCal = nullptr, *PnlPeople = nullptr;
    QListWidget *ChkPeople = nullptr;
    TImage *ImgAlarm = nullptr;
};

// Opens the editor modally at the screen point At for Item, or for a new entry on Date with Title
// when Item is null. True when the user confirmed and the entry was stored (a new one is then the
// last of the schedule list).
bool EditScheduleEntry(QWidget *Owner, QPoint At, const std::string &Title, double Date, TScheduleItem *Item,
                       CalendarData &Data, TDataStore &Store, const std::string &Folder, const TFrmPlan::Parts &Parts,
                       const dt::Clock *Clock = nullptr);
