/*
 * Turns iCalendar recurrence text into the dates an event falls on in one year, and into Korean
 * descriptions of the rule. For expansion, recurrenceDates sorts the lines into rules and
 * exclusions, parseRRule fills an RRule, and expandRule steps through its days, weeks, months or
 * years. In each period periodDays picks the matching days, and a RecurrenceWalk, fed in ascending
 * order, applies the start, UNTIL, COUNT and the year's bounds. Exclusions are taken out at the
 * end, once the lines have been read. Days are whole counts from 1899-12-30 and moments are
 * milliseconds of the event's wall clock, so zones matter only while values are parsed. The Korean
 * texts read the rule's parts directly and don't go through RRule.
 */
#include "calendar/rrule.h"

#include "platform/datetime.h"
#include "platform/text.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

namespace {

// Steps larger than this (days, weeks, months or years) reach past the calendar's range anyway;
// the cap keeps the day arithmetic far from overflowing.
constexpr int MaxInterval = 1000000;

// Changes ASCII letters only, so the result doesn't depend on the locale and the bytes of UTF-8
// text pass through untouched.
std::string upper(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return out;
}

// Returns a view into the caller's text, as split does, so that text must outlive the result. Line
// ends are not trimmed here; callers strip them themselves.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Gives at least one item: empty input yields one empty view, and "a,,b" yields three items with
// an empty one in the middle. Callers must therefore cope with empty items.
std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> out;
    for (;;) {
        const auto at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos)
            return out;
        s.remove_prefix(at + 1);
    }
}

// An optionally signed decimal integer and nothing else.
std::optional<std::int64_t> parseInteger(std::string_view s)
{
    s = trim(s);
    // std::from_chars takes a minus sign but not a plus, and ordinals such as "+2MO" may carry
    // one.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Overflow shows up in ec and trailing text in end, so "12x" and a number too big for 64 bits
    // both give no value instead of a partial one.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Rounds toward minus infinity, where plain division rounds toward zero: floorDiv(-1, 7) is -((1 +
// 6) / 7) = -1. The divisor must be positive.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Clamps while the value is still 64 bits wide, so the narrowing to int can't wrap.
int clampInt(std::int64_t v, int lo, int hi)
{
    return int(std::clamp<std::int64_t>(v, lo, hi));
}

// Index of the code in RRuleDayCodes, the same numbering as DayFacts::weekday, or -1 for an
// unknown code. The comparison is case sensitive, so callers pass upper case.
int dayCodeIndex(std::string_view code)
{
    for (std::size_t i = 0; i < RRuleDayCodes.size(); ++i) {
        if (RRuleDayCodes[i] == code)
            return int(i);
    }
    return -1;
}

// A BYDAY item: signed ordinal (no number: 0) and a two-letter code.
struct DayItem {
    int ordinal = 0;
    std::string code;
};

// Takes the last two characters as the code and what stands before them as the ordinal: "-1SU"
// gives -1 and "SU". A prefix that isn't a number gives 0, the same as no ordinal. An item shorter
// than two characters becomes the code whole, and dayCodeIndex then decides about it.
DayItem splitDayItem(std::string_view item)
{
    item = trim(item);
    DayItem d;
    if (item.size() < 2) {
        d.code = upper(item);
        return d;
    }
    d.code = upper(item.substr(item.size() - 2));
    const std::string_view prefix = item.substr(0, item.size() - 2);
    if (!prefix.empty())
        d.ordinal = clampInt(parseInteger(prefix).value_or(0), -1000, 1000);
    return d;
}

// The rule's NAME=VALUE parts in their order, after everything up to the first ":".
std::vector<std::pair<std::string, std::string_view>> ruleParts(std::string_view line)
{
    const auto colon = line.find(':');
    if (colon != std::string_view::npos)
        line.remove_prefix(colon + 1);
    // Names are copies because they are put in upper case, but values are views into `line`, so
    // the text must stay alive while the parts are used.
    std::vector<std::pair<std::string, std::string_view>> parts;
    for (std::string_view part : split(trim(line), ';')) {
        if (trim(part).empty())
            continue;
        // Without "=", find gives npos: substr then takes the whole part as the name, and the
        // value is empty.
        const auto eq = part.find('=');
        const std::string_view name = part.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
        parts.emplace_back(upper(trim(name)), trim(value));
    }
    return parts;
}

// An empty or unknown zone id falls back to the system's zone, so parsing goes on with local time.
QTimeZone zoneOf(std::string_view id)
{
    if (!id.empty()) {
        QTimeZone z(QByteArray(id.data(), qsizetype(id.size())));
        if (z.isValid())
            return z;
    }
    return QTimeZone::systemTimeZone();
}

// An iCalendar DATE or DATE-TIME value as a moment of the event's wall clock.
struct Moment {
    std::int64_t msec = 0;
    bool dateOnly = false;
};

// Accepts three shapes by length: 8 characters for a date, 15 for a date with time, 16 when a Z
// follows. A Z wins over `valueZone`, which wins over `eventZone`. For example 20240101T000000Z
// for an event in Asia/Seoul becomes 2024-01-01 09:00.
std::optional<Moment> parseMoment(std::string_view value, std::string_view valueZone, std::string_view eventZone)
{
    value = trim(value);
    // Reads n digits at a fixed position. The length check comes first, so positions past the end
    // give no value instead of being read.
    auto digits = [&](std::size_t from, std::size_t n) -> std::optional<int> {
        if (value.size() < from + n)
            return std::nullopt;
        int v = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            if (value[i] < '0' || value[i] > '9')
                return std::nullopt;
            v = v * 10 + (value[i] - '0');
        }
        return v;
    };
    const auto y = digits(0, 4), m = digits(4, 2), d = digits(6, 2);
    if (!y || !m || !d || !dt::isValidDate(*y, *m, *d))
        return std::nullopt;
    if (value.size() == 8) {
        const double day = *dt::encodeDate(*y, *m, *d);
        return Moment{dt::toMilliseconds(day), true};
    }
    const bool utc = value.size() == 16 && (value[15] == 'Z' || value[15] == 'z');
    if (value.size() != 15 && !utc)
        return std::nullopt;
    // The length is known to be 15 or 16 by now, so value[8] exists. Seconds above 59, such as a
    // leap second's 60, are taken as 59 because QTime has no such second.
    const auto h = digits(9, 2), mi = digits(11, 2), s = digits(13, 2);
    if ((value[8] != 'T' && value[8] != 't') || !h || !mi || !s || !dt::isValidTime(*h, *mi, std::min(*s, 59), 0))
        return std::nullopt;
    QDateTime t(QDate(*y, *m, *d), QTime(*h, *mi, std::min(*s, 59)),
                utc ? QTimeZone::utc() : zoneOf(valueZone.empty() ? eventZone : valueZone));
    // A value with neither Z nor a zone of its own is already in the event's wall clock and needs
    // no conversion.
    if (utc || !valueZone.empty())
        t = t.toTimeZone(zoneOf(eventZone));
    // Encodes the local fields without any offset, so that results compare directly with the start
    // and the candidates, which are wall clock times too.
    const QDate ld = t.date();
    const QTime lt = t.time();
    const auto v = dt::encode(dt::Civil{ld.year(), ld.month(), ld.day(), lt.hour(), lt.minute(), lt.second(), 0});
    if (!v)
        return std::nullopt;
    return Moment{dt::toMilliseconds(*v), false};
}

