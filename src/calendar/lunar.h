#pragma once
// The Korean lunar calendar of the lunar years 1881 to 2050 and the public holidays of the
// holiday file "holiday.dat".
//
// Lunar dates are converted by walking a fixed table of month lengths from one of two day
// anchors. Holidays are plain records; the table that holds them lives in the calendar's data
// (see calendardata.h), so every routine here takes it as an argument.

#include "core/records.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int LunarFirstYear = 1881;
inline constexpr int LunarLastYear = 2050;

// 170 entries of five characters, one per lunar year from 1881: the year-length class (a digit
// indexing LunarYearLengths), the leap-month code (blank: none; "A".."L": a 29-day leap month after
// month code - "A"; "a".."l": the same with 30 days) and three upper-case hex digits whose twelve
// bits, most significant first, tell months 1..12 apart (set: 30 days, clear: 29 days).
extern const std::string_view LunarTable;

// The five characters of lunar year Year; empty outside 1881..2050.
std::string_view LunarTableEntry(int Year);

// Days of a lunar year by its class digit; index 0 is unused.
inline constexpr std::array<int, 7> LunarYearLengths = {0, 353, 354, 355, 383, 384, 385};

// Fills Months with one byte per month of the entry's year in month order, the leap month right
// after the month it repeats: 0 = 29 days, 1 = 30 days (12 or 13 bytes).
void DecodeLunarYear(std::string_view Entry, std::string &Months);

// Converts a lunar date to the solar date. True and an empty ErrorText on success; false and the
// reason in ErrorText (Korean, for the user) when the year lies outside the table, the month is
// not 1..12, the year has no such leap month or the month has no such day.
bool LunarToSolar(int LunarYear, int LunarMonth, int LunarDay, bool IsLeap, int &SolarYear, int &SolarMonth,
                  int &SolarDay, std::string &ErrorText);

// Month and day of LunarDate (a day count) taken as a lunar date of lunar year Year (not leap):
// the solar date at 00:00, or 0 when there is no such date.
double LunarToSolarThisYear(int Year, double LunarDate);

// One holiday of "holiday.dat".
struct THolidayItem {
    FixedString<7> Key;     // begins with "ho"
    bool IsLunar = false;   // Month and Day are a lunar date
    std::int32_t Span = 0;  // below 2: the day itself; else that many days from the day before
    std::int32_t Month = 0; // 1..12
    std::int32_t Day = 0;
    std::int32_t Year = 0;  // below 1: every year; else only that solar year
    FixedString<20> Name;
};

// Reads one line "key=lunar|span|month/day|name|year" (year optional). False, with the reason in
// *problem, for a line that cannot give a holiday: no value, a span, month, day or year that is
// not a number, a month outside 1..12, or a day that the month never has (lunar: 1..30; solar:
// the month's length in a leap year; a dated solar holiday: a real date of its year).
bool ParseHolidayLine(std::string_view Line, THolidayItem &Item, std::string *problem = nullptr);

// The holidays of the lines in file order. Lines that give none are skipped; each skipped line
// adds a note (the line and the reason) to *notes. Empty lines are ignored silently.
std::vector<THolidayItem> ReadHolidayLines(const std::vector<std::string> &Lines,
                                           std::vector<std::string> *notes = nullptr);

// Days[d - 1] is day d of a year.
using YearDays = std::array<std::string, 366>;

// Puts the key of every holiday of Year into the slot of each of its days; a later holiday of the
// table takes a day from an earlier one. Days of a span that lie outside Year are not marked; a
// lunar holiday whose date of lunar year Year falls in the next solar year is not part of Year,
// nor is a solar 29 February in a common year.
void HolidaysOfYear(const std::vector<THolidayItem> &HolidayTable, int Year, YearDays &Days);

// The first holiday whose key is exactly Key. False (and Item empty) when there is none.
bool FindHoliday(const std::vector<THolidayItem> &HolidayTable, std::string_view Key, THolidayItem &Item);

// Appends Token to the "|"-joined List unless List already holds it as one of its tokens; an empty
// Token is never added.
void AddToken(std::string &List, std::string_view Token);

// Reads a decimal integer with blanks around it and an optional sign; false for anything else.
bool ParseWholeNumber(std::string_view s, std::int32_t &value);

// True when the "|"-joined List holds Token as one of its tokens.
bool HasToken(std::string_view List, std::string_view Token);
