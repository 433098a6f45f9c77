/*
 * Checks the conversion between a day-number double and civil date fields, and the rounding, text,
 * arithmetic, weekday, formatting, Qt and clock helpers around it. Day 0 is 1899-12-30, the whole
 * part counts days, and the fraction is the time of day counted forward, even when the number is
 * negative. Most tests walk a table of cases and stream the input into the message, so that a
 * failing row can be told. The decimal text test and the injected clock test change process-wide
 * state and put it back before they end.
 */
#include "platform/datetime.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <locale>

namespace {

std::string show(const dt::Civil &c)
{
    char buf[64];
    // Valid fields take 23 characters. snprintf stops at the buffer's size, so wrong fields from a
    // broken decode end in a failed comparison, not an overrun.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second, c.msec);
    return buf;
}

TEST(DateTime, KnownValuesDecodeAndEncode)
{
    struct Case {
        double value;
        const char *civil;
        bool canonical; // encode(decode(value)) gives the value back
    } cases[] = {
        {0, "1899-12-30 00:00:00.000", true},
        {1, "1899-12-31 00:00:00.000", true},
        {2, "1900-01-01 00:00:00.000", true},
        {61, "1900-03-01 00:00:00.000", true}, // 1900 is no leap year
        {36585, "2000-02-29 00:00:00.000", true},
        {45292, "2024-01-01 00:00:00.000", true},
        {45292.75, "2024-01-01 18:00:00.000", true},
        {45292.5 + 1.0 / 86400, "2024-01-01 12:00:01.000", true},
        {-1, "1899-12-29 00:00:00.000", true},
        {-1.25, "1899-12-29 06:00:00.000", true}, // the fraction counts forward from the day
        {-1.75, "1899-12-29 18:00:00.000", true},
        {-0.25, "1899-12-30 06:00:00.000", false}, // same moment as 0.25
        {-693593, "0001-01-01 00:00:00.000", true},
        {2958465, "9999-12-31 00:00:00.000", true},
    };
    for (const auto &c : cases) {
        const dt::Civil civil = dt::decode(c.value);
        EXPECT_EQ(show(civil), c.civil) << c.value;
        if (c.canonical) {
            const auto back = dt::encode(civil);
            // Leaves the test on an empty optional, because the next line dereferences it.
            ASSERT_TRUE(back.has_value()) << c.value;
            EXPECT_DOUBLE_EQ(*back, c.value) << c.civil;
        }
    }
    // -0.25 is day 0 plus a quarter day, and day 0 has no negative form of its own, so encoding
    // gives 0.25.
    EXPECT_DOUBLE_EQ(*dt::encode(dt::decode(-0.25)), 0.25);
    EXPECT_DOUBLE_EQ(*dt::encodeDate(2024, 1, 1), 45292);
    EXPECT_DOUBLE_EQ(*dt::encodeTime(18, 0), 0.75);
}

// Two policies side by side: encoding answers bad fields with an empty optional, while decoding
// pulls a wild number to a valid moment.
TEST(DateTime, InvalidFieldsAreRefusedAndWildValuesClamped)
{
    EXPECT_FALSE(dt::encodeDate(2023, 2, 29));
    EXPECT_TRUE(dt::encodeDate(2024, 2, 29));
    // 1900 is divisible by 100 but not by 400, so it has no February 29, unlike 2000 in the table
    // above.
    EXPECT_FALSE(dt::encodeDate(1900, 2, 29));
    EXPECT_FALSE(dt::encodeDate(2024, 13, 1));
    EXPECT_FALSE(dt::encodeDate(2024, 4, 31));
    EXPECT_FALSE(dt::encodeDate(0, 1, 1));
    EXPECT_FALSE(dt::encodeDate(10000, 1, 1));
    EXPECT_FALSE(dt::encodeTime(24, 0));
    EXPECT_FALSE(dt::encodeTime(0, 60));
    EXPECT_FALSE(dt::encodeTime(0, 0, 0, 1000));
    EXPECT_FALSE(dt::encode(dt::Civil{2024, 1, 1, 12, 0, 60, 0}));

    EXPECT_EQ(show(dt::decode(std::nan(""))), "1899-12-30 00:00:00.000");
    EXPECT_EQ(show(dt::decode(1e300)), "9999-12-31 23:59:59.999");
    EXPECT_EQ(show(dt::decode(-1e300)), "0001-01-01 00:00:00.000");
    EXPECT_EQ(show(dt::decode(INFINITY)), "9999-12-31 23:59:59.999");
}

TEST(DateTime, MillisecondsRoundToNearest)
{
    // One millisecond as a fraction of a day. Doubles near 45292 lie about 0.0006 ms apart, so the
    // offsets of 0.3 to 0.6 ms below survive the addition.
    const double ms = 1.0 / 86400000;
    EXPECT_EQ(show(dt::decode(45292.75 + 0.4 * ms)), "2024-01-01 18:00:00.000");
    EXPECT_EQ(show(dt::decode(45292.75 + 0.6 * ms)), "2024-01-01 18:00:00.001");
    // 17:59:59.9994 is nearer to .999 than to the full hour, so the result falls back across
    // second, minute and hour.
    EXPECT_EQ(show(dt::decode(45292.75 - 0.6 * ms)), "2024-01-01 17:59:59.999");
    // Less than half a millisecond before midnight is the next day.
    EXPECT_EQ(show(dt::decode(45293 - 0.3 * ms)), "2024-01-02 00:00:00.000");
    // dayNumber has to round as decode does. Cutting off the fraction would give 45292 for a
    // moment that decode shows as the 2nd.
    EXPECT_EQ(dt::dayNumber(45293 - 0.3 * ms), 45293);
    EXPECT_EQ(show(dt::decode(*dt::encode(dt::Civil{2024, 1, 1, 23, 59, 59, 999}))), "2024-01-01 23:59:59.999");
}

TEST(DateTime, RoundsHalfToEven)
{
    struct Case {
        double in;
        double out;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.5001, 3}};
    for (const auto &c : cases) {
        EXPECT_EQ(dt::roundHalfEven(c.in), c.out) << c.in;
        EXPECT_EQ(dt::roundToInt(c.in), static_cast<std::int64_t>(c.out)) << c.in;
    }
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these inputs
    // need fixed results.
    EXPECT_EQ(dt::roundToInt(std::nan("")), 0);
    EXPECT_EQ(dt::roundToInt(1e30), INT64_MAX);
}