// ---- days ----

// Calendar facts of one day, for the rule filters.
struct DayFacts {
    std::int64_t day = 0;
    int year = 0, month = 0, mday = 0;
    int weekday = 0; // 0 = Monday
    int yday = 0;    // 1..366
    int yearLength = 0, monthLength = 0;
};

// Civil dates of whole day counts (1899-12-30 = 0) in plain integer arithmetic: the walks
// look at every day of the periods they pass, so this stays off the millisecond road.
constexpr std::int64_t UnixDay = 25569; // 1970-01-01

// Counts in years that begin in March, so the leap day comes last and needs no special case;
// January and February belong to the year before. 400-year eras of 146097 days carry the leap
// rule. For 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 -
// 719468 + 25569 gives 25569.
std::int64_t dayOf(int year, int month, int day)
{
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + UnixDay;
}

struct Ymd {
    int year, month, day;
};

// The inverse of dayOf, through the same March-based years and eras. Day 25569 gives z = 719468,
// era 4, doe 135080, yoe 369, doy 306, mp 10, which is 1 January, and the year goes up by one to
// 1970.
Ymd ymdOf(std::int64_t day)
{
    const std::int64_t z = day - UnixDay + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(yoe + era * 400 + (m <= 2 ? 1 : 0)), m, d};
}

// The second "+ 7) % 7" is for days before the epoch, where % gives a negative remainder: day -6
// gives -1, then 6, a Sunday.
int weekdayOf(std::int64_t day)
{
    // 1899-12-30 was a Saturday (5 when Monday is 0).
    return int(((day + 5) % 7 + 7) % 7);
}

