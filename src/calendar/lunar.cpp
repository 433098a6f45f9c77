/*
 * Converts lunar dates to day counts and spreads holiday records over the days of a solar year. A
 * conversion looks up the year's table entry, expands it to a list of month lengths, then adds
 * whole years and whole months to a fixed anchor day. Holiday lines are checked once when read,
 * but whether a date exists in a given year is settled later, when that year is filled. The token
 * helpers at the end treat a "|"-joined string as a small ordered set.
 */
#include "calendar/lunar.h"

#include "platform/datetime.h"

#include <charconv>

// Ten lunar years a line, 1881 first.
const std::string_view LunarTable =
    "5H57A3 55B2 25D5F95B2 92B2 A955ED952 B4A3 B555C6D5"
    "3 55B5G2772 2572 52B4FAAA3 E952 6AA5DBAA3 AB55I4BD"
    "2 4AE3 A574F54D2 D263 D955e6552 56A3 9AD5C55D2 4AE"
    "5GA5B2 A4D2 D255FDA93 B552 56A5CADA3 95D5H4BB2 49B"
    "2 A4B5FB4B2 6A92 AD46EBB52 2B63 95B5C5372 4974G656"
    "2 E4A3 EA55f6A93 5B52 2B65d8AE2 92E5hC8D2 C952 D4A"
    "5gD8A3 B693 56D5e25B2 25D2 92D5CD2B2 A955HD552 B4A"
    "3 B555f5553 4DB2 25B5d8572 52B5IA9B2 6952 6AA5GAEA"
    "3 AB52 4B65EAAE3 A572 5274D7263 D955H6B52 56A3 9AD"
    "5F4DD2 4AE2 A4E5ED4D2 D255ID592 B543 D6A5g95A3 95B"
    "2 49B5EA9B2 A4B5KB272 6A52 6D46GB752 2B63 95B5F4B7"
    "2 4972 64B4D74A3 EA55I6D93 5AD2 2B65F96E2 92E2 C96"
    "5EE952 D4A3 DA55C7552 56C6HABB2 25D2 92D5FCAB2 A95"
    "2 B4A5dB4A3 B555J55D2 4BA3 A5B5F5572 52B2 A955EB95"
    "2 6AA3 AD55C6B52 4B65GA6E3 A572 5274F6A63 D932 5AA"
    "5DB6A3 96D5L4AF2 4AE2 A4D5gD0D2 D252 D525FDD43 B6A"
    "3 96D5C55B2 49B5HA572 A4B2 B255fB252 6D43 ADA5d8B6";

namespace {

// The day before lunar 1 January of the anchor year, counted from 1899-12-30. The second anchor
// is the first plus the lengths of the lunar years 1881..1965; it halves the longest walk.
struct DayAnchor {
    int year;
    std::int64_t dayBefore;
};
// Adding day 1 to an anchor gives lunar New Year: -6908 is 30 January 1881, and 24129 is 22
// January 1966.
constexpr DayAnchor FirstAnchor{1881, -6909};
constexpr DayAnchor SecondAnchor{1966, 24128};

int yearLengthOf(int year)
{
    const std::string_view entry = LunarTableEntry(year);
    const int digit = entry.empty() ? 0 : entry[0] - '0';
    return digit >= 1 && digit <= 6 ? LunarYearLengths[digit] : 0;
}

// The leap position of an entry: the leap month's number + 1 (its index in the month list, 1-based),
// or 0 when the year has none.
int leapPosition(std::string_view entry)
{
    // The first entry, "5H57A", gives 8: the leap month follows month 7 and so is the eighth of
    // that year's thirteen months.
    if (entry.size() < 2) return 0;
    char code = entry[1];
    if (code >= 'a' && code <= 'l') code = char(code - 'a' + 'A');
    if (code < 'A' || code > 'L') return 0;
    return code - 'A' + 1;
}

std::string monthText(int year, int month)
{
    return std::to_string(year) + "-" + std::to_string(month) + "월은 ";
}

} // namespace

std::string_view LunarTableEntry(int Year)
{
    if (Year < LunarFirstYear || Year > LunarLastYear) return {};
    return LunarTable.substr(std::size_t(5 * (Year - LunarFirstYear)), 5);
}