// Created with new and handed to a std::locale, which counts its users and deletes it along with
// the last locale that holds it.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(DateTime, DecimalTextWritesPointAndReadsPointOrComma)
{
    // A program-wide locale with a decimal comma must not leak into the files.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    EXPECT_EQ(dt::toDecimalText(45292.75), "45292.75");
    EXPECT_EQ(dt::toDecimalText(-1.25), "-1.25");
    // Restored before the first ASSERT below, since a failing ASSERT leaves the test and would
    // keep the comma for later tests.
    std::locale::global(previous);

    EXPECT_EQ(dt::toDecimalText(0), "0");
    EXPECT_EQ(dt::toDecimalText(-0.0), "0");
    EXPECT_EQ(dt::toDecimalText(45292), "45292");
    EXPECT_EQ(dt::toDecimalText(std::nan("")), "0");
    for (double v : {45292.123456789012, 1.0 / 3, -693593.999, 2958465.99999998}) {
        const auto back = dt::parseDecimal(dt::toDecimalText(v));
        ASSERT_TRUE(back.has_value()) << v;
        // Compared exactly: the text must carry enough digits to give the same double back.
        // EXPECT_DOUBLE_EQ would let a difference of a few last bits pass.
        EXPECT_EQ(*back, v) << dt::toDecimalText(v);
    }

    struct Good {
        const char *text;
        double value;
    } good[] = {{"45292.75", 45292.75}, {"45292,75", 45292.75}, {" 1.5\t", 1.5}, {"-1,25", -1.25}, {"+2", 2},
                {"1e3", 1000},          {"1,5E-1", 0.15},      {".5", 0.5},     {"5.", 5}};
    for (const auto &g : good) {
        const auto v = dt::parseDecimal(g.text);
        ASSERT_TRUE(v.has_value()) << g.text;
        EXPECT_DOUBLE_EQ(*v, g.value) << g.text;
    }
    // Only one separator may appear, so "1.000,5" with a thousands mark is refused. "nan", "inf"
    // and "0x10" are refused although strtod reads them, and "1e999" because it overflows a
    // double.
    for (const char *bad : {"", " ", ".", "-", "abc", "1.2.3", "1,2.5", "1e", "--1", "1 2", "12a", "nan", "inf",
                            "1e999", "0x10", "1.000,5"})
        EXPECT_FALSE(dt::parseDecimal(bad).has_value()) << bad;
}

