#pragma once
// What the Google calendar view's month calendar and coming-week list show, without the window:
// the 42 day cells of a month from the Google year index, the items of those cells, the
// coming-week lines with today's reminders, and the reminders that fall due.

#include "calendar/gcache.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

struct GoogleMonth {
    std::array<std::string, 42> DayCells;              // the tokens of each cell, "|"-joined
    std::vector<std::pair<int, std::string>> DayCellItems; // (cell, item id) in cell order, holidays left out
    std::array<int, 42> DayNumbers{};                  // the day shown in each cell
    double ShownDate = 0;
    double FirstCellDate = 0;
    int MonthOffset = 0; // cell of the 1st: its weekday number, Monday 1 .. Sunday 7 (column 0 is Sunday)
    int MonthEnd = 0;    // first cell of the next month
    int TodayCell = -1;
};

// The tokens of a "|"-joined day value, in order, empty ones left out.
std::vector<std::string> SplitTokens(const std::string &list);

// True when the token is the key of a holiday of the table (tokens are compared whole).
bool IsHolidayToken(const std::vector<THolidayItem> &holidays, std::string_view token);

// The month of date. With withIndex (the calendar list has been read) the year indexes it needs
// are built in folder when missing and read from there.
GoogleMonth ComputeGoogleMonth(double date, double today, const GoogleCalendarData &data,
                               const std::vector<THolidayItem> &holidays, const std::string &folder, bool withIndex);

// The coming week from the shown month (that of today): the lines, and the reminders of today's
// timed items that are more than an hour ahead ("time=id", the time a decimal day count).
struct WeekAhead {
    std::vector<std::string> Lines;
    std::vector<std::string> AlarmLines;
};
WeekAhead ComputeWeekAhead(const GoogleMonth &month, const GoogleCalendarData &data, double now);

// The reminder text: each line of alarmLines whose time is before now is taken out (from the last
// line on); each taken one whose item still exists gives "[hh:nn]" and its title.
std::vector<std::string> TakeDueAlarms(std::vector<std::string> &alarmLines, const GoogleCalendarData &data, double now);

// A day count as decimal text with 15 significant digits ("46085.5833333333").
std::string AlarmTimeText(double v);
