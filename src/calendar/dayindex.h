#pragma once
// The year index files of the local schedule: for each day of a year the keys of its holiday and
// of the schedule entries that fall on it, so that the month views never expand repeat codes.
//
// <folder>/<year>.tmp holds one line "day=token|token" per day with tokens (day 1..366, the holiday
// key first, then the entry keys in schedule order), CP949 with CRLF; lines in ascending day order,
// lines added by moving payment days at the end. <folder>/<year>p.tmp lists the payment entries
// (kind 3) on their nominal days and exists only when there is one. Both are caches: every edit of
// the schedule deletes them (DeleteTmpFiles) and a reader rebuilds a missing year (BuildYearIndex).

#include "calendar/calendardata.h"
#include "calendar/lunar.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The lines of one year index in file order: (day of the year, "|"-joined tokens).
using YearIndexLines = std::vector<std::pair<int, std::string>>;

// A year's tokens before payment days are moved: the day list and the payment list.
struct RawYearIndex {
    YearDays Days;
    YearDays Payments;
};

// The day counts (from 1899-12-30) on which an entry occurs in solar year Year, ascending: its
// share of the year is decided by its start (nothing before the start's year, a solar once-entry
// only in its own year; a yearly entry takes part in every year), a lunar entry occurs on its lunar
// date of lunar years Year - 1 and Year where that falls in Year, and a solar 29 February of a
// yearly entry falls on 28 February in common years. An entry with an unknown repeat code never
// occurs. The span of each occurrence is not included.
std::vector<std::int64_t> OccurrencesInYear(const TScheduleItem &Item, int Year);

// The tokens of Year from the holidays and the schedule, payment days on their nominal days. Each
// occurrence marks its start day through its end day (SpanDays days further), also where an
// occurrence of the year before runs into Year; nothing past the year's last day.
RawYearIndex ComputeRawYearIndex(const CalendarData &Data, int Year);

// Writes <Folder>/<Year>.tmp and, when there is a payment day, <Folder>/<Year>p.tmp (a payment list
// left from before is removed otherwise). False when a file could not be written.
bool WriteRawYearIndex(const CalendarData &Data, int Year, const std::string &Folder);

// Writes the year index of Year with every payment day moved to its business day: within the year,
// and payment days of 21..31 December of Year - 1 that move past that year's end land on the first
// business day from 2 January on. The index of Year - 1 on disk is not touched. False when a file
// could not be written.
bool BuildYearIndex(const CalendarData &Data, int Year, const std::string &Folder);

// Moves Day (1-based, of Year; days past the end are days of the next year) forward until it is a
// business day: not a Saturday or Sunday, no holiday token and no token of a kind-4 entry in List.
void NextBusinessDay(const CalendarData &Data, const YearIndexLines &List, int Year, int &Day);

// The lines of a year index file; empty when the file is missing.
YearIndexLines ReadYearIndex(const std::string &File);

// The file names of a year's index and payment list in Folder.
std::string YearIndexFile(const std::string &Folder, int Year);
std::string PaymentIndexFile(const std::string &Folder, int Year);

// Deletes every "*.tmp" file of Folder; reports nothing.
void DeleteTmpFiles(const std::string &Folder);

// The first entry of the schedule whose key is exactly Key, or nullptr.
TScheduleItem *FindScheduleItem(const CalendarData &Data, std::string_view Key);

// The moment of the entry's next occurrence whose alarm moment (one day earlier, same time) lies
// after Now: timed entries at their time, others at 09:00. Builds the year indexes it reads in
// Folder. Nothing when the entry does not occur again within the years the search looks at.
std::optional<double> NextAnniversaryTime(const CalendarData &Data, const TScheduleItem &Item,
                                          const std::string &Folder, double Now);