TEST(DateTime, DayAndMinuteArithmeticIsExactAcrossTheOrigin)
{
    // 1899-12-29 18:00 and 1899-12-30 06:00 lie twelve hours apart although the numbers differ by 2.
    EXPECT_EQ(dt::daysBetween(-1.75, 0.25), 0);
    // Counted from the origin, -1.75 is minute -1440 + 1080 = -360 and 0.25 is minute 360, which
    // makes 720. Subtracting the raw numbers would give 2 days, or 2880 minutes.
    EXPECT_EQ(dt::minutesBetween(-1.75, 0.25), 720);
    EXPECT_EQ(dt::minutesBetween(0.25, -1.75), 720);
    EXPECT_DOUBLE_EQ(dt::addMinutes(-1.75, 360), 0);
    // Compared as text because -0.25 and 0.25 name the same moment and either would do.
    EXPECT_EQ(show(dt::decode(dt::addDays(-1.25, 1))), "1899-12-30 06:00:00.000");
    EXPECT_EQ(show(dt::decode(dt::addMinutes(45292.75, 24 * 60 + 30))), "2024-01-02 18:30:00.000");
    EXPECT_EQ(show(dt::decode(dt::addMinutes(45292, -1))), "2023-12-31 23:59:00.000");
    // Only whole days count: the distance here is 1.95 days, and two days are reached at exactly
    // the same time of day.
    EXPECT_EQ(dt::daysBetween(45292.75, 45290.8), 1);
    EXPECT_EQ(dt::daysBetween(45292.75, 45290.75), 2);
    // Whole minutes do not lose one to floating-point error: 10:00 - 09:59 is one minute.
    EXPECT_EQ(dt::minutesBetween(*dt::encode({2024, 1, 1, 10, 0}), *dt::encode({2024, 1, 1, 9, 59})), 1);

    // The day is the whole part cut toward zero. Rounding down would give -2 here and -1 for
    // -0.25.
    EXPECT_EQ(dt::dayNumber(-1.25), -1);
    EXPECT_EQ(dt::dayNumber(-0.25), 0);
    EXPECT_EQ(dt::minuteOfDay(-1.25), 360);
    EXPECT_EQ(dt::minuteOfDay(45292.75), 1080);
    EXPECT_DOUBLE_EQ(dt::datePart(-1.25), -1);
    EXPECT_DOUBLE_EQ(dt::timePart(-1.25), 0.25);
    EXPECT_DOUBLE_EQ(dt::datePart(45292.75), 45292);
    EXPECT_DOUBLE_EQ(dt::timePart(45292.75), 0.75);
    // The time of day in the first argument is dropped: 45292.3 counts as 45292 before 0.75 is
    // added.
    EXPECT_DOUBLE_EQ(dt::composeDateTime(45292.3, 0.75), 45292.75);
    // On a negative day the fraction is subtracted, as it counts forward from the day. Plain
    // addition would give -0.25, which is a different day.
    EXPECT_DOUBLE_EQ(dt::composeDateTime(-1, 0.75), -1.75);
    EXPECT_DOUBLE_EQ(dt::fromDayAndMinute(45292, 1080), 45292.75);
    // A negative minute reaches back into the day before: 360 minutes before midnight is 18:00.
    EXPECT_DOUBLE_EQ(dt::fromDayAndMinute(45292, -360), 45291.75);
}

TEST(DateTime, WeekdaysAndKoreanNames)
{
    // Weekdays run from 1 for Sunday to 7 for Saturday, and day 0 is a Saturday. 45292 leaves 2
    // when divided by 7, a Monday. Below zero a plain % would turn negative, but day -1 must give
    // 6.
    struct Case {
        double value;
        int dow;
        const char *shortName;
        const char *longName;
    } cases[] = {
        {0, 7, "토", "토요일"},        {1, 1, "일", "일요일"},     {45292, 2, "월", "월요일"},
        {45292.99, 2, "월", "월요일"}, {45295, 5, "목", "목요일"}, {-1, 6, "금", "금요일"},
        {-1.75, 6, "금", "금요일"},    {-7, 7, "토", "토요일"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dt::dayOfWeek(c.value), c.dow) << c.value;
        EXPECT_EQ(dt::shortDayName(c.dow), c.shortName) << c.value;
        EXPECT_EQ(dt::longDayName(c.dow), c.longName) << c.value;
    }
    EXPECT_EQ(dt::shortDayName(0), "");
    EXPECT_EQ(dt::longDayName(8), "");
    EXPECT_EQ(dt::amPmName(0), "오전");
    EXPECT_EQ(dt::amPmName(11), "오전");
    EXPECT_EQ(dt::amPmName(12), "오후");
    EXPECT_EQ(dt::amPmName(23), "오후");
}