DayFacts factsOf(std::int64_t day)
{
    const Ymd c = ymdOf(day);
    DayFacts f;
    f.day = day;
    f.year = c.year;
    f.month = c.month;
    f.mday = c.day;
    f.weekday = weekdayOf(day);
    f.yearLength = dt::isLeapYear(c.year) ? 366 : 365;
    f.monthLength = dt::daysInMonth(c.year, c.month);
    // Day 1 is 1 January, hence the + 1; matches and listed count from 1 as well.
    f.yday = int(day - dayOf(c.year, 1, 1)) + 1;
    return f;
}

// Goes back to the nearest `weekStart` on or before the day. For a Wednesday (2) and weeks from
// Sunday (6), (2 - 6 + 7) % 7 = 3 days back. Adding 7 keeps the remainder from going negative.
std::int64_t weekStartOf(std::int64_t day, int weekStart)
{
    return day - (weekdayOf(day) - weekStart + 7) % 7;
}

// Week number of a day when weeks begin on `weekStart`: week 1 is the first week with at least
// four days in its year (the week holding 4 January), so early January may belong to the last
// week of the year before and late December to week 1 of the next. Gives the number and the
// number of weeks of the week's own year.
std::pair<int, int> weekNumberOf(std::int64_t day, int weekStart)
{
    const std::int64_t ws = weekStartOf(day, weekStart);
    // The fourth day of the week lies in the year that holds at least four of its days, so it
    // names the week's year. Monday 2024-12-30 with weeks from Monday: the fourth day is
    // 2025-01-02, so this is week 1 of 2025, a year of 52 weeks.
    const int weekYear = ymdOf(ws + 3).year;
    const std::int64_t first = weekStartOf(dayOf(weekYear, 1, 4), weekStart);
    // For the last supported year the length is set to 52 weeks instead of being worked out from
    // year 10000.
    const std::int64_t next = weekYear < 9999 ? weekStartOf(dayOf(weekYear + 1, 1, 4), weekStart) : first + 52 * 7;
    return {int((ws - first) / 7) + 1, int((next - first) / 7)};
}

// Negative entries count from the end, with -1 the last: in a month of 31 days, -1 + 31 + 1 = 31.
// `length` must be that of the period `v` is counted in.
bool listed(const std::vector<int> &values, int v, int length)
{
    for (int x : values) {
        if (x == v || (x < 0 && x + length + 1 == v))
            return true;
    }
    return false;
}

// A day must pass each filter that is present, while within one filter a single matching entry is
// enough. Empty filters let the day through.
bool matches(const RRule &r, const DayFacts &f)
{
    if (!r.byMonth.empty() && std::find(r.byMonth.begin(), r.byMonth.end(), f.month) == r.byMonth.end())
        return false;
    if (!r.byWeekNo.empty()) {
        const auto [week, weeks] = weekNumberOf(f.day, r.weekStart);
        if (!listed(r.byWeekNo, week, weeks))
            return false;
    }
    if (!r.byYearDay.empty() && !listed(r.byYearDay, f.yday, f.yearLength))
        return false;
    if (!r.byMonthDay.empty() && !listed(r.byMonthDay, f.mday, f.monthLength))
        return false;
    if (!r.byDay.empty()) {
        // Ordinals count within the month for monthly rules and for yearly rules limited to
        // months, within the whole year for other yearly rules; daily and weekly rules have no
        // ordinals.
        const bool inMonth = r.freq == RRuleFreq::Monthly || (r.freq == RRuleFreq::Yearly && !r.byMonth.empty());
        const bool ordinals = r.freq == RRuleFreq::Monthly || r.freq == RRuleFreq::Yearly;
        const int pos = inMonth ? f.mday : f.yday;
        const int length = inMonth ? f.monthLength : f.yearLength;
        // Both ordinals come from the day's position alone. The 25th of a 31-day month gives 24 /
        // 7 + 1 = 4 from the start and -(6 / 7 + 1) = -1 from the end, so "4MO" and "-1MO" both
        // match it if it is a Monday.
        const int fromStart = (pos - 1) / 7 + 1;
        const int fromEnd = -((length - pos) / 7 + 1);
        bool any = false;
        for (const RRuleDay &d : r.byDay) {
            if (d.weekday != f.weekday)
                continue;
            if (d.ordinal == 0 || !ordinals || d.ordinal == fromStart || d.ordinal == fromEnd) {
                any = true;
                break;
            }
        }
        if (!any)
            return false;
    }
    return true;
}

