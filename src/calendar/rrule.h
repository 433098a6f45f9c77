#pragma once
// Recurrence rules of Google Calendar events, in the iCalendar form "RRULE:FREQ=...;..."
// (RFC 5545): the dates on which a repeating event occurs within one year, and the rule as
// Korean text.
//
// The dates follow the standard, so that the month views show an event on the days Google
// shows it. The parts read are FREQ (DAILY, WEEKLY, MONTHLY, YEARLY), INTERVAL, COUNT, UNTIL,
// BYDAY, BYMONTHDAY, BYMONTH, BYSETPOS, BYWEEKNO, BYYEARDAY and WKST. An event's recurrence
// may come as several lines: RRULE lines add dates, EXDATE lines take occurrences away again,
// every other line is left out.
//
// Times are the event's wall-clock times (day counts from 1899-12-30, as everywhere in the
// program). Values given in UTC ("...Z") or under another TZID are brought into the event's
// time zone first: an IANA name such as "Asia/Seoul"; empty means this machine's zone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Weekday codes of the rules, index 0 = Monday (shared with the recurrence editor).
inline constexpr std::array<std::string_view, 7> RRuleDayCodes = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

enum class RRuleFreq { None, Daily, Weekly, Monthly, Yearly };

// One BYDAY item: a weekday (index into RRuleDayCodes), with an ordinal (2MO, -1FR) or 0.
struct RRuleDay {
    int ordinal = 0;
    int weekday = 0;
    bool operator==(const RRuleDay &) const = default;
};

// One RRULE line, read.
struct RRule {
    RRuleFreq freq = RRuleFreq::None;
    int interval = 1;                // never below 1
    std::optional<std::int64_t> count;
    std::optional<std::int64_t> untilMsec; // last allowed moment, milliseconds on the day-count axis
    std::vector<RRuleDay> byDay;
    std::vector<int> byMonthDay;
    std::vector<int> byMonth;
    std::vector<int> bySetPos;
    std::vector<int> byWeekNo;
    std::vector<int> byYearDay;
    int weekStart = 0;               // WKST, index into RRuleDayCodes
    // A part that names nothing the calendar has (BYDAY=XX, BYMONTH=13, an unreadable UNTIL):
    // the rule gives no dates rather than dates nobody asked for.
    bool unreadable = false;
};

// The NAME=VALUE parts of a rule line in their order (names in upper case), after the first ":".
std::vector<std::pair<std::string, std::string>> rruleParts(std::string_view line);

// Reads one rule line; everything up to the first ":" is dropped ("RRULE:FREQ=..." or "FREQ=...").
RRule parseRRule(std::string_view line, std::string_view timeZone = {});

// The date (midnight) of a rule date value, from its first eight characters yyyymmdd;
// nullopt when they are no date.
std::optional<double> ParseRRuleDate(std::string_view value);

// Follows one rule through candidate dates handed to it in time order and keeps those that
// are occurrences in the wanted year.
class RecurrenceWalk {
public:
    RecurrenceWalk(const RRule &rule, int year, double start);

    // Takes the next candidate (a moment); false once the series has ended with it or before.
    // Candidates before the series start are no occurrences: neither counted nor listed.
    bool EmitOccurrence(double candidate);
    // True when no candidate from `day` (a whole day count) on can be listed any more.
    bool RecurrenceDone(std::int64_t day) const;

    const std::vector<double> &dates() const { return dates_; }
    // EmitOccurrence for a candidate on the millisecond axis of dt::toMilliseconds.
    bool emitMsec(std::int64_t msec);

private:
    const RRule &rule_;
    std::int64_t startMsec_;
    std::int64_t firstDayOfYear_;
    std::int64_t lastDayOfYear_;
    std::int64_t used_ = 0;
    bool ended_ = false;
    std::vector<double> dates_;
};

// The occurrences of the recurrence in `year`, in time order, each at the start's time of day.
// `recurrence` holds one or more lines (RRULE, EXDATE; CR/LF separated); `start` is the first
// date of the series in the event's zone.
std::vector<double> recurrenceDates(std::string_view recurrence, int year, double start,
                                    std::string_view timeZone = {});
std::vector<double> recurrenceDates(const std::vector<std::string> &lines, int year, double start,
                                    std::string_view timeZone = {});

// As recurrenceDates, into `dates` (cleared first) as decimal text, one date-time per line.
void ExpandRecurrence(std::string_view recurrence, int year, std::vector<std::string> &dates, double start,
                      std::string_view timeZone = {});

// ---- Korean text ----

// "매일", "매주", "매월", "매년" for the FREQ value; empty for any other.
std::string FreqName(std::string_view freq);
// "월" .. "일" for "MO" .. "SU"; empty for any other code.
std::string DayName(std::string_view code);
// -1 "마지막", -2 "마지막에서 두번째", 1 "첫번째" .. 4 "네번째", others "5번째".
std::string OrdinalText(int n);

// Short text for lists ("매주월,수"); empty when the text holds no "RRULE".
std::string RecurrenceSummary(std::string_view rule);
// Full text ("매주, 월요일, 수요일, 2주마다, 10회만"); empty when the text holds no "RRULE".
std::string DescribeRecurrence(std::string_view rule);
