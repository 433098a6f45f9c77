/*
 * Turns the day index of a year into the 42 cells of a shown month, then derives the lines of the
 * coming seven days and today's reminders from those cells. ComputeGoogleMonth has to run first,
 * with the index on, because ComputeWeekAhead finds its items only through the month's
 * DayCellItems. The alarm lines that come out of it are later used up by TakeDueAlarms. Between
 * these steps items travel as ids and are looked up again each time, so an id that no longer
 * resolves is passed over.
 */
#include "calendar/gplanmonth.h"

#include "calendar/dayindex.h"
#include "calendar/schedule.h"
#include "platform/datetime.h"
#include "platform/text.h"

#include <charconv>
#include <filesystem>
#include <map>

namespace {

// The index of a year, built when its file is missing.
std::map<int, std::string> loadYear(int year, const GoogleCalendarData &data, const std::vector<THolidayItem> &holidays,
                                    const std::string &folder)
{
    const std::string file = YearIndexFile(folder, year);
    std::error_code ec;
    // An existing file is read as it stands; changed items show up only once the file has been
    // removed or rebuilt. A failing existence check counts as missing instead of throwing.
    if (!std::filesystem::exists(file, ec)) BuildGoogleYearIndex(data, holidays, year, folder);
    std::map<int, std::string> days;
    for (auto &[day, tokens] : ReadYearIndex(file)) days.emplace(day, tokens);
    return days;
}

// Empty lines are kept: "a\r\n\nb" adds "a", "" and "b", and an empty text still adds one empty
// line.
void addTextLines(std::vector<std::string> &lines, const std::string &text)
{
    std::size_t pos = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', pos);
        std::string part = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
        if (!part.empty() && part.back() == '\r') part.pop_back();
        lines.push_back(part);
        if (lf == std::string::npos) break;
        pos = lf + 1;
    }
}

} // namespace

// Empty tokens are dropped, so "a||b|" gives "a" and "b".
std::vector<std::string> SplitTokens(const std::string &list)
{
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t bar = list.find('|', pos);
        std::string token = list.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        if (!token.empty()) tokens.push_back(std::move(token));
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    return tokens;
}

bool IsHolidayToken(const std::vector<THolidayItem> &holidays, std::string_view token)
{
    for (const THolidayItem &h : holidays)
        if (h.Key == token) return true;
    return false;
}

GoogleMonth ComputeGoogleMonth(double date, double today, const GoogleCalendarData &data,
                               const std::vector<THolidayItem> &holidays, const std::string &folder, bool withIndex)
{
    GoogleMonth m;
    const MonthLayout layout = LayoutMonth(date, today);
    m.ShownDate = dt::datePart(date);
    m.MonthOffset = layout.FirstOffset;
    m.MonthEnd = layout.MonthEnd;
    m.TodayCell = layout.TodayCell;
    m.FirstCellDate = layout.GridStart;

    // The grid can reach into a neighbouring year, so each year's index is loaded once, at its
    // first day, and kept for the remaining cells.
    std::map<int, std::map<int, std::string>> years;
    for (int k = 0; k < 42; ++k) {
        const double day = dt::addDays(m.FirstCellDate, k);
        const dt::Civil d = dt::decode(day);
        m.DayNumbers[std::size_t(k)] = d.day;
        if (!withIndex) continue;
        auto it = years.find(d.year);
        if (it == years.end()) it = years.emplace(d.year, loadYear(d.year, data, holidays, folder)).first;
        // Counts from 1: 1 January is 1 and 1 February is 32.
        const int dayOfYear = int(dt::dayNumber(day) - dt::dayNumber(*dt::encodeDate(d.year, 1, 1))) + 1;
        const auto line = it->second.find(dayOfYear);
        if (line == it->second.end()) continue;
        m.DayCells[std::size_t(k)] = line->second;
        // Holiday tokens stay in DayCells but not in DayCellItems, whose entries follow in
        // ascending cell order.
        for (const std::string &token : SplitTokens(line->second))
            if (!IsHolidayToken(holidays, token)) m.DayCellItems.emplace_back(k, token);
    }
    return m;
}

std::string AlarmTimeText(double v)
{
    char buf[64];
    // Fifteen significant digits leave a five-digit day number ten decimals, well below a
    // millisecond, and to_chars ignores the locale.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

WeekAhead ComputeWeekAhead(const GoogleMonth &month, const GoogleCalendarData &data, double now)
{
    WeekAhead w;
    const std::int64_t today = dt::dayNumber(now);
    std::int64_t lastHeader = -1;
    for (const auto &[cell, id] : month.DayCellItems) {
        const std::int64_t day = dt::dayNumber(month.FirstCellDate) + cell;
        if (day < today || day >= today + 7) continue;
        const TGoogleItem *item = FindGoogleItem(data, id);
        if (!item) continue;
        // Relies on ascending cells to write one header per day. It comes after the lookup, so a
        // day whose ids all fail gets no header.
        if (day != lastHeader) {
            lastHeader = day;
            const double date = double(day);
            std::string header;
            if (day == today) header = "[오늘]";
            else if (day == today + 1) header = "[내일]";
            else if (day == today + 2) header = "[모레]";
            else {
                // Only days three to six ahead get here. On a Friday, the Monday three days on has
                // the smaller weekday number and so counts as next week.
                const bool nextWeek = WeekdayNumber(date) < WeekdayNumber(now);
                header = std::string(nextWeek ? "[다음주 " : "[이번주 ") + std::string(dt::longDayName(dt::dayOfWeek(date))) + "]";
            }
            w.Lines.push_back(header);
        }
        std::string text;
        if (item->IsTimed) {
            text = dt::formatDateTime("hh:nn", item->Start) + " " + item->Title.str();
            const double alarm = dt::addMinutes(item->Start, -60);
            // An item at 14:00 gets its alarm for 13:00, but none once 13:00 has come.
            if (dt::dayNumber(item->Start) == today && now < alarm) w.AlarmLines.push_back(AlarmTimeText(alarm) + "=" + item->Id);
        } else {
            text = item->Title.str();
        }
        addTextLines(w.Lines, text);
    }
    return w;
}

std::vector<std::string> TakeDueAlarms(std::vector<std::string> &alarmLines, const GoogleCalendarData &data, double now)
{
    std::vector<std::string> lines;
    // Walking backwards keeps the indexes still to visit valid after an erase; due items therefore
    // come out in reverse list order.
    for (std::size_t i = alarmLines.size(); i-- > 0;) {
        const std::string &line = alarmLines[i];
        const std::size_t eq = line.find('=');
        const auto time = dt::parseDecimal(line.substr(0, eq));
        if (eq == std::string::npos || !time) {
            alarmLines.erase(alarmLines.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (!(*time < now)) continue;
        // The id is copied before the erase, which invalidates the reference it is read from. The
        // entry goes even when its item is not found, so it comes due only once.
        const std::string id = line.substr(eq + 1);
        alarmLines.erase(alarmLines.begin() + std::ptrdiff_t(i));
        if (const TGoogleItem *item = FindGoogleItem(data, id)) {
            lines.push_back("[" + dt::formatDateTime("hh:nn", item->Start) + "]");
            addTextLines(lines, item->Title.str());
        }
    }
    return lines;
}