// The rule's days within one period [first, last], in time order, BYSETPOS applied, into `days`.
void periodDays(const RRule &r, std::int64_t first, std::int64_t last, std::vector<std::int64_t> &days)
{
    days.clear();
    // Without filters each day of the period counts and the calendar facts needn't be worked out.
    // After withDefaults that is left to daily rules, whose period is a single day.
    const bool filtered = !r.byMonth.empty() || !r.byWeekNo.empty() || !r.byYearDay.empty() ||
                          !r.byMonthDay.empty() || !r.byDay.empty();
    for (std::int64_t d = first; d <= last; ++d) {
        if (!filtered || matches(r, factsOf(d)))
            days.push_back(d);
    }
    if (r.bySetPos.empty() || days.empty())
        return;
    std::vector<std::int64_t> picked;
    const int n = int(days.size());
    for (int p : r.bySetPos) {
        // Turns a position into an index: 1 is the first day, and -1 with five days gives 4, the
        // last. Positions past either end pick nothing.
        const int i = p > 0 ? p - 1 : n + p;
        if (i >= 0 && i < n)
            picked.push_back(days[std::size_t(i)]);
    }
    // Positions may come in any order, and 1 and -1 can name the same day. The walk needs
    // ascending candidates, and a duplicate would use up COUNT twice.
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    days.swap(picked);
}

// The rule with the standard's defaults from the start where it names no day at all.
RRule withDefaults(RRule r, std::int64_t startDay)
{
    // BYMONTH alone names no day, so it doesn't stop the defaults: a yearly rule with BYMONTH=3,9
    // starting on 15 January falls on 15 March and 15 September. A day the month lacks simply
    // matches nothing, so a monthly rule from the 31st skips the shorter months.
    if (!r.byWeekNo.empty() || !r.byYearDay.empty() || !r.byMonthDay.empty() || !r.byDay.empty())
        return r;
    const DayFacts f = factsOf(startDay);
    switch (r.freq) {
    case RRuleFreq::Yearly:
        if (r.byMonth.empty())
            r.byMonth = {f.month};
        r.byMonthDay = {f.mday};
        break;
    case RRuleFreq::Monthly:
        r.byMonthDay = {f.mday};
        break;
    case RRuleFreq::Weekly:
        r.byDay = {RRuleDay{0, f.weekday}};
        break;
    default:
        break;
    }
    return r;
}

// One rule's occurrences in the year.
std::vector<double> expandRule(const RRule &parsed, int year, double start)
{
    // A rule that couldn't be read in full gives no dates at all, instead of the wider set left
    // when a filter is missing.
    if (parsed.freq == RRuleFreq::None || parsed.unreadable || (parsed.count && *parsed.count <= 0))
        return {};
    if (year < 1 || year > 9999)
        return {};
    const std::int64_t startDay = dt::dayNumber(start);
    const DayFacts s = factsOf(startDay);
    if (year < s.year)
        return {};
    const RRule r = withDefaults(parsed, startDay);
    RecurrenceWalk walk(r, year, start);
    const std::int64_t jan1 = dayOf(year, 1, 1);
    const std::int64_t dec31 = dayOf(year, 12, 31);
    const std::int64_t step = r.interval;
    // Every occurrence keeps the start's time of day; the periods deal in whole days.
    const std::int64_t timeOfDay = dt::msecOfDay(start);
    std::vector<std::int64_t> days;

    // Without COUNT nothing before the year matters: begin with the period that reaches it.
    const bool fromYear = !r.count;
    // Period 0 is the one that holds the start, and later periods lie multiples of `step` from it.
    // Weeks are therefore counted from the start of the start's week, not from the start itself,
    // so INTERVAL=2 skips whole calendar weeks.
    const std::int64_t weekZero = weekStartOf(startDay, r.weekStart);
    // Months since year 0 as one number, so steps cross year ends by plain addition; m / 12 and m
    // % 12 + 1 give the year and month back.
    const std::int64_t monthZero = std::int64_t(s.year) * 12 + s.month - 1;
    std::int64_t k = 0;
    if (fromYear) {
        // Rounding down picks the last period that begins on or before 1 January, so a week
        // reaching over from December isn't missed. Daily from 2024-01-01 with a step of 10 for
        // 2025: 366 / 10 = 36, day 360 after the start, just short of 1 January. With COUNT, k
        // stays 0, since earlier occurrences use up the count.
        switch (r.freq) {
        case RRuleFreq::Daily: k = floorDiv(jan1 - startDay, step); break;
        case RRuleFreq::Weekly: k = floorDiv(jan1 - weekZero, 7 * step); break;
        case RRuleFreq::Monthly: k = floorDiv(std::int64_t(year) * 12 - monthZero, step); break;
        case RRuleFreq::Yearly: k = floorDiv(year - s.year, step); break;
        case RRuleFreq::None: break;
        }
        // In the start's own year the quotient can be negative, and periods before the start must
        // not be visited.
        k = std::max<std::int64_t>(k, 0);
    }
    for (;; ++k) {
        std::int64_t first = 0, last = 0;
        switch (r.freq) {
        case RRuleFreq::Daily:
            first = last = startDay + k * step;
            break;
        case RRuleFreq::Weekly:
            first = weekZero + k * 7 * step;
            last = first + 6;
            break;
        case RRuleFreq::Monthly: {
            const std::int64_t m = monthZero + k * step;
            // Leaving before the date is built keeps the year handed to dt::daysInMonth within the
            // requested one.
            if (m / 12 > year)
                return walk.dates();
            const int y = int(m / 12), mo = int(m % 12) + 1;
            first = dayOf(y, mo, 1);
            last = first + dt::daysInMonth(y, mo) - 1;
            break;
        }
        case RRuleFreq::Yearly: {
            const std::int64_t y = s.year + k * step;
            if (y > year)
                return walk.dates();
            first = dayOf(int(y), 1, 1);
            last = dayOf(int(y), 12, 31);
            break;
        }
        case RRuleFreq::None:
            return {};
        }
        // This check ends the loop even when the filters match no day, as then emitMsec is never
        // called to say stop.
        if (first > dec31 || walk.RecurrenceDone(first))
            break;
        periodDays(r, first, last, days);
        // The first period can hold days before the start; emitMsec passes over those without
        // counting them.
        for (std::int64_t day : days) {
            if (!walk.emitMsec(day * dt::MSecsPerDay + timeOfDay))
                return walk.dates();
        }
    }
    return walk.dates();
}