void DecodeLunarYear(std::string_view Entry, std::string &Months)
{
    Months.clear();
    unsigned n = 0;
    if (Entry.size() >= 5) {
        std::from_chars(Entry.data() + 2, Entry.data() + 5, n, 16);
    }
    // Taking off the largest weight that fits reads the bits from the top. 57A is 1402: 2048 does
    // not fit (29 days), 1024 does (30 days) and leaves 378, and so on. The loop ends when 1 / 2
    // becomes 0.
    for (unsigned weight = 2048; weight >= 1; weight /= 2) {
        if (weight > n) {
            Months.push_back('\0');
        } else {
            Months.push_back('\1');
            n -= weight;
        }
    }
    if (Entry.size() < 2) return;
    const char code = Entry[1];
    if (code >= 'A' && code <= 'L')
        Months.insert(Months.begin() + (code - 'A'), '\0');
    else if (code >= 'a' && code <= 'l')
        Months.insert(Months.begin() + (code - 'a'), '\1');
}

// The solar fields are written on success alone. The checks run from year to month to leap month
// to day, because the month list and the index into it are valid only once the earlier checks have
// passed.
bool LunarToSolar(int LunarYear, int LunarMonth, int LunarDay, bool IsLeap, int &SolarYear, int &SolarMonth,
                  int &SolarDay, std::string &ErrorText)
{
    ErrorText.clear();
    if (LunarYear < LunarFirstYear || LunarYear > LunarLastYear) {
        ErrorText = "음력의 입력범위는 1881년 ~ 2050년 입니다!";
        return false;
    }
    const std::string_view entry = LunarTableEntry(LunarYear);
    if (LunarMonth < 1 || LunarMonth > 12) {
        ErrorText = monthText(LunarYear, LunarMonth) + "없습니다!";
        return false;
    }
    std::string months;
    DecodeLunarYear(entry, months);
    const int leap = leapPosition(entry);
    if (IsLeap && LunarMonth + 1 != leap) {
        ErrorText = std::to_string(LunarYear) + "-" + std::to_string(LunarMonth) + "월은 윤달이 없습니다!";
        return false;
    }
    // k is the 1-based place in the month list. In 1881 (leap 8) month 7 stays at 7, leap month 7
    // is at 8, and month 8 moves to 9.
    const int k = (IsLeap || (leap > 0 && leap <= LunarMonth)) ? LunarMonth + 1 : LunarMonth;
    const int length = months[std::size_t(k - 1)] ? 30 : 29;
    if (LunarDay < 1 || LunarDay > length) {
        ErrorText = monthText(LunarYear, LunarMonth) + std::to_string(length) + "일 까지 입니다.";
        return false;
    }
    const DayAnchor anchor = LunarYear < SecondAnchor.year ? FirstAnchor : SecondAnchor;
    std::int64_t day = anchor.dayBefore + LunarDay;
    for (int y = anchor.year; y < LunarYear; ++y)
        day += yearLengthOf(y);
    for (int i = 0; i < k - 1; ++i)
        day += months[std::size_t(i)] ? 30 : 29;
    const dt::Civil c = dt::decode(double(day));
    SolarYear = c.year;
    SolarMonth = c.month;
    SolarDay = c.day;
    return true;
}

// The year inside LunarDate is ignored. Callers must test for 0, which also covers day 30 of a
// month that has 29 days in that year.
double LunarToSolarThisYear(int Year, double LunarDate)
{
    const dt::Civil c = dt::decode(LunarDate);
    int y = 0, m = 0, d = 0;
    std::string error;
    if (!LunarToSolar(Year, c.month, c.day, false, y, m, d, error)) return 0;
    return dt::encodeDate(y, m, d).value_or(0);
}

