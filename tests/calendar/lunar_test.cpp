// The lunar calendar: the table, the conversion to solar dates and its errors.

#include "calendar/lunar.h"

#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Date {
    int y, m, d;
    bool operator==(const Date &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Date &date)
{
    return os << date.y << "-" << date.m << "-" << date.d;
}

Date solarOf(int y, int m, int d, bool leap = false)
{
    Date out{0, 0, 0};
    std::string error;
    EXPECT_TRUE(LunarToSolar(y, m, d, leap, out.y, out.m, out.d, error)) << y << "-" << m << "-" << d << " " << error;
    EXPECT_EQ(error, "");
    return out;
}

// Month lengths of an entry read straight from its characters: the twelve bits, most significant
// first (set: 30 days), and the leap month after month (code - 'A') with 29 days ('A'..'L') or 30
// days ('a'..'l'). Gives (month number, leap, length) in calendar order.
struct MonthInfo {
    int month;
    bool leap;
    int length;
};
std::vector<MonthInfo> monthsOf(std::string_view entry)
{
    const int bits = std::stoi(std::string(entry.substr(2, 3)), nullptr, 16);
    std::vector<MonthInfo> months;
    const char code = entry[1];
    const int leapAfter = code >= 'A' && code <= 'L' ? code - 'A' : code >= 'a' && code <= 'l' ? code - 'a' : 0;
    for (int m = 1; m <= 12; ++m) {
        months.push_back({m, false, (bits >> (12 - m)) & 1 ? 30 : 29});
        if (m == leapAfter) months.push_back({m, true, code >= 'a' ? 30 : 29});
    }
    return months;
}

} // namespace

TEST(LunarTable, EveryEntryIsWellFormedAndMatchesItsYearLength)
{
    ASSERT_EQ(LunarTable.size(), 170u * 5u);
    int leapYears = 0;
    int months = 0;
    long long beforeSecondAnchor = 0;
    for (int year = LunarFirstYear; year <= LunarLastYear; ++year) {
        const std::string_view entry = LunarTableEntry(year);
        ASSERT_EQ(entry.size(), 5u) << year;
        const int digit = entry[0] - '0';
        ASSERT_TRUE(digit >= 2 && digit <= 6) << year << " " << entry;
        const bool hasLeap = entry[1] != ' ';
        EXPECT_EQ(hasLeap, digit >= 4) << year << " " << entry;
        std::string list;
        DecodeLunarYear(entry, list);
        EXPECT_EQ(list.size(), hasLeap ? 13u : 12u) << year;
        int sum = 0;
        for (const char m : list)
            sum += m ? 30 : 29;
        EXPECT_EQ(sum, LunarYearLengths[digit]) << year << " " << entry;
        leapYears += hasLeap;
        months += int(list.size());
        if (year < 1966) beforeSecondAnchor += LunarYearLengths[digit];
    }
    EXPECT_EQ(leapYears, 63);
    EXPECT_EQ(months, 2103);
    EXPECT_EQ(-6909 + beforeSecondAnchor, 24128); // the two day anchors agree
    EXPECT_EQ(LunarTableEntry(1880), "");
    EXPECT_EQ(LunarTableEntry(2051), "");
}

TEST(LunarTable, DecodesTheLeapMonthInPlace)
{
    std::string list;
    DecodeLunarYear("5C6B5", list); // 2023: a 29-day leap month after month 2
    EXPECT_EQ(list, std::string("\0\1\0\1\0\1\0\1\1\0\1\0\1", 13));
    DecodeLunarYear("5g95A", list); // 1979: a 30-day leap month after month 6
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list[6], '\1');
    DecodeLunarYear("2 4AE", list);
    EXPECT_EQ(list, std::string("\0\1\0\0\1\0\1\0\1\1\1\0", 12));
}