// What EXDATE lines remove: a value with a time takes out just that moment, a plain date takes out
// whatever falls on that day.
struct Exclusions {
    std::set<std::int64_t> moments; // milliseconds
    std::set<std::int64_t> days;
};

// Takes the zone from a TZID parameter between the name and the colon, and puts each value into
// the event's wall clock. Values that can't be read are skipped one by one, so the others on the
// line still count.
void readExdate(std::string_view line, std::string_view eventZone, Exclusions &out)
{
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    std::string valueZone;
    const auto head = split(line.substr(0, colon), ';');
    // Item 0 is the property name, so the parameters begin at 1.
    for (std::size_t i = 1; i < head.size(); ++i) {
        const auto eq = head[i].find('=');
        if (eq != std::string_view::npos && upper(trim(head[i].substr(0, eq))) == "TZID")
            valueZone = std::string(trim(head[i].substr(eq + 1)));
    }
    for (std::string_view v : split(line.substr(colon + 1), ',')) {
        const auto m = parseMoment(v, valueZone, eventZone);
        if (!m)
            continue;
        if (m->dateOnly)
            out.days.insert(m->msec / dt::MSecsPerDay);
        else
            out.moments.insert(m->msec);
    }
}

// The name ends at the first ":" or ";", so "EXDATE;TZID=Asia/Seoul:..." gives "EXDATE". With
// neither, the whole line is the name.
std::string lineName(std::string_view line)
{
    const auto end = line.find_first_of(":;");
    return upper(trim(line.substr(0, end)));
}

std::string numberText(std::int64_t v)
{
    return std::to_string(v);
}

// A number of a text part as the texts read it: not a number counts as `fallback`.
std::int64_t numberOr(std::string_view s, std::int64_t fallback)
{
    return parseInteger(s).value_or(fallback);
}

// The RRULE line of a recurrence text (the first line that holds one), or the text itself.
std::string_view ruleLine(std::string_view text)
{
    for (std::string_view line : split(text, '\n')) {
        if (line.find("RRULE") != std::string_view::npos) {
            while (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            return line;
        }
    }
    return text;
}

} // namespace

// ---- reading ----

std::vector<std::pair<std::string, std::string>> rruleParts(std::string_view line)
{
    // Copies the values, so the result doesn't depend on `line` staying alive.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &[name, value] : ruleParts(line))
        out.emplace_back(name, std::string(value));
    return out;
}