bool ParseHolidayLine(std::string_view Line, THolidayItem &Item, std::string *problem)
{
    auto fail = [&](const char *why) {
        if (problem) *problem = why;
        return false;
    };
    // A failed line leaves Item partly filled, so its fields count only when the result is true.
    Item = THolidayItem{};
    std::string rest(Line);
    Item.Key = ExtractToken("=", rest);
    if (rest.empty()) return fail("값이 없습니다");
    const std::string lunar = ExtractToken("|", rest);
    const std::string span = ExtractToken("|", rest);
    const std::string month = ExtractToken("/", rest);
    const std::string day = ExtractToken("|", rest);
    Item.Name = ExtractToken("|", rest);
    Item.IsLunar = lunar == "1";
    if (!ParseWholeNumber(span, Item.Span) || !ParseWholeNumber(month, Item.Month) || !ParseWholeNumber(day, Item.Day))
        return fail("기간, 월 또는 일이 숫자가 아닙니다");
    if (!rest.empty() && !ParseWholeNumber(rest, Item.Year)) return fail("연도가 숫자가 아닙니다");
    if (Item.Month < 1 || Item.Month > 12) return fail("월이 1 ~ 12 밖입니다");
    // No lunar month exceeds 30 days, so that is the limit here; the real length is checked per
    // year by LunarToSolar. Yearly solar days are measured against 2000, a leap year, which lets
    // 29 February through.
    bool dayOk = false;
    if (Item.IsLunar)
        dayOk = Item.Day >= 1 && Item.Day <= 30;
    else if (Item.Year >= 1)
        dayOk = dt::isValidDate(Item.Year, Item.Month, Item.Day);
    else
        dayOk = Item.Day >= 1 && Item.Day <= dt::daysInMonth(2000, Item.Month);
    if (!dayOk) return fail("그 달에 없는 날입니다");
    return true;
}

std::vector<THolidayItem> ReadHolidayLines(const std::vector<std::string> &Lines, std::vector<std::string> *notes)
{
    std::vector<THolidayItem> table;
    for (const std::string &line : Lines) {
        if (TrimBlanks(line).empty()) continue;
        THolidayItem item;
        std::string problem;
        if (ParseHolidayLine(line, item, &problem))
            table.push_back(std::move(item));
        else if (notes)
            notes->push_back("holiday.dat: " + line + " (" + problem + ")");
    }
    return table;
}

void HolidaysOfYear(const std::vector<THolidayItem> &HolidayTable, int Year, YearDays &Days)
{
    const auto first = dt::encodeDate(Year, 1, 1);
    const auto last = dt::encodeDate(Year, 12, 31);
    if (!first || !last) return;
    const auto firstDay = std::int64_t(*first), lastDay = std::int64_t(*last);
    for (const THolidayItem &h : HolidayTable) {
        if (h.Year >= 1 && h.Year != Year) continue;
        int y = Year, m = h.Month, d = h.Day;
        if (h.IsLunar) {
            std::string error;
            if (!LunarToSolar(Year, h.Month, h.Day, false, y, m, d, error) || y != Year) continue;
        }
        const auto date = dt::encodeDate(y, m, d);
        if (!date) continue; // 29 February of a common year, or a damaged record
        std::int64_t from = std::int64_t(*date), count = 1;
        // A span of 3 on 22 January covers the 21st, 22nd and 23rd.
        if (h.Span >= 2) {
            from -= 1;
            count = h.Span;
        }
        // Both ends are clipped to the year, which keeps the slot index within the array. A span
        // of 3 on 1 January starts on 31 December, so it fills slots 0 and 1 only.
        for (std::int64_t day = std::max(from, firstDay); day < from + count && day <= lastDay; ++day)
            Days[std::size_t(day - firstDay)] = h.Key.str();
    }
}

bool FindHoliday(const std::vector<THolidayItem> &HolidayTable, std::string_view Key, THolidayItem &Item)
{
    for (const THolidayItem &h : HolidayTable) {
        if (h.Key == Key) {
            Item = h;
            return true;
        }
    }
    Item = THolidayItem{};
    return false;
}

// The whole text must be consumed. For "12x" value already holds 12 when false is returned, so
// callers must go by the result. The plus sign is removed first because from_chars does not accept
// one.
bool ParseWholeNumber(std::string_view s, std::int32_t &value)
{
    s = TrimBlanks(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const char *end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Tokens are compared whole: "ho1" is not found in "ho10|ho2". Without a bar, substr takes the
// rest of the list, which is how the last token gets tested.
bool HasToken(std::string_view List, std::string_view Token)
{
    if (Token.empty()) return false;
    while (true) {
        const std::size_t bar = List.find('|');
        if (List.substr(0, bar) == Token) return true;
        if (bar == std::string_view::npos) return false;
        List.remove_prefix(bar + 1);
    }
}

void AddToken(std::string &List, std::string_view Token)
{
    if (Token.empty()) return;
    if (List.empty()) {
        List = Token;
    } else if (!HasToken(List, Token)) {
        List += '|';
        List += Token;
    }
}