// Every month of the table starts the day after the last day of the month before it, counted from
// lunar 1881-01-01 = 1881-01-30 by the month lengths the entries spell out; the day after its last
// day does not exist. The walk crosses the change of anchor in 1966 and ends in 2051.
TEST(LunarToSolar, EveryMonthStartFollowsFromTheMonthLengths)
{
    std::int64_t day = std::int64_t(*dt::encodeDate(1881, 1, 30));
    for (int year = LunarFirstYear; year <= LunarLastYear; ++year) {
        for (const MonthInfo &m : monthsOf(LunarTableEntry(year))) {
            const dt::Civil expected = dt::decode(double(day));
            ASSERT_EQ(solarOf(year, m.month, 1, m.leap), (Date{expected.year, expected.month, expected.day}))
                << year << "-" << (m.leap ? "leap " : "") << m.month;
            int y = 0, mo = 0, d = 0;
            std::string error;
            EXPECT_TRUE(LunarToSolar(year, m.month, m.length, m.leap, y, mo, d, error)) << error;
            EXPECT_FALSE(LunarToSolar(year, m.month, m.length + 1, m.leap, y, mo, d, error)) << year << "-" << m.month;
            day += m.length;
        }
    }
    EXPECT_EQ(dt::decode(double(day - 1)).year, 2051);
}