// Parts with unknown names are ignored. A part that is there but leaves no usable value marks the
// rule unreadable, which makes expandRule return nothing. `timeZone` is the event's and is needed
// for UNTIL.
RRule parseRRule(std::string_view line, std::string_view timeZone)
{
    RRule r;
    // Text that isn't a number counts as `fallback` if there is one; zero and values outside
    // lo..hi are dropped. If nothing is left, as with BYMONTH=13, the rule is unreadable, because
    // an empty list would otherwise mean no filter.
    auto intList = [&](std::string_view value, std::vector<int> &into, int lo, int hi, std::optional<int> fallback) {
        for (std::string_view item : split(value, ',')) {
            std::optional<std::int64_t> v = parseInteger(item);
            if (!v && fallback)
                v = *fallback;
            if (v && *v != 0 && *v >= lo && *v <= hi)
                into.push_back(int(*v));
        }
        if (into.empty())
            r.unreadable = true;
    };
    for (const auto &[name, value] : ruleParts(line)) {
        if (name == "FREQ") {
            const std::string f = upper(value);
            r.freq = f == "DAILY"     ? RRuleFreq::Daily
                     : f == "WEEKLY"  ? RRuleFreq::Weekly
                     : f == "MONTHLY" ? RRuleFreq::Monthly
                     : f == "YEARLY"  ? RRuleFreq::Yearly
                                      : RRuleFreq::None;
        } else if (name == "INTERVAL") {
            // The lower bound matters: with a step of 0 expandRule would divide by zero or never
            // move on.
            r.interval = clampInt(numberOr(value, 1), 1, MaxInterval);
        } else if (name == "COUNT") {
            // A COUNT that isn't a number becomes 0, for which expandRule gives no dates.
            r.count = numberOr(value, 0);
        } else if (name == "UNTIL") {
            // A plain date lasts through its final millisecond, so an occurrence at any time on
            // that day still belongs to the rule.
            const auto m = parseMoment(value, {}, timeZone);
            if (!m)
                r.unreadable = true;
            else
                r.untilMsec = m->dateOnly ? m->msec + dt::MSecsPerDay - 1 : m->msec;
        } else if (name == "BYDAY") {
            for (std::string_view item : split(value, ',')) {
                const DayItem d = splitDayItem(item);
                const int w = dayCodeIndex(d.code);
                // 53 is the most often a weekday can occur in a year, so larger ordinals could
                // match nothing.
                if (w >= 0 && d.ordinal >= -53 && d.ordinal <= 53)
                    r.byDay.push_back(RRuleDay{d.ordinal, w});
            }
            if (r.byDay.empty())
                r.unreadable = true;
        } else if (name == "BYMONTHDAY") {
            intList(value, r.byMonthDay, -31, 31, 1);
        } else if (name == "BYMONTH") {
            intList(value, r.byMonth, 1, 12, std::nullopt);
        } else if (name == "BYSETPOS") {
            intList(value, r.bySetPos, -366, 366, 1);
        } else if (name == "BYWEEKNO") {
            intList(value, r.byWeekNo, -53, 53, std::nullopt);
        } else if (name == "BYYEARDAY") {
            intList(value, r.byYearDay, -366, 366, std::nullopt);
        } else if (name == "WKST") {
            // An unknown code gives -1, which max turns into 0, Monday.
            r.weekStart = std::max(0, dayCodeIndex(upper(value)));
        }
    }
    return r;
}

// Reads just the first eight characters, so a time or Z after the date plays no part and no zone
// conversion happens.
std::optional<double> ParseRRuleDate(std::string_view value)
{
    const auto m = parseMoment(trim(value).substr(0, 8), {}, {});
    if (!m)
        return std::nullopt;
    return dt::fromMilliseconds(m->msec);
}

// ---- the walk ----

RecurrenceWalk::RecurrenceWalk(const RRule &rule, int year, double start)
    : rule_(rule), startMsec_(dt::toMilliseconds(start)), firstDayOfYear_(dayOf(year, 1, 1)),
      lastDayOfYear_(dayOf(year, 12, 31))
{
}

// The day-fraction form of emitMsec; candidates must come in ascending order, since the first one
// past a limit ends the walk for good.
bool RecurrenceWalk::EmitOccurrence(double candidate)
{
    return emitMsec(dt::toMilliseconds(candidate));
}

