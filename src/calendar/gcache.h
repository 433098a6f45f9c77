#pragma once
// The Google calendar view's copy of the user's events and tasks: the items in memory
// (GoogleItemList) and, per calendar or task list, the last reply of its items as a cache file in
// the client's data folder, so that a list is fetched from Google only once per run. Every change
// that went through at Google is applied to the cache file as well (add, update, delete), on the
// parsed JSON, and the file is written again whole. From the items the Google year index is built:
// per day of a year the ids of the items on that day and the holiday keys, in the format of the
// local schedule's year index ("day=token|token", <year>.tmp in the data folder).
//
// GUI thread only.

#include "calendar/lunar.h"
#include "core/records.h"
#include "online/gcalops.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Kinds of items.
enum GoogleItemKind : int {
    KindTask = -2,
    KindSingleEvent = -1,
    KindDaily = 0,
    KindWeekly = 1,
    KindMonthly = 2,
    KindOtherRecurring = 3,
};

// One event or one task.
struct TGoogleItem {
    TPlanNode *Node = nullptr; // the calendar or task list that holds it; owned by the view
    int ColorIndex = 0;        // tree image of its own colour; 0 = none of its own
    int ColorId = 0;           // "colorId" (1-based into the event palette); 0 = none
    int Kind = KindSingleEvent;
    int Color = 0;             // 0xRRGGBB of ColorId
    std::string Id;            // kept whole: ids are compared exactly
    FixedString<80> Title;
    FixedString<20> StateText; // task: "진행중"/"완료"; recurring event: the rule in short
    bool IsTimed = false;      // the event's start has a time of day
    double Start = 0;          // event start; task due (0 without)
    double End = 0;            // event end; task completed (else its due)
};

// The items of the run, in reading order (the lists one after another), later additions at the
// end. Owned by whoever runs the calendar view.
struct GoogleCalendarData {
    RecordList<TGoogleItem> GoogleItemList;
};

// The first item whose Id is exactly id; null when there is none.
TGoogleItem *FindGoogleItem(const GoogleCalendarData &data, std::string_view id);

// A date or date-time text of Google: "yyyy-mm-dd" gives midnight, "yyyy-mm-ddThh:nn:ss" that
// wall-clock time; an offset, fraction or "Z" behind it is ignored. 0 for text that is no date.
double ParseGoogleTime(std::string_view text);

// The kind of a recurring event from its first recurrence line (DAILY, WEEKLY, MONTHLY, other).
int RecurrenceKind(std::string_view firstLine);

// Fills an item (Node and colour image are the caller's) from one element of an items reply.
// Tasks: title, state, due and completed; events: summary, kind and rule text, colour from the
// event palette (0xRRGGBB, index colorId - 1; outside it the item has no colour), start and end.
void FillGoogleItem(TGoogleItem &item, const nlohmann::ordered_json &element, bool isTaskList,
                    const std::vector<int> &eventColors);

// ---- cache files (all in the data folder, UTF-8 JSON as the client saved them) ----

// The fixed files of the two container lists, and the items cache of one calendar or task list.
// A list's file name is built from its id so that no id can name another file of the folder.
inline constexpr const char *CalendarListFile = "calendar.txt";
inline constexpr const char *TaskListFile = "tasklist.txt";
std::string ListCacheFile(std::string_view listId);

// Adds the item of "action.txt" to the "items" of the file (a file without "items" gets the
// array; a missing file is created holding just that item). Throws std::runtime_error when
// "action.txt" or the file is no JSON object; nothing is written then.
void CacheAddItem(const std::string &folder, const std::string &file);
// Replaces the element of "items" whose "id" is exactly id by the JSON of "action.txt".
// A missing file or element leaves everything as it is.
void CacheUpdateItem(const std::string &folder, const std::string &file, const std::string &id);
// Removes the element whose "id" is exactly id (an emptied "items" is dropped). When the file
// lists calendars or task lists, the items cache of the deleted list goes with it.
void CacheDeleteItem(const std::string &folder, const std::string &file, const std::string &id);
// Each of the three ends by deleting every "*.tmp" of the folder (the year indexes).

// ---- the Google year index ----

// Enters a recurring item into the day slots of a year: every occurrence of its recurrence lines
// (from its element in its list's cache file, EXDATE included) in the year, less the instances
// that were moved or cancelled (elements with "recurringEventId" and "originalStartTime").
void ExpandItemIntoYear(int year, const TGoogleItem &item, const std::string &folder, YearDays &days);

// The index of a year from the holidays and the items, as lines (day, tokens) in day order.
YearDays ComputeGoogleYearIndex(const GoogleCalendarData &data, const std::vector<THolidayItem> &holidays,
                                int year, const std::string &folder);
// Writes <folder>/<year>.tmp. False when it could not be written.
bool BuildGoogleYearIndex(const GoogleCalendarData &data, const std::vector<THolidayItem> &holidays, int year,
                          const std::string &folder);
