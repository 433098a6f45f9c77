#pragma once
// Date-times as day counts from 1899-12-30 00:00 (a double: whole days plus the time of day as a
// fraction), the form kept in files and records. Computations go through whole milliseconds,
// days and minutes so that they do not drift.
//
// Negative values keep the time of day as the absolute fraction: -1.25 is 1899-12-29 06:00
// (one day back, then a quarter day forward), and both 0.25 and -0.25 are 1899-12-30 06:00.
// Reading a value rounds it half-to-even to the nearest millisecond first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QDate;
class QDateTime;

namespace dt {

inline constexpr std::int64_t MSecsPerDay = 86400000;
inline constexpr int MinsPerDay = 1440;

// One moment in the civil calendar (proleptic Gregorian), years 1 to 9999.
struct Civil {
    int year = 1899;
    int month = 12;  // 1..12
    int day = 30;    // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    int msec = 0;    // 0..999
    bool operator==(const Civil &) const = default;
};

// ---- numbers ----

// Rounds half to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2), as the old program's Round did.
double roundHalfEven(double v);
// roundHalfEven as an integer; values beyond the 64-bit range are clamped, NaN gives 0.
std::int64_t roundToInt(double v);

// Decimal text with "." as separator whatever the locale, the shortest form that reads back to
// the same value ("45292.75", "0", "-1.25"). Not-a-number and infinities give "0".
std::string toDecimalText(double v);
// Reads decimal text with "." or "," as separator; blanks around the number, a sign and an
// exponent are allowed. Anything else (empty, two separators, letters, out of range) gives nullopt.
std::optional<double> parseDecimal(std::string_view s);

// ---- calendar ----

bool isLeapYear(int year);
int daysInMonth(int year, int month);  // 0 for a month outside 1..12
bool isValidDate(int year, int month, int day);
bool isValidTime(int hour, int minute, int second, int msec);

// The day count of a date (1900-01-01 -> 2); nullopt for an invalid date.
std::optional<double> encodeDate(int year, int month, int day);
// The fraction of a day (18:00 -> 0.75); nullopt for an invalid time.
std::optional<double> encodeTime(int hour, int minute, int second = 0, int msec = 0);
// Date and time together; before 1899-12-30 the time is subtracted (see above).
std::optional<double> encode(const Civil &c);

// Decodes a value. Values outside 0001-01-01 .. 9999-12-31 23:59:59.999 are clamped to that
// range and not-a-number reads as 0, so damaged data never stops a reader.
Civil decode(double v);

// The same moment on one signed millisecond axis from 1899-12-30 00:00, and back.
std::int64_t toMilliseconds(double v);
double fromMilliseconds(std::int64_t ms);

// The calendar day of a value as a whole day count (-1.25 -> -1, 45292.75 -> 45292).
std::int64_t dayNumber(double v);
// Minutes and milliseconds since the start of the value's day.
int minuteOfDay(double v);
int msecOfDay(double v);

// The date alone (midnight of the value's day) and the time of day alone (a fraction in [0, 1)).
double datePart(double v);
double timePart(double v);
// The date of `date` with the time of day of `time`.
double composeDateTime(double date, double time);
// Midnight of a whole day count plus the given minutes (may exceed one day or be negative).
double fromDayAndMinute(std::int64_t day, std::int64_t minute);

// Whole days and minutes between two moments, ignoring order, fractions dropped.
std::int64_t daysBetween(double a, double b);
std::int64_t minutesBetween(double a, double b);
double addDays(double v, std::int64_t days);
double addMinutes(double v, std::int64_t minutes);
double addMilliseconds(double v, std::int64_t ms);

// 1 = Sunday .. 7 = Saturday.
int dayOfWeek(double v);

// ---- Korean names, fixed, never from the locale ----

// "일", "월", .. "토" for dayOfWeek 1..7; empty outside.
std::string_view shortDayName(int dayOfWeek);
// "일요일" .. "토요일" for dayOfWeek 1..7; empty outside.
std::string_view longDayName(int dayOfWeek);
// "오전" for hours 0..11, "오후" for 12..23.
std::string_view amPmName(int hour);

// Formats a value with the old program's date-time pattern letters:
//   y yy -> year in two digits; yyy yyyy -> four digits;
//   m mm -> month (1 / 01), mmm mmmm -> "1월"; m or mm right after an hour means minutes;
//   d dd -> day; ddd -> "월"; dddd -> "월요일";
//   h hh, n nn, s ss -> hour, minute, second; z -> milliseconds, zzz -> three digits;
//   ampm -> "오전"/"오후"; am/pm and a/p -> those letters in the case written;
//   any of those three anywhere in the pattern makes hours run 1..12;
//   "/" -> "-", ":" -> ":"; text in '...' or "..." is copied without its quotes.
// Every other character is copied as it is.
std::string formatDateTime(std::string_view pattern, double v);

// ---- Qt edge (local time, no time zone arithmetic) ----

QDateTime toQDateTime(double v);
QDate toQDate(double v);
// nullopt for an invalid or out-of-range QDateTime/QDate.
std::optional<double> fromQDateTime(const QDateTime &t);
std::optional<double> fromQDate(const QDate &d);

// ---- now and today ----

// A source of the current local time. Code that needs the time takes a Clock or uses dt::now(),
// so tests can set the time instead of waiting for it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// The machine's local time.
class SystemClock : public Clock {
public:
    double now() const override;
};

// A clock that shows what it is told; for tests and replays.
class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 0) : now_(start) {}
    double now() const override { return now_; }
    void set(double v) { now_ = v; }
    void advanceMinutes(std::int64_t minutes) { now_ = addMinutes(now_, minutes); }
    void advanceMilliseconds(std::int64_t ms) { now_ = addMilliseconds(now_, ms); }

private:
    double now_;
};

// Another clock moved by a fixed number of seconds (negative: back); the other clock must
// outlive it.
class OffsetClock : public Clock {
public:
    OffsetClock(const Clock &base, std::int64_t seconds) : base_(base), seconds_(seconds) {}
    double now() const override;

private:
    const Clock &base_;
    std::int64_t seconds_;
};

// The clock used by now() and today(); the system clock unless one is installed.
const Clock &clock();
// Installs a clock (not owned; it must outlive its use); nullptr returns to the system clock.
void setClock(const Clock *c);

double now();
double today();

} // namespace dt