TEST(DateTime, FormatsOldPatterns)
{
    // One-digit fields show whether a pattern pads: hh:nn:ss gives 13:05:09, while h:n:s.z gives
    // 13:5:9.7.
    const double afternoon = *dt::encode({2024, 1, 1, 13, 5, 9, 7}); // a Monday
    const double midnight = 45292;
    const double noon = 45292.5;
    const double morning = *dt::encode({2024, 11, 23, 9, 30});
    // An unquoted am/pm marker puts the hours on the twelve-hour clock: 13 becomes 01, and both
    // midnight and noon become 12. Quotes are removed and their content is copied as it stands,
    // and a slash between date fields comes out as a dash.
    struct Case {
        const char *pattern;
        double value;
        const char *out;
    } cases[] = {
        {"yyyy.mm.dd hh:nn:ss", afternoon, "2024.01.01 13:05:09"},
        {"yy.mm.dd", afternoon, "24.01.01"},
        {"hh:nn", afternoon, "13:05"},
        {"hh:mm", afternoon, "13:05"}, // m right after an hour is minutes
        {"mm월 dd일 ampm hh:nn ", afternoon, "01월 01일 오후 01:05 "},
        {"m월 d일 ampm hh:nn", morning, "11월 23일 오전 09:30"},
        {"ampm hh:nn", midnight, "오전 12:00"},
        {"ampm hh:nn", noon, "오후 12:00"},
        {"hh:nn", midnight, "00:00"},
        {"[시작] ampm hh:nn", afternoon, "[시작] 오후 01:05"},
        {"yyyy-mm-dd ampm hh:nn", afternoon, "2024-01-01 오후 01:05"},
        {"yyyy년 m월 d일", afternoon, "2024년 1월 1일"},
        {"ddd dddd", afternoon, "월 월요일"},
        {"mmm", morning, "11월"},
        {"yyyymmdd", morning, "20241123"},
        {"yyyy/mm/dd", afternoon, "2024-01-01"},
        {"h:n:s.z zzz", afternoon, "13:5:9.7 007"},
        {"am/pm AM/PM a/p A/P h", afternoon, "pm PM p P 1"},
        {"'yyyy' \"hh\" yyyy", afternoon, "yyyy hh 2024"},
        {"'ampm' hh", afternoon, "ampm 13"}, // quoted am/pm does not switch the clock
        {"x.d", afternoon, "x.1"}, // letters that are no pattern stay
    };
    for (const auto &c : cases) EXPECT_EQ(dt::formatDateTime(c.pattern, c.value), c.out) << c.pattern;
}

TEST(DateTime, QtEdgeUsesLocalFields)
{
    const QDateTime local(QDate(2024, 1, 1), QTime(18, 0, 0, 250), Qt::LocalTime);
    const double v = 45292.75 + 250.0 / 86400000;
    EXPECT_EQ(dt::toQDateTime(v), local);
    ASSERT_TRUE(dt::fromQDateTime(local).has_value());
    EXPECT_DOUBLE_EQ(*dt::fromQDateTime(local), v);
    // The same moment given in UTC reads as the local wall time.
    EXPECT_DOUBLE_EQ(*dt::fromQDateTime(local.toUTC()), v);
    EXPECT_EQ(dt::toQDate(-1.25), QDate(1899, 12, 29));
    EXPECT_DOUBLE_EQ(*dt::fromQDate(QDate(2024, 1, 1)), 45292);
    EXPECT_FALSE(dt::fromQDateTime(QDateTime()).has_value());
    EXPECT_FALSE(dt::fromQDate(QDate()).has_value());
    // QDate can hold the year 10000, but encoding ends with 9999, so the result is empty and not
    // clamped.
    EXPECT_FALSE(dt::fromQDate(QDate(10000, 1, 1)).has_value());
}

TEST(DateTime, OffsetClockFollowsItsBaseMovedBySeconds)
{
    dt::ManualClock base(*dt::encode({2024, 12, 31, 23, 30, 0, 0}));
    // 2400 seconds after 23:30 is 00:10, so day, month and year all have to change.
    const dt::OffsetClock ahead(base, 40 * 60);
    const dt::OffsetClock behind(base, -90);
    EXPECT_EQ(show(dt::decode(ahead.now())), "2025-01-01 00:10:00.000"); // over the year's end
    EXPECT_EQ(show(dt::decode(behind.now())), "2024-12-31 23:28:30.000");
    // The base is read again at each now(), so moving it by 5 minutes moves the offset clock as
    // well.
    base.advanceMinutes(5);
    EXPECT_EQ(show(dt::decode(ahead.now())), "2025-01-01 00:15:00.000");
}

TEST(DateTime, ClockCanBeInjected)
{
    dt::ManualClock manual(45292.75);
    // The global clock now points at a local object, so it has to be reset before this test
    // returns.
    dt::setClock(&manual);
    EXPECT_DOUBLE_EQ(dt::now(), 45292.75);
    EXPECT_DOUBLE_EQ(dt::today(), 45292);
    manual.advanceMinutes(6 * 60 + 1);
    EXPECT_EQ(show(dt::decode(dt::now())), "2024-01-02 00:01:00.000");
    EXPECT_DOUBLE_EQ(dt::today(), 45293);
    dt::setClock(nullptr);

    const double system = dt::now();
    const double qt = *dt::fromQDateTime(QDateTime::currentDateTime());
    // The two clocks are read one after the other and may fall on either side of a full minute, so
    // one minute of difference is allowed.
    EXPECT_LT(dt::minutesBetween(system, qt), 2);
}

} // namespace
