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
