/*
 * Converts between calendar fields, text, Qt types and day-count doubles, and supplies the current
 * time. Values are read through toMilliseconds, which puts them on one evenly running signed
 * millisecond axis; arithmetic happens there, and fromMilliseconds turns the result back into the
 * stored form. That detour matters for dates before 1899-12-30, where the stored double does not
 * grow steadily with time. Both directions clamp to the calendar range, so decoding yields a valid
 * date. The clock functions share one replaceable pointer, so now() and today() follow whichever
 * clock is installed.
 */
#include "platform/datetime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace dt {
namespace {

// Day counts of the first and last day that can be held.
constexpr std::int64_t FirstDay = -693593; // 0001-01-01
constexpr std::int64_t LastDay = 2958465;  // 9999-12-31
// Both limits are inclusive: FirstMs is midnight of the first day, LastMs the last millisecond of
// the last day.
constexpr std::int64_t FirstMs = FirstDay * MSecsPerDay;
constexpr std::int64_t LastMs = LastDay * MSecsPerDay + MSecsPerDay - 1;
// Days from 1970-01-01 (the origin of the calendar formulas below) to 1899-12-30.
constexpr std::int64_t EpochShift = -25569;

// Rounds toward negative infinity, where plain division rounds toward zero: floorDiv(-1, 7) is -1,
// not 0. The day functions need this so that the remainder within a day is never negative.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    // January and February count as the end of the previous year, so the leap day falls last and
    // the month formula needs no leap case. Years are then grouped in 400-year eras of 146097
    // days.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // For 1899-12-30 the month index is 9, so doy is 1379 / 5 + 30 - 1 = 304. With era 4 and yoe
    // 299, doe is 109511 and the result is -25569, which is EpochShift.
    const unsigned doy = (153u * static_cast<unsigned>(m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int &year, int &month, int &day)
{
    // Inverse of daysFromCivil, using the same March-based year. The divisions inside yoe take out
    // the leap days before dividing by 365, and the last line moves January and February back to
    // the following calendar year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view word)
{
    // Needs at <= s.size(), since the subtraction is unsigned. A word longer than the remaining
    // text is refused here, so the loop stays inside s.
    if (s.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upper(s[at + i]) != upper(word[i])) return false;
    return true;
}

// Length of the am/pm specifier at s[at], 0 when there is none.
std::size_t amPmSpecifierLength(std::string_view s, std::size_t at)
{
    // The three lengths differ, and formatDateTime uses the length alone to tell which specifier
    // it met.
    if (startsWithNoCase(s, at, "am/pm")) return 5;
    if (startsWithNoCase(s, at, "ampm")) return 4;
    if (startsWithNoCase(s, at, "a/p")) return 3;
    return 0;
}

void appendNumber(std::string &out, int value, int minDigits)
{
    char buf[16];
    // minDigits is a minimum width: 7 with 2 gives "07", while 123 with 1 stays "123".
    std::snprintf(buf, sizeof buf, "%0*d", minDigits, value);
    out += buf;
}

} // namespace

// ---- numbers ----

double roundHalfEven(double v)
{
    // The default floating-point environment rounds to nearest, ties to even.
    return std::nearbyint(v);
}

std::int64_t roundToInt(double v)
{
    if (std::isnan(v)) return 0;
    const double r = roundHalfEven(v);
    // The limit is 2^63, because INT64_MAX has no exact double. Converting a double outside the
    // integer range is undefined, so both ends are settled before the cast.
    if (r >= 9.2233720368547758e18) return INT64_MAX;
    if (r <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<std::int64_t>(r);
}

std::string toDecimalText(double v)
{
    // The test for zero also catches negative zero, which would otherwise be written as "-0".
    if (!std::isfinite(v) || v == 0) return "0";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::optional<double> parseDecimal(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    // The number is rebuilt in the form from_chars accepts: no leading plus and "." as the
    // separator, whatever was typed.
    std::string norm;
    norm.reserve(s.size());
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') norm += '-';
        ++i;
    }
    bool digits = false, separator = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            norm += c;
        } else if ((c == '.' || c == ',') && !separator) {
            // A comma is a decimal separator, not a thousands mark: "1,234" reads as 1.234. In
            // "1,234.5" the second separator ends the loop, and the leftover text makes the whole
            // input fail below.
            separator = true;
            norm += '.';
        } else {
            break;
        }
    }
    // One digit on either side of the separator is enough, so ".5" and "5." pass while "." alone
    // does not.
    if (!digits) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        norm += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) norm += s[i++];
        bool expDigits = false;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            expDigits = true;
            norm += s[i];
        }
        if (!expDigits) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double v = 0;
    const auto res = std::from_chars(norm.data(), norm.data() + norm.size(), v);
    // Catches numbers that are well formed but do not fit a double, such as "1e999".
    if (res.ec != std::errc() || res.ptr != norm.data() + norm.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// ---- calendar ----

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return days[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

bool isValidDate(int year, int month, int day)
{
    // A month outside 1..12 needs no test of its own: daysInMonth gives 0 and no day fits.
    return year >= 1 && year <= 9999 && day >= 1 && day <= daysInMonth(year, month);
}

bool isValidTime(int hour, int minute, int second, int msec)
{
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           msec >= 0 && msec < 1000;
}

std::optional<double> encodeDate(int year, int month, int day)
{
    if (!isValidDate(year, month, day)) return std::nullopt;
    // EpochShift is negative, so subtracting it moves the origin forward: 1900-01-01 is -25567
    // from 1970 and becomes 2.
    return static_cast<double>(daysFromCivil(year, month, day) - EpochShift);
}

std::optional<double> encodeTime(int hour, int minute, int second, int msec)
{
    if (!isValidTime(hour, minute, second, msec)) return std::nullopt;
    const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + msec;
    return static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
}

std::optional<double> encode(const Civil &c)
{
    if (!isValidDate(c.year, c.month, c.day) || !isValidTime(c.hour, c.minute, c.second, c.msec))
        return std::nullopt;
    const std::int64_t day = daysFromCivil(c.year, c.month, c.day) - EpochShift;
    const std::int64_t ms = ((c.hour * 60LL + c.minute) * 60 + c.second) * 1000 + c.msec;
    // Building the value through fromMilliseconds applies the rule for negative days: 1899-12-29
    // 06:00 is -86400000 + 21600000 = -64800000 ms, which becomes -1.25.
    return fromMilliseconds(day * MSecsPerDay + ms);
}

std::int64_t toMilliseconds(double v)
{
    if (std::isnan(v)) return 0;
    // Anything beyond the calendar is clamped below; keep the product far from overflow.
    v = std::clamp(v, -1e7, 1e7);
    // For -1.25 the stamp is -108000000. Truncating division gives day -1, the absolute remainder
    // is 21600000, and the result is -64800000, six hours into that day.
    const std::int64_t stamp = roundToInt(v * static_cast<double>(MSecsPerDay));
    // Whole days count toward zero; the time of day is the absolute remainder.
    const std::int64_t day = stamp / MSecsPerDay;
    const std::int64_t time = (stamp < 0 ? -stamp : stamp) % MSecsPerDay;
    return std::clamp(day * MSecsPerDay + time, FirstMs, LastMs);
}

double fromMilliseconds(std::int64_t ms)
{
    ms = std::clamp(ms, FirstMs, LastMs);
    // The floor keeps the time of day in 0..86399999 ms on both sides of the origin. It is then
    // added to a day from 0 up and subtracted from a negative one, mirroring toMilliseconds.
    const std::int64_t day = floorDiv(ms, MSecsPerDay);
    const double time = static_cast<double>(ms - day * MSecsPerDay) / static_cast<double>(MSecsPerDay);
    return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

Civil decode(double v)
{
    const std::int64_t ms = toMilliseconds(v);
    const std::int64_t day = floorDiv(ms, MSecsPerDay);
    // The remainder is below 86400000 and so fits an int; the fields are then peeled off from the
    // smallest unit up.
    auto rest = static_cast<int>(ms - day * MSecsPerDay);
    Civil c;
    civilFromDays(day + EpochShift, c.year, c.month, c.day);
    c.msec = rest % 1000;
    rest /= 1000;
    c.second = rest % 60;
    rest /= 60;
    c.minute = rest % 60;
    c.hour = rest / 60;
    return c;
}

std::int64_t dayNumber(double v)
{
    // Truncation would be wrong here: -1.25 lies at -64800000 ms, which belongs to day -1, not day
    // 0.
    return floorDiv(toMilliseconds(v), MSecsPerDay);
}

int msecOfDay(double v)
{
    const std::int64_t ms = toMilliseconds(v);
    return static_cast<int>(ms - floorDiv(ms, MSecsPerDay) * MSecsPerDay);
}

int minuteOfDay(double v)
{
    return msecOfDay(v) / 60000;
}

double datePart(double v)
{
    return static_cast<double>(dayNumber(v));
}

double timePart(double v)
{
    // Never negative, even for early dates: -1.25 gives 0.25.
    return static_cast<double>(msecOfDay(v)) / static_cast<double>(MSecsPerDay);
}

double composeDateTime(double date, double time)
{
    // Each argument gives up only its own half. A date of -1.25 with a time of 0.5 gives -1.5,
    // noon on 1899-12-29.
    return fromMilliseconds(dayNumber(date) * MSecsPerDay + msecOfDay(time));
}

double fromDayAndMinute(std::int64_t day, std::int64_t minute)
{
    // Minutes carry across midnight on the axis: day 2 with minute -30 is 1899-12-31 23:30.
    return fromMilliseconds(day * MSecsPerDay + minute * 60000);
}

std::int64_t daysBetween(double a, double b)
{
    // Subtracting the doubles would fail across the origin: -1.25 and 0.25 are exactly one day
    // apart, though they differ by 1.5. This counts elapsed 24-hour spans, not changes of date, so
    // 23:00 to 01:00 the next day gives 0.
    const std::int64_t d = toMilliseconds(a) - toMilliseconds(b);
    return (d < 0 ? -d : d) / MSecsPerDay;
}

std::int64_t minutesBetween(double a, double b)
{
    const std::int64_t d = toMilliseconds(a) - toMilliseconds(b);
    return (d < 0 ? -d : d) / 60000;
}

double addMilliseconds(double v, std::int64_t ms)
{
    // Adding twelve hours to -1.25 gives -1.75, 18:00 on the same day; adding 0.5 to the double
    // would land on the next day. Results past the calendar's ends stop at the limits.
    return fromMilliseconds(toMilliseconds(v) + ms);
}

double addDays(double v, std::int64_t days)
{
    return addMilliseconds(v, days * MSecsPerDay);
}

double addMinutes(double v, std::int64_t minutes)
{
    return addMilliseconds(v, minutes * 60000);
}

int dayOfWeek(double v)
{
    // 1899-12-30 was a Saturday.
    const std::int64_t d = floorDiv(dayNumber(v) + 6, 7);
    // Day 0 gives 6 + 1 = 7, Saturday, and day 1 wraps to 1, Sunday. The floor keeps negative days
    // within 1..7 too: day -1 gives 6, Friday.
    return static_cast<int>(dayNumber(v) + 6 - d * 7) + 1;
}

// ---- Korean names ----

std::string_view shortDayName(int dow)
{
    static constexpr std::string_view names[] = {"일", "월", "화", "수", "목", "금", "토"};
    return dow >= 1 && dow <= 7 ? names[dow - 1] : std::string_view();
}

std::string_view longDayName(int dow)
{
    static constexpr std::string_view names[] = {"일요일", "월요일", "화요일", "수요일",
                                                 "목요일", "금요일", "토요일"};
    return dow >= 1 && dow <= 7 ? names[dow - 1] : std::string_view();
}

std::string_view amPmName(int hour)
{
    return hour < 12 ? "오전" : "오후";
}

std::string formatDateTime(std::string_view pattern, double v)
{
    const Civil c = decode(v);

    // Any am/pm specifier outside quotes puts the whole pattern on the 12-hour clock.
    bool twelveHour = false;
    // This pass must finish before any output, because the specifier may come after the hour.
    // Quoted text is skipped, and an unclosed quote ends the search since the rest is literal.
    for (std::size_t i = 0; i < pattern.size() && !twelveHour; ++i) {
        const char ch = pattern[i];
        if (ch == '"' || ch == '\'') {
            const std::size_t end = pattern.find(ch, i + 1);
            if (end == std::string_view::npos) break;
            i = end;
        } else if (upper(ch) == 'A' && amPmSpecifierLength(pattern, i) > 0) {
            twelveHour = true;
        }
    }
    int hour = c.hour;
    // Only this copy changes: 0 becomes 12 and 13 becomes 1. c.hour stays on the 24-hour clock for
    // the choice between morning and afternoon.
    if (twelveHour) {
        if (hour == 0) hour = 12;
        else if (hour > 12) hour -= 12;
    }

    std::string out;
    // Remembers the last letter run so that "mm" can mean minutes. Separators and quoted text
    // leave it alone, so "hh:mm" still works; the blank start makes a leading "mm" the month.
    char lastLetter = ' ';
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char ch = pattern[i];
        if (ch == '"' || ch == '\'') {
            std::size_t end = pattern.find(ch, i + 1);
            if (end == std::string_view::npos) end = pattern.size();
            out.append(pattern.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (ch == '/') {
            out += '-';
            ++i;
            continue;
        }
        char token = upper(ch);
        // Bytes of UTF-8 text are not ASCII letters, so unquoted Korean passes through unchanged.
        if (token < 'A' || token > 'Z') {
            out += ch;
            ++i;
            continue;
        }
        if (token == 'A') {
            const std::size_t len = amPmSpecifierLength(pattern, i);
            if (len == 4) {
                out += amPmName(c.hour);
            } else if (len == 5) {
                // The half is cut from the pattern itself, which keeps its case: offset 3 is the
                // "pm" of "am/pm".
                out.append(pattern.substr(i + (c.hour >= 12 ? 3 : 0), 2));
            } else if (len == 3) {
                out += pattern[i + (c.hour >= 12 ? 2 : 0)];
            } else {
                out += ch;
                i += 1;
                lastLetter = token;
                continue;
            }
            i += len;
            lastLetter = token;
            continue;
        }
        std::size_t count = 1;
        while (i + count < pattern.size() && upper(pattern[i + count]) == token) ++count;
        // Only the run directly after the hour is changed. In "hh:mm mm" the first becomes N, so
        // the second is a month again.
        if (token == 'M' && lastLetter == 'H') token = 'N';
        switch (token) {
        case 'Y':
            if (count <= 2) appendNumber(out, c.year % 100, 2);
            else appendNumber(out, c.year, 4);
            break;
        case 'M':
            if (count <= 2) {
                appendNumber(out, c.month, static_cast<int>(count));
            } else {
                appendNumber(out, c.month, 1);
                out += "월";
            }
            break;
        case 'D':
            if (count <= 2) appendNumber(out, c.day, static_cast<int>(count));
            else if (count == 3) out += shortDayName(dayOfWeek(v));
            else if (count == 4) out += longDayName(dayOfWeek(v));
            else out.append(pattern.substr(i, count));
            break;
        case 'H':
            appendNumber(out, hour, count >= 2 ? 2 : 1);
            break;
        case 'N':
            appendNumber(out, c.minute, count >= 2 ? 2 : 1);
            break;
        case 'S':
            appendNumber(out, c.second, count >= 2 ? 2 : 1);
            break;
        case 'Z':
            // Two letters already give three digits: 7 ms is "7" for "z" and "007" for "zz".
            appendNumber(out, c.msec, count >= 2 ? 3 : 1);
            break;
        default:
            out.append(pattern.substr(i, count));
            break;
        }
        i += count;
        lastLetter = token;
    }
    return out;
}

// ---- Qt edge ----

QDateTime toQDateTime(double v)
{
    const Civil c = decode(v);
    return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second, c.msec), Qt::LocalTime);
}

QDate toQDate(double v)
{
    const Civil c = decode(v);
    return QDate(c.year, c.month, c.day);
}

std::optional<double> fromQDateTime(const QDateTime &t)
{
    if (!t.isValid()) return std::nullopt;
    // A value in another time zone is converted first, so the stored fields are local wall-clock
    // time. encode then refuses years outside 1..9999.
    const QDateTime local = t.toLocalTime();
    const QDate d = local.date();
    const QTime tm = local.time();
    return encode(Civil{d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second(), tm.msec()});
}

std::optional<double> fromQDate(const QDate &d)
{
    if (!d.isValid()) return std::nullopt;
    // A QDate can be valid in years this calendar does not hold; encodeDate turns those away.
    return encodeDate(d.year(), d.month(), d.day());
}

// ---- now and today ----

namespace {
// Not owned. It is read on each clock() call, so a replacement takes effect at the next now() or
// today().
const Clock *installedClock = nullptr;
}

double SystemClock::now() const
{
    return fromQDateTime(QDateTime::currentDateTime()).value_or(0);
}

double OffsetClock::now() const
{
    // The base is asked each time, so the shifted clock keeps running with it.
    return addMilliseconds(base_.now(), seconds_ * 1000);
}

const Clock &clock()
{
    static const SystemClock system;
    return installedClock ? *installedClock : system;
}

void setClock(const Clock *c)
{
    installedClock = c;
}

double now()
{
    return clock().now();
}

double today()
{
    return datePart(now());
}

} // namespace dt