// False means stop, true means go on, even when the candidate wasn't kept. The order of checks
// matters: candidates before the start must not use up COUNT, while those from the start up to the
// requested year must, though they aren't stored.
bool RecurrenceWalk::emitMsec(std::int64_t ms)
{
    if (ended_)
        return false;
    if (ms < startMsec_)
        return true;
    if (rule_.untilMsec && ms > *rule_.untilMsec) {
        ended_ = true;
        return false;
    }
    // Counts first and compares afterwards: with COUNT=3 the fourth candidate brings used_ to 4
    // and ends the walk.
    if (rule_.count && ++used_ > *rule_.count) {
        ended_ = true;
        return false;
    }
    // floorDiv keeps times before 1899-12-30, whose milliseconds are negative, on the right day.
    const std::int64_t day = floorDiv(ms, dt::MSecsPerDay);
    if (day > lastDayOfYear_) {
        ended_ = true;
        return false;
    }
    if (day >= firstDayOfYear_)
        dates_.push_back(dt::fromMilliseconds(ms));
    return true;
}

// Tells whether a period beginning on `day` can still add anything, so expandRule can stop without
// building it. UNTIL is compared with the day's midnight, so a day on which UNTIL falls later
// still gets its turn.
bool RecurrenceWalk::RecurrenceDone(std::int64_t day) const
{
    if (ended_ || day > lastDayOfYear_)
        return true;
    if (rule_.untilMsec && day * dt::MSecsPerDay > *rule_.untilMsec)
        return true;
    return rule_.count && used_ >= *rule_.count;
}

// ---- expansion ----

std::vector<double> recurrenceDates(const std::vector<std::string> &lines, int year, double start,
                                    std::string_view timeZone)
{
    std::vector<double> all;
    Exclusions gone;
    for (const std::string &raw : lines) {
        std::string_view line = trim(raw);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // A line without a colon is read as a bare rule such as "FREQ=DAILY". Lines under names
        // other than RRULE and EXDATE are passed over.
        const bool named = line.find(':') != std::string_view::npos;
        const std::string name = lineName(line);
        if (!named || name == "RRULE") {
            const std::vector<double> got = expandRule(parseRRule(line, timeZone), year, start);
            all.insert(all.end(), got.begin(), got.end());
        } else if (name == "EXDATE") {
            readExdate(line, timeZone, gone);
        }
    }
    // Several rules can give the same moment, which should appear once; unique needs the sorted
    // order.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    // Done after all lines are read, so an EXDATE may stand before its RRULE. An excluded date has
    // already used up one of COUNT, so no later date takes its place.
    std::erase_if(all, [&](double d) {
        return gone.moments.count(dt::toMilliseconds(d)) > 0 || gone.days.count(dt::dayNumber(d)) > 0;
    });
    return all;
}

std::vector<double> recurrenceDates(std::string_view recurrence, int year, double start, std::string_view timeZone)
{
    return recurrenceDates(text::splitLines(recurrence), year, start, timeZone);
}

void ExpandRecurrence(std::string_view recurrence, int year, std::vector<std::string> &dates, double start,
                      std::string_view timeZone)
{
    // Clears the caller's list first, so nothing from an earlier call remains even when the rule
    // gives no dates.
    dates.clear();
    for (double d : recurrenceDates(recurrence, year, start, timeZone))
        dates.push_back(dt::toDecimalText(d));
}

// ---- Korean text ----

std::string FreqName(std::string_view freq)
{
    // Expects upper case and gives an empty string for other names. DescribeRecurrence relies on
    // each result beginning with "매", which it cuts off to get the unit.
    if (freq == "DAILY")
        return "매일";
    if (freq == "WEEKLY")
        return "매주";
    if (freq == "MONTHLY")
        return "매월";
    if (freq == "YEARLY")
        return "매년";
    return {};
}

std::string DayName(std::string_view code)
{
    // The order must match RRuleDayCodes, since the code's index picks the name.
    static constexpr std::array<std::string_view, 7> names = {"월", "화", "수", "목", "금", "토", "일"};
    const int i = dayCodeIndex(code);
    return i < 0 ? std::string() : std::string(names[std::size_t(i)]);
}

// Negative numbers count from the end by wrapping the positive text: -2 gives "마지막에서 두번째". Callers
// limit the range first, which keeps -n from overflowing.
std::string OrdinalText(int n)
{
    if (n == -1)
        return "마지막";
    if (n < 0)
        return "마지막에서 " + OrdinalText(-n);
    switch (n) {
    case 1: return "첫번째";
    case 2: return "두번째";
    case 3: return "세번째";
    case 4: return "네번째";
    default: return numberText(n) + "번째";
    }
}

