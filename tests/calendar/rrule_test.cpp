// Recurrence rules: the dates of a year against the table written by gen_rrule_table.py (the
// dates of a recurrence engine of the iCalendar standard), and the Korean texts.

#include "calendar/rrule.h"

#include "platform/datetime.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

// The fields stand in the order of the table's columns, because a row is filled by position.
// Moving a field without moving its column would mix up the texts without a compile error, as all
// of them are strings.
struct TableRow {
    std::string name, rule, start, zone, dates2024, dates2025, description, summary;
};

// Splits a line and keeps its empty fields, so the columns stay in place: "a,,b" gives three
// items. An empty string gives an empty list.
std::vector<std::string> splitOn(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, sep))
        out.push_back(item);
    // getline reports no last item after a closing separator, so "a," would give one field instead
    // of two. Without this step a table row whose last column is empty would have seven columns
    // and be refused.
    if (!s.empty() && s.back() == sep)
        out.push_back({});
    return out;
}

// Reads the rows and skips blank lines and # lines. A file that cannot be opened gives an empty
// list rather than an error; the minimum row count in the table test catches that.
std::vector<TableRow> readTable()
{
    std::ifstream in(MIRELLON_SOURCE_DIR "/tests/calendar/recurrence_table.tsv");
    std::vector<TableRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto c = splitOn(line, '\t');
        if (c.size() != 8) {
            // ADD_FAILURE marks the test as failed and goes on, so one bad line does not hide the
            // others. An ASSERT would not compile here, since it returns without a value.
            ADD_FAILURE() << "bad table line: " << line;
            continue;
        }
        TableRow r{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
        // A rule of several lines is stored on one table line with a backslash and an n for each
        // break. Each pass turns the first such pair into a real line break; the loop ends because
        // a replacement never forms a new pair.
        for (std::size_t at; (at = r.rule.find("\\n")) != std::string::npos;)
            r.rule.replace(at, 2, "\n");
        rows.push_back(r);
    }
    return rows;
}

// Reads by fixed positions, so the month, day, hour and minute need their leading zeros: in
// "2025-12-30 10:00" the hour is at 11 and the minute at 14.
double at(const std::string &text) // "yyyy-mm-dd hh:mm"
{
    return *dt::encode(dt::Civil{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                                 std::stoi(text.substr(8, 2)), std::stoi(text.substr(11, 2)),
                                 std::stoi(text.substr(14, 2)), 0, 0});
}

// Joins the days with commas, the form the table uses, so a mismatch prints both lists as text. No
// dates give an empty string, which matches an empty table column.
std::string datesText(const std::vector<double> &dates)
{
    std::string out;
    for (double d : dates)
        out += (out.empty() ? "" : ",") + dt::formatDateTime("yyyy-mm-dd", d);
    return out;
}

TEST(RecurrenceTable, DatesOfEachYearAndTheTextsMatchTheStandardEngine)
{
    const auto rows = readTable();
    // Without a minimum, a missing or nearly empty table would leave the loop with nothing to
    // check and the test would pass.
    ASSERT_GE(rows.size(), 40u);
    for (const TableRow &row : rows) {
        SCOPED_TRACE(row.name + ": " + row.rule);
        const double start = at(row.start);
        for (int year : {2024, 2025}) {
            // The steady clock is not moved by changes of the system time. Only the expansion lies
            // between the two readings, so the comparisons do not count against the limit.
            const auto began = std::chrono::steady_clock::now();
            const std::vector<double> dates = recurrenceDates(row.rule, year, start, row.zone);
            const auto took = std::chrono::steady_clock::now() - began;
            EXPECT_LT(took, std::chrono::milliseconds(500)) << year;
            EXPECT_EQ(datesText(dates), year == 2024 ? row.dates2024 : row.dates2025) << year;
            for (double d : dates)
                EXPECT_EQ(dt::minuteOfDay(d), dt::minuteOfDay(start)) << "time of day kept";
        }
        EXPECT_EQ(DescribeRecurrence(row.rule), row.description);
        EXPECT_EQ(RecurrenceSummary(row.rule), row.summary);
    }
}

TEST(Recurrence, ExpandRecurrenceListsDecimalDateTimesAndClearsTheList)
{
    std::vector<std::string> dates = {"left over"};
    // The occurrences are 30 and 31 December and 1 January, and only the two in the asked year are
    // listed. The entry left in the list has to go, or the size would be 3.
    ExpandRecurrence("RRULE:FREQ=DAILY;COUNT=3", 2025, dates, at("2025-12-30 10:00"), "Asia/Seoul");
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dt::parseDecimal(dates[0]), at("2025-12-30 10:00"));
    EXPECT_EQ(dt::parseDecimal(dates[1]), at("2025-12-31 10:00"));
    // The third occurrence belongs to the next year, and the count is still honoured there.
    ExpandRecurrence("RRULE:FREQ=DAILY;COUNT=3", 2026, dates, at("2025-12-30 10:00"), "Asia/Seoul");
    // COUNT runs from the start of the recurrence and not from 1 January of the asked year. Two
    // occurrences are used up in 2025, so one remains; a fresh count would give three.
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dt::parseDecimal(dates[0]), at("2026-01-01 10:00"));
}