TEST(LunarToSolar, KnownDates)
{
    const struct {
        Date lunar;
        bool leap;
        Date solar;
    } cases[] = {
        {{1881, 1, 1}, false, {1881, 1, 30}}, // first day of the table
        {{1966, 1, 1}, false, {1966, 1, 22}}, // the second anchor
        {{1965, 12, 30}, false, {1966, 1, 21}}, // the day before the second anchor
        {{2050, 12, 29}, false, {2051, 2, 10}}, // last day of the table, in the next solar year
        // Seollal
        {{2000, 1, 1}, false, {2000, 2, 5}},
        {{2010, 1, 1}, false, {2010, 2, 14}},
        {{2020, 1, 1}, false, {2020, 1, 25}},
        {{2021, 1, 1}, false, {2021, 2, 12}},
        {{2022, 1, 1}, false, {2022, 2, 1}},
        {{2023, 1, 1}, false, {2023, 1, 22}},
        {{2024, 1, 1}, false, {2024, 2, 10}},
        {{2025, 1, 1}, false, {2025, 1, 29}},
        {{2026, 1, 1}, false, {2026, 2, 17}},
        {{2027, 1, 1}, false, {2027, 2, 7}},
        // Chuseok and Buddha's birthday
        {{2022, 8, 15}, false, {2022, 9, 10}},
        {{2023, 8, 15}, false, {2023, 9, 29}},
        {{2024, 8, 15}, false, {2024, 9, 17}},
        {{2025, 8, 15}, false, {2025, 10, 6}},
        {{2026, 8, 15}, false, {2026, 9, 25}},
        {{2023, 4, 8}, false, {2023, 5, 27}},
        {{2024, 4, 8}, false, {2024, 5, 15}},
        {{2025, 4, 8}, false, {2025, 5, 5}},
        // 2023: leap month after month 2
        {{2023, 2, 1}, false, {2023, 2, 20}},
        {{2023, 2, 1}, true, {2023, 3, 22}},
        {{2023, 3, 1}, false, {2023, 4, 20}},
        // 2033: leap month after month 11
        {{2033, 11, 1}, false, {2033, 11, 22}},
        {{2033, 11, 1}, true, {2033, 12, 22}},
        {{2034, 1, 1}, false, {2034, 2, 19}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(solarOf(c.lunar.y, c.lunar.m, c.lunar.d, c.leap), c.solar) << c.lunar << (c.leap ? " leap" : "");
}

TEST(LunarToSolar, RefusesDatesOutsideTheTableWithTheReason)
{
    const struct {
        int y, m, d;
        bool leap;
        std::string error;
    } cases[] = {
        {1880, 1, 1, false, "음력의 입력범위는 1881년 ~ 2050년 입니다!"},
        {2051, 1, 1, false, "음력의 입력범위는 1881년 ~ 2050년 입니다!"},
        {2024, 3, 1, true, "2024-3월은 윤달이 없습니다!"},
        {2023, 3, 1, true, "2023-3월은 윤달이 없습니다!"}, // 2023's leap month follows month 2
        {2024, 1, 30, false, "2024-1월은 29일 까지 입니다."},
        {2023, 2, 30, true, "2023-2월은 29일 까지 입니다."},
        // Never a date like Y-0-0 or one read past the month list.
        {2024, 0, 1, false, "2024-0월은 없습니다!"},
        {2024, 13, 1, false, "2024-13월은 없습니다!"},
        {2023, 12, 1, true, "2023-12월은 윤달이 없습니다!"},
        {2024, 1, 0, false, "2024-1월은 29일 까지 입니다."},
        {2024, 2, -3, false, "2024-2월은 30일 까지 입니다."},
    };
    for (const auto &c : cases) {
        int y = 7, m = 7, d = 7;
        std::string error;
        EXPECT_FALSE(LunarToSolar(c.y, c.m, c.d, c.leap, y, m, d, error)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ((Date{y, m, d}), (Date{7, 7, 7})) << "the outputs stay as they were";
    }
}

TEST(LunarToSolarThisYear, TakesMonthAndDayOfTheDate)
{
    // Start of an entry saved in 2020: lunar 8/15 written as 2020-08-15 10:30.
    const double start = *dt::encode({2020, 8, 15, 10, 30});
    EXPECT_EQ(LunarToSolarThisYear(2024, start), *dt::encodeDate(2024, 9, 17));
    EXPECT_EQ(LunarToSolarThisYear(2025, start), *dt::encodeDate(2025, 10, 6));
    EXPECT_EQ(LunarToSolarThisYear(2024, *dt::encodeDate(2020, 1, 30)), 0.0); // 2024 month 1 has 29 days
    EXPECT_EQ(LunarToSolarThisYear(2051, start), 0.0);
}

namespace {

int dayOfYear(int y, int m, int d)
{
    return int(*dt::encodeDate(y, m, d) - *dt::encodeDate(y, 1, 1)) + 1;
}

// The marked days of a year as (day of the year, key).
std::vector<std::pair<int, std::string>> markedDays(const std::vector<THolidayItem> &table, int year)
{
    YearDays days;
    HolidaysOfYear(table, year, days);
    std::vector<std::pair<int, std::string>> marked;
    for (std::size_t i = 0; i < days.size(); ++i)
        if (!days[i].empty()) marked.emplace_back(int(i) + 1, days[i]);
    return marked;
}

} // namespace

TEST(HolidayFile, ReadsLinesIntoRecords)
{
    const struct {
        std::string line;
        std::string key;
        bool lunar;
        int span, month, day, year;
        std::string name;
    } cases[] = {
        {"ho01=0|0|1/1|신정", "ho01", false, 0, 1, 1, 0, "신정"},
        {"ho02=1|3|1/1|설날", "ho02", true, 3, 1, 1, 0, "설날"},
        {"ho03=0|1|6/3|대통령선거|2026", "ho03", false, 1, 6, 3, 2026, "대통령선거"},
        {"hoABCDEFG=0|1|3/1|삼일절", "hoABCDE", false, 1, 3, 1, 0, "삼일절"},        // key cut to 7 bytes
        {"ho04=0|1|5/5|가나다라마바사아자차카|", "ho04", false, 1, 5, 5, 0, "가나다라마바사아자차"}, // name cut to 20 bytes
        {"ho05=2|1|12/25|성탄", "ho05", false, 1, 12, 25, 0, "성탄"},                // only "1" is lunar
        {"ho06=0|1|2/29|윤일", "ho06", false, 1, 2, 29, 0, "윤일"},                 // a leap day may be yearly
        {"ho07=1|1|12/30|그믐", "ho07", true, 1, 12, 30, 0, "그믐"},
    };
    for (const auto &c : cases) {
        THolidayItem h;
        std::string problem;
        ASSERT_TRUE(ParseHolidayLine(c.line, h, &problem)) << c.line << " " << problem;
        EXPECT_EQ(h.Key.str(), c.key);
        EXPECT_EQ(h.IsLunar, c.lunar) << c.line;
        EXPECT_EQ(h.Span, c.span) << c.line;
        EXPECT_EQ(h.Month, c.month) << c.line;
        EXPECT_EQ(h.Day, c.day) << c.line;
        EXPECT_EQ(h.Year, c.year) << c.line;
        EXPECT_EQ(h.Name.str(), c.name) << c.line;
    }
}

TEST(HolidayFile, SkipsBadLinesWithANote)
{
    const std::vector<std::string> lines = {
        "ho01=0|1|1/1|신정",
        "ho02=",               // only a key
        "ho03",                // no value at all
        "ho04=0|x|1/1|틀림",   // span not a number
        "ho05=1|3|13/1|틀림",  // no month 13
        "ho06=1|3|0/0|틀림",   // no month 0, day 0
        "ho07=1|1|1/31|틀림",  // no lunar month has 31 days
        "ho08=0|1|4/31|틀림",  // April has 30 days
        "ho09=0|1|2/29|틀림|2025", // not a leap year
        "ho10=0|1|3/1|틀림|이천", // year not a number
        "",
        "ho11=0|1|12/25|기독탄신일",
    };
    std::vector<std::string> notes;
    const auto table = ReadHolidayLines(lines, &notes);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].Key.str(), "ho01");
    EXPECT_EQ(table[1].Key.str(), "ho11");
    ASSERT_EQ(notes.size(), 9u);
    EXPECT_NE(notes[0].find("ho02="), std::string::npos) << notes[0];
    EXPECT_NE(notes[8].find("ho10="), std::string::npos) << notes[8];
}

TEST(HolidaysOfYear, MarksTheDaysOfEachHoliday)
{
    const auto table = ReadHolidayLines({
        "ho01=0|3|1/1|신정 연휴",     // solar with a span: the day before lies in the year before
        "ho02=1|3|1/1|설날",          // 2024-02-10
        "ho03=0|1|2/10|겹침",         // shares 2024-02-10: the later record wins it
        "ho04=0|1|5/1|근로자의 날|2024", // only in 2024
        "ho05=1|1|12/20|동지 무렵",    // lunar 2024-12-20 falls in 2025: in neither year's days
        "ho06=0|1|2/29|윤일",         // only in leap years
        "ho07=0|20|12/25|긴 연말",    // runs past the year's end: stops at 31 December
    });
    using Marks = std::vector<std::pair<int, std::string>>;
    Marks expected2024 = {{1, "ho01"}, {2, "ho01"}, {40, "ho02"}, {41, "ho03"}, {42, "ho02"},
                          {dayOfYear(2024, 2, 29), "ho06"}, {dayOfYear(2024, 5, 1), "ho04"}};
    for (int d = dayOfYear(2024, 12, 24); d <= 366; ++d)
        expected2024.emplace_back(d, "ho07");
    EXPECT_EQ(markedDays(table, 2024), expected2024);

    Marks expected2025 = {{1, "ho01"}, {2, "ho01"}};
    for (int d = dayOfYear(2025, 1, 28); d <= dayOfYear(2025, 1, 30); ++d)
        expected2025.emplace_back(d, "ho02");
    expected2025.emplace_back(41, "ho03");
    for (int d = dayOfYear(2025, 12, 24); d <= 365; ++d)
        expected2025.emplace_back(d, "ho07");
    EXPECT_EQ(markedDays(table, 2025), expected2025);
}

TEST(HolidayTable, FindsByWholeKeyAndTokensAreWhole)
{
    const auto table = ReadHolidayLines({"ho01=0|1|1/1|신정", "ho010=0|1|3/1|삼일절"});
    THolidayItem h;
    ASSERT_TRUE(FindHoliday(table, "ho010", h));
    EXPECT_EQ(h.Name.str(), "삼일절");
    EXPECT_FALSE(FindHoliday(table, "ho0", h)); // never the first record in place of an unknown key
    EXPECT_EQ(h.Key.str(), "");
    EXPECT_FALSE(FindHoliday({}, "ho01", h));

    std::string list;
    for (const char *token : {"ho010", "sc00001", "ho01", "sc00001", "ho010"})
        AddToken(list, token);
    EXPECT_EQ(list, "ho010|sc00001|ho01");
    EXPECT_TRUE(HasToken(list, "ho01"));
    EXPECT_FALSE(HasToken(list, "sc0000"));
    EXPECT_FALSE(HasToken("", ""));
    AddToken(list, "");
    EXPECT_EQ(list, "ho010|sc00001|ho01");
}