namespace {

// The text of one BYDAY item: the day's name after the ordinal's text when it has one.
std::string dayItemText(std::string_view item)
{
    const DayItem d = splitDayItem(item);
    return (d.ordinal != 0 ? OrdinalText(d.ordinal) : std::string()) + DayName(d.code);
}

std::string joinTexts(const std::vector<std::string> &items, std::string_view sep)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += sep;
        out += items[i];
    }
    return out;
}

} // namespace

// The short form, with the parts in the rule's own order and nothing between them:
// "RRULE:FREQ=WEEKLY;BYDAY=MO,WE" gives "매주월,수". Interval and end are left out, and text without
// "RRULE" gives an empty string.
std::string RecurrenceSummary(std::string_view rule)
{
    if (rule.find("RRULE") == std::string_view::npos)
        return {};
    std::string out;
    for (const auto &[name, value] : ruleParts(ruleLine(rule))) {
        std::vector<std::string> items;
        if (name == "FREQ") {
            out += FreqName(upper(value));
        } else if (name == "BYMONTH") {
            for (std::string_view v : split(value, ','))
                items.push_back(std::string(trim(v)) + "월");
        } else if (name == "BYMONTHDAY") {
            for (std::string_view v : split(value, ','))
                items.push_back(std::string(trim(v)) + "일");
        } else if (name == "BYDAY") {
            for (std::string_view v : split(value, ','))
                items.push_back(dayItemText(v));
        }
        out += joinTexts(items, ",");
    }
    return out;
}

// The long form. "RRULE:FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=15" gives "매월, 15일, 2개월마다": FREQ
// gathers the BY parts into its piece wherever they stand, while INTERVAL, COUNT and UNTIL each
// add a piece of their own.
std::string DescribeRecurrence(std::string_view rule)
{
    if (rule.find("RRULE") == std::string_view::npos)
        return {};
    const auto parts = ruleParts(ruleLine(rule));
    auto valuesOf = [&](std::string_view wanted) {
        std::vector<std::string_view> values;
        for (const auto &[name, value] : parts) {
            if (name == wanted) {
                for (std::string_view v : split(value, ','))
                    values.push_back(trim(v));
            }
        }
        return values;
    };
    std::vector<std::string> pieces;
    std::string unit;
    for (const auto &[name, value] : parts) {
        if (name == "FREQ") {
            const std::string freq = upper(value);
            std::string piece = FreqName(freq);
            // Cutting "매" off the name leaves the unit that INTERVAL uses: "매주" gives "주". Months
            // need "개월", since "월" would name a month rather than a span. The cut is by the length
            // in bytes, as substr counts bytes.
            unit = freq == "MONTHLY" ? "개월" : piece.empty() ? std::string() : piece.substr(std::string("매").size());
            for (std::string_view m : valuesOf("BYMONTH"))
                piece += ", " + numberText(numberOr(m, 1)) + "월";
            for (std::string_view d : valuesOf("BYMONTHDAY")) {
                const std::int64_t n = numberOr(d, 1);
                // Negative days count from the month's end, so -1 reads "마지막날". The limit is
                // applied before the cast to int.
                piece += ", " + (n < 0 ? OrdinalText(int(std::max<std::int64_t>(n, -1000))) + "날" : numberText(n) + "일");
            }
            for (std::string_view d : valuesOf("BYDAY"))
                piece += ", " + dayItemText(d) + "요일";
            const auto positions = valuesOf("BYSETPOS");
            if (!positions.empty()) {
                std::vector<std::string> texts;
                for (std::string_view p : positions)
                    texts.push_back(OrdinalText(clampInt(numberOr(p, 1), -1000, 1000)));
                piece += "중에서 그달의 " + joinTexts(texts, ",") + "날";
            }
            pieces.push_back(piece);
        } else if (name == "INTERVAL") {
            // Uses the same limits as parseRRule, so the text shows the interval the expansion
            // works with.
            pieces.push_back(numberText(clampInt(numberOr(value, 1), 1, MaxInterval)) + unit + "마다");
        } else if (name == "COUNT") {
            pieces.push_back(numberText(numberOr(value, 0)) + "회만");
        } else if (name == "UNTIL") {
            // An UNTIL that can't be read adds no piece.
            if (const auto d = ParseRRuleDate(value))
                pieces.push_back(dt::formatDateTime("yyyy년 m월 d일까지", *d));
        }
    }
    // An unknown FREQ can leave an empty piece, which would show up as a stray ", " in the text.
    std::erase_if(pieces, [](const std::string &p) { return p.empty(); });
    return joinTexts(pieces, ", ");
}