TEST(Recurrence, OnlyRuleLinesAddDates)
{
    const double start = at("2025-03-03 10:00");
    // An exclusion rule or a line of another kind is no rule to expand.
    EXPECT_TRUE(recurrenceDates("EXRULE:FREQ=DAILY", 2025, start, "Asia/Seoul").empty());
    EXPECT_TRUE(recurrenceDates("RDATE:20250305T100000", 2025, start, "Asia/Seoul").empty());
    // Google's array of lines, given line by line.
    const std::vector<std::string> lines = {"RRULE:FREQ=DAILY;COUNT=3", "EXDATE;TZID=Asia/Seoul:20250304T100000"};
    // An excluded day still uses up one of the count: 3, 4 and 5 March are the three occurrences,
    // the 4th is taken out and the 6th does not replace it.
    EXPECT_EQ(datesText(recurrenceDates(lines, 2025, start, "Asia/Seoul")), "2025-03-03,2025-03-05");
    // Years before the start and years after the end give nothing.
    EXPECT_TRUE(recurrenceDates(lines, 2024, start, "Asia/Seoul").empty());
    EXPECT_TRUE(recurrenceDates(lines, 2026, start, "Asia/Seoul").empty());
}

// The cases are awkward in different ways: huge counts, 30 February that never comes and so never
// reaches its count, intervals of 0 and -5 that would not move forward if taken as written, and
// one of 99999999999, too large for a 32-bit integer.
TEST(Recurrence, RulesThatCouldRunLongEndQuickly)
{
    // Long walks from an early start to a late year, with counts that have to be followed.
    const struct {
        const char *rule;
        const char *start;
        int year;
    } cases[] = {
        {"RRULE:FREQ=DAILY;COUNT=100000000", "1900-01-01 10:00", 9999},
        {"RRULE:FREQ=YEARLY;BYDAY=MO,TU,WE,TH,FR;COUNT=100000000", "1900-01-01 10:00", 2400},
        {"RRULE:FREQ=MONTHLY;BYMONTHDAY=30;BYMONTH=2;COUNT=5", "1900-01-01 10:00", 9999},
        {"RRULE:FREQ=WEEKLY;INTERVAL=0;BYDAY=SU;COUNT=99999999", "1900-01-01 10:00", 5000},
        {"RRULE:FREQ=DAILY;INTERVAL=-5", "0001-01-01 10:00", 9999},
        {"RRULE:FREQ=YEARLY;INTERVAL=99999999999", "2000-01-01 10:00", 2025},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        const auto began = std::chrono::steady_clock::now();
        // The dates are thrown away; the test is about time alone and makes no claim about what
        // such rules yield.
        recurrenceDates(c.rule, c.year, at(c.start), "Asia/Seoul");
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    }
}

TEST(RecurrenceText, OrdinalsAndNames)
{
    // Words are used up to four and digits from 5 on. Negative numbers count from the end with the
    // same wording after a prefix, except -1, which is the bare word for last.
    const std::pair<int, const char *> ordinals[] = {{1, "첫번째"}, {2, "두번째"}, {3, "세번째"},
                                                     {4, "네번째"}, {5, "5번째"},  {0, "0번째"},
                                                     {-1, "마지막"}, {-2, "마지막에서 두번째"},
                                                     {-5, "마지막에서 5번째"}};
    for (const auto &[n, text] : ordinals)
        EXPECT_EQ(OrdinalText(n), text) << n;
    EXPECT_EQ(FreqName("MONTHLY"), "매월");
    EXPECT_EQ(FreqName("HOURLY"), "");
    EXPECT_EQ(DayName("SU"), "일");
    EXPECT_EQ(DayName("XX"), "");
}

// The description keeps the parts in the order they are written, while the summary is a short
// form. For the 20-byte cut at the end: a Korean syllable takes two bytes in CP949, so the kept
// text is 6 + 1 + 4 * 3 = 19 bytes, and the next syllable would need byte 21.
TEST(RecurrenceText, DescriptionsAndSummariesWordForWord)
{
    const struct {
        const char *rule, *description, *summary;
    } cases[] = {
        {"RRULE:FREQ=MONTHLY;BYMONTHDAY=-2", "매월, 마지막에서 두번째날", "매월-2일"},
        {"RRULE:FREQ=WEEKLY;BYDAY=MO;INTERVAL=2;COUNT=10", "매주, 월요일, 2주마다, 10회만", "매주월"},
        // The unit word comes from the FREQ part written before INTERVAL.
        {"RRULE:INTERVAL=2;FREQ=DAILY", "2마다, 매일", "매일"},
        {"FREQ=WEEKLY;BYDAY=MO", "", ""},
        {"", "", ""},
    };
    // A rule without its RRULE: prefix gives empty texts, just as an empty string does, so callers
    // can pass on whatever an entry holds.
    for (const auto &c : cases) {
        EXPECT_EQ(DescribeRecurrence(c.rule), c.description) << c.rule;
        EXPECT_EQ(RecurrenceSummary(c.rule), c.summary) << c.rule;
    }
    // Within a recurrence of several lines the texts describe its rule.
    EXPECT_EQ(DescribeRecurrence("EXDATE:20250127T010000Z\r\nRRULE:FREQ=YEARLY;UNTIL=20300101"),
              "매년, 2030년 1월 1일까지");
    // A 20-byte state field holds the head of the summary without a broken character.
    EXPECT_EQ(text::cutCp949(RecurrenceSummary("RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU"), 20),
              "매주월,화,수,목,금,");
}

TEST(RecurrenceText, ParseRRuleDateReadsTheDateOfAValue)
{
    // Only the eight digits of the date count. The time and the Z are passed over and no zone
    // shift is made, so the day stays 30 June.
    EXPECT_EQ(ParseRRuleDate("20250630T000000Z"), dt::encodeDate(2025, 6, 30));
    EXPECT_EQ(ParseRRuleDate("20240229"), dt::encodeDate(2024, 2, 29));
    // The value has eight digits but names no real day, so the result is nullopt rather than a
    // date rolled over into March. The 29 February above is accepted because 2024 is a leap year.
    EXPECT_EQ(ParseRRuleDate("20250230"), std::nullopt);
    EXPECT_EQ(ParseRRuleDate("2025"), std::nullopt);
}

} // namespace
