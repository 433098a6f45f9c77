#pragma once
// The calendar's run-wide data: the holidays and the local schedule entries. The program block
// owns one CalendarData and hands it by reference to whatever reads or edits the schedule; a test
// builds a fresh one.
//
// Files: "schedule.dat" in the schedule folder ("schedule" in the home folder), one entry a line,
// CP949:
//   key|created|start|end|lunar|timed|people|spanDays|kind|repeatCode|title|place|memo|alarmSms
// the moments as decimal day counts ("." written, "." or "," read), the flags 1 or 0, the last
// field optional. The holidays come from the maker's "holiday.dat" (see LoadHolidayTable).

#include "calendar/lunar.h"
#include "core/records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TInstallSettings;

// Kinds of schedule entries.
enum ScheduleKind : std::int32_t {
    KindTodo = 0,      // "할일"
    KindMeeting = 1,   // "약속"
    KindMemorial = 2,  // "기념일"
    KindPayment = 3,   // "결제일": listed on the next business day
    KindHoliday = 4,   // "공휴일": its day is no business day
};

// One local schedule entry.
struct TScheduleItem {
    FixedString<7> Key;  // "sc" plus five digits
    double Created = 0;  // day count of the first save
    double Start = 0;    // start; untimed: the date at 00:00; lunar: the lunar month and day as a
                         // date of the year the entry was saved in
    double End = 0;      // end; lunar: equal to Start
    bool IsLunar = false;
    bool UseTime = false;
    bool HasPeople = false;
    bool AlarmSms = false;
    std::int32_t SpanDays = 0; // whole days from the start date to the end date (below 0: as 0)
    std::int32_t Kind = KindTodo;
    std::int32_t RepeatCode = 0; // see IsValidRepeatCode
    FixedString<80> Title;
    FixedString<80> Place;
    FixedString<255> Memo;
};

// Repeat codes: 0 once, 1 yearly, 11..17 weekly on weekday code - 10 (1 = Monday .. 7 = Sunday),
// 200 the last day of every month, 201..231 day code - 200 of every month, 301..307 the last such
// weekday of every month, 311..357 the n-th (n = (code - 300) div 10) such weekday of every month.
bool IsValidRepeatCode(std::int32_t code);

struct CalendarData {
    // One holiday per line of "holiday.dat" in file order; empty when it could not be read.
    std::vector<THolidayItem> HolidayTable;
    // The local schedule in file order.
    RecordList<TScheduleItem> ScheduleList;
    // What the last load skipped, one line each (the entry and the reason), for the log.
    std::vector<std::string> LoadNotes;
    // This year's solar date of the lunar entry the editor saved last; 0 when the last save was of
    // no lunar entry or its date does not occur this year.
    double LastLunarConversion = 0;
};

// Where the maker keeps the holiday file, below the "Maker" host.
inline constexpr const char *HolidayFilePath = "/~vantrope/program/selvarin/holiday.dat";

// The schedule folder: "schedule" in the home folder (not created here).
std::string ScheduleFolder();

// Replaces the holiday table: with the lines of HolidayFilePath under the installation's "Maker"
// host, or with the bundled copy when that host is empty. A failed download leaves the table empty. Bad lines are skipped
// with a note in LoadNotes.
void LoadHolidayTable(CalendarData &Data, const TInstallSettings &Install);

// Reads one line of "schedule.dat". False, with the reason in *problem, for a line that is no
// entry: no key, a moment or number that does not read, or a kind outside 0..4.
bool ParseScheduleLine(std::string_view Line, TScheduleItem &Item, std::string *problem = nullptr);

// Why the year index cannot place an entry (an unknown repeat code, a lunar day that no lunar
// month has), or empty when it can. Such an entry stays in the schedule, so that it
// is saved again as it was, and is simply never listed.
std::string ScheduleItemProblem(const TScheduleItem &Item);

// Replaces the schedule list with the entries of Folder/schedule.dat (a missing file gives an
// empty list). Lines that are no entry are skipped with a note in LoadNotes; entries the index
// cannot place are kept with a note.
void LoadScheduleList(CalendarData &Data, const std::string &Folder);

// A day count as the schedule files write it: up to 15 significant digits, "." as separator,
// trailing zeros dropped ("45292.5", "45726.6666666667").
std::string DayCountText(double Value);

// The line of "schedule.dat" for an entry. A "\" in a text becomes "\\", a "|" "\p" and a line
// break "\n", so that a text never splits its line; ParseScheduleLine reads them back.
std::string FormatScheduleLine(const TScheduleItem &Item);

// Writes every entry of the schedule list to Folder/schedule.dat, replacing the file atomically
// (an empty list gives an empty file); the folder is created (0700) when missing. False, with the
// reason in *error, when it could not be written; the old file is then unchanged.
bool SaveScheduleList(const CalendarData &Data, const std::string &Folder, std::string *error = nullptr);

// Everything the start-up needs before its first stage: LoadNotes emptied, then the holidays
// (LoadHolidayTable) and the schedule (LoadScheduleList of Folder).
void LoadCalendarData(CalendarData &Data, const std::string &Folder, const TInstallSettings &Install);
