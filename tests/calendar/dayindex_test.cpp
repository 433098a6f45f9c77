// The year index files of the local schedule: repeat codes over a year, payment days moved to
// business days, and the next occurrence of an entry.

#include "calendar/dayindex.h"

#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>
#include <sstream>

namespace {

struct EntrySpec {
    std::string key;
    int kind;
    int code;
    dt::Civil start;
    bool lunar = false;
    int span = 0;
    bool timed = false;
    dt::Civil created = {2024, 6, 1};
};

std::unique_ptr<TScheduleItem> entry(const EntrySpec &s)
{
    auto e = std::make_unique<TScheduleItem>();
    e->Key = s.key;
    e->Kind = s.kind;
    e->RepeatCode = s.code;
    e->Start = *dt::encode(s.start);
    e->End = dt::addDays(e->Start, s.span);
    e->IsLunar = s.lunar;
    e->SpanDays = s.span;
    e->UseTime = s.timed;
    e->Created = *dt::encode(s.created);
    return e;
}

CalendarData dataOf(const std::vector<std::string> &holidays, const std::vector<EntrySpec> &entries)
{
    CalendarData data;
    data.HolidayTable = ReadHolidayLines(holidays);
    for (const EntrySpec &s : entries)
        data.ScheduleList.push_back(entry(s));
    return data;
}

std::string readFile(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

int dayOfYear(int y, int m, int d)
{
    return int(*dt::encodeDate(y, m, d) - *dt::encodeDate(y, 1, 1)) + 1;
}

// "mm-dd" of the days of Year whose line in the raw index holds the key.
std::vector<std::string> datesOf(const CalendarData &data, int year, const std::string &key)
{
    const RawYearIndex raw = ComputeRawYearIndex(data, year);
    std::vector<std::string> dates;
    const double first = *dt::encodeDate(year, 1, 1);
    for (std::size_t i = 0; i < raw.Days.size(); ++i)
        if (HasToken(raw.Days[i], key)) dates.push_back(dt::formatDateTime("mm-dd", first + double(i)));
    return dates;
}

class DayIndex : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::string folder() const { return dir_.path().toStdString(); }
    std::string file(int year) const { return readFile(YearIndexFile(folder(), year)); }
    std::string payments(int year) const { return readFile(PaymentIndexFile(folder(), year)); }

private:
    QTemporaryDir dir_;
};

} // namespace

// One entry of each sort over two years, with a holiday set of a solar and a lunar three-day day.
TEST_F(DayIndex, ListsEveryKindOfEntryOverTwoYears)
{
    const CalendarData data = dataOf({"ho01=0|1|1/1|신정", "ho02=1|3|1/1|설날"},
                                     {
                                         {"sc00001", KindTodo, 15, {2025, 12, 5}},      // every Friday from 5 Dec 2025
                                         {"sc00002", KindTodo, 231, {2025, 9, 10}},     // every 31st from September 2025
                                         {"sc00003", KindMemorial, 1, {2023, 5, 20}},   // every 20 May
                                         {"sc00004", KindMemorial, 1, {2023, 8, 15}, true}, // every lunar 8/15
                                         {"sc00005", KindMemorial, 1, {2024, 2, 29}},   // 29 February
                                         {"sc00006", KindMeeting, 0, {2024, 12, 30}, false, 3}, // 30 Dec .. 2 Jan
                                     });
    ASSERT_TRUE(BuildYearIndex(data, 2024, folder()));
    ASSERT_TRUE(BuildYearIndex(data, 2025, folder()));
    EXPECT_EQ(file(2024), "1=ho01\r\n"
                          "40=ho02\r\n41=ho02\r\n42=ho02\r\n"  // 9..11 February
                          "60=sc00005\r\n"                     // 29 February
                          "141=sc00003\r\n"                    // 20 May
                          "261=sc00004\r\n"                    // 17 September
                          "365=sc00006\r\n366=sc00006\r\n");
    EXPECT_EQ(file(2025), "1=ho01|sc00006\r\n2=sc00006\r\n"   // the span goes on into January
                          "28=ho02\r\n29=ho02\r\n30=ho02\r\n"  // 28..30 January
                          "59=sc00005\r\n"                     // 28 February in a common year
                          "140=sc00003\r\n"                    // 20 May
                          "279=sc00004\r\n"                    // 6 October
                          "304=sc00002\r\n"                    // 31 October (September has no 31st)
                          "339=sc00001\r\n346=sc00001\r\n353=sc00001\r\n360=sc00001\r\n"
                          "365=sc00002\r\n");
    EXPECT_EQ(payments(2025), "<missing>");
}

// The repeat codes over 2025 for entries that started in 2024, and in their start year.
TEST(RepeatCodes, ExpandOverAYear)
{
    const struct {
        int code;
        dt::Civil start;
        std::vector<std::string> dates; // of 2025
    } cases[] = {
        {200, {2024, 3, 31},
         {"01-31", "02-28", "03-31", "04-30", "05-31", "06-30", "07-31", "08-31", "09-30", "10-31", "11-30", "12-31"}},
        {231, {2024, 3, 31}, {"01-31", "03-31", "05-31", "07-31", "08-31", "10-31", "12-31"}},
        {301, {2024, 3, 1},
         {"01-27", "02-24", "03-31", "04-28", "05-26", "06-30", "07-28", "08-25", "09-29", "10-27", "11-24", "12-29"}},
        {322, {2024, 3, 1},
         {"01-14", "02-11", "03-11", "04-08", "05-13", "06-10", "07-08", "08-12", "09-09", "10-14", "11-11", "12-09"}},
        {357, {2024, 3, 1}, {"03-30", "06-29", "08-31", "11-30"}}, // fifth Sundays: months without one are left out
        {215, {2025, 3, 20}, {"03-15", "04-15", "05-15", "06-15", "07-15", "08-15", "09-15", "10-15", "11-15", "12-15"}},
        {17, {2025, 11, 20}, {"11-23", "11-30", "12-07", "12-14", "12-21", "12-28"}},
        {1, {2020, 7, 4}, {"07-04"}},
        {0, {2025, 7, 4}, {"07-04"}},
        {0, {2024, 7, 4}, {}},
    };
    for (const auto &c : cases) {
        const CalendarData data = dataOf({}, {{"sc00001", KindTodo, c.code, c.start}});
        EXPECT_EQ(datesOf(data, 2025, "sc00001"), c.dates) << c.code;
    }
    // Weekly: every Monday of 2025 for an entry of 2024; from its start day in its start year.
    const CalendarData weekly = dataOf({}, {{"sc00001", KindTodo, 11, {2024, 6, 5}}});
    const auto mondays = datesOf(weekly, 2025, "sc00001");
    ASSERT_EQ(mondays.size(), 52u);
    EXPECT_EQ(mondays.front(), "01-06");
    EXPECT_EQ(mondays.back(), "12-29");
    EXPECT_EQ(datesOf(weekly, 2024, "sc00001").front(), "06-10");
}

// An entry's share of a year follows its start, not the day it was saved.
TEST(RepeatCodes, NothingBeforeTheStartYear)
{
    const CalendarData data = dataOf({}, {
                                             // saved after the day it is about
                                             {"sc00001", KindTodo, 0, {2024, 12, 28}, false, 0, false, {2025, 1, 2}},
                                             // saved in 2024, starting in December 2025
                                             {"sc00002", KindTodo, 11, {2025, 12, 15}},
                                             {"sc00003", KindTodo, 205, {2026, 2, 1}},
                                         });
    EXPECT_EQ(datesOf(data, 2024, "sc00001"), std::vector<std::string>{"12-28"});
    EXPECT_EQ(datesOf(data, 2024, "sc00002"), std::vector<std::string>{});
    EXPECT_EQ(datesOf(data, 2025, "sc00002"), (std::vector<std::string>{"12-15", "12-22", "12-29"}));
    EXPECT_EQ(datesOf(data, 2025, "sc00003"), std::vector<std::string>{});
}

// Lunar 12/1 falls on 11 January (of lunar 2023) and on 31 December (of lunar 2024) in 2024.
TEST(RepeatCodes, ALunarDateTwiceInOneSolarYearIsListedTwice)
{
    const CalendarData data = dataOf({}, {{"sc00001", KindMemorial, 1, {2022, 12, 1}, true},
                                          {"sc00002", KindMemorial, 0, {2024, 12, 1}, true}});
    EXPECT_EQ(datesOf(data, 2024, "sc00001"), (std::vector<std::string>{"01-11", "12-31"}));
    EXPECT_EQ(datesOf(data, 2024, "sc00002"), (std::vector<std::string>{"12-31"})); // not before its start
    // Lunar 2024-12-01 lies in 2024 and lunar 2025-12-01 in 2026: nothing in 2025.
    EXPECT_EQ(datesOf(data, 2025, "sc00002"), std::vector<std::string>{});
}

// Lunar day 30 exists only in the years whose month has it; such a year simply lacks the entry.
TEST(RepeatCodes, ALunarDayAMonthLacksIsAbsentThatYear)
{
    const CalendarData data = dataOf({}, {{"sc00001", KindMemorial, 1, {2020, 1, 30}, true}});
    EXPECT_EQ(datesOf(data, 2024, "sc00001"), std::vector<std::string>{}); // 2024 month 1 has 29 days
    EXPECT_EQ(datesOf(data, 2025, "sc00001"), std::vector<std::string>{"02-27"}); // 2025 month 1 has 30
}

TEST_F(DayIndex, MovesPaymentDaysToTheNextBusinessDay)
{
    // Fixture: 2025, the holidays 1/1 and 5/5; a payment day on 3 May (a Saturday; 5 May is a holiday).
    const CalendarData data = dataOf({"ho01=0|1|1/1|신정", "ho05=0|1|5/5|어린이날"},
                                     {
                                         {"sc00001", KindMeeting, 0, {2025, 3, 10}},
                                         {"sc00002", KindPayment, 1, {2024, 5, 3}},
                                         {"sc00003", KindTodo, 11, {2025, 12, 15}},
                                         {"sc00004", KindMemorial, 1, {2020, 1, 1}},
                                     });
    ASSERT_TRUE(BuildYearIndex(data, 2025, folder()));
    EXPECT_EQ(file(2025), "1=ho01|sc00004\r\n69=sc00001\r\n125=ho05\r\n349=sc00003\r\n356=sc00003\r\n"
                          "363=sc00003\r\n126=sc00002\r\n");
    EXPECT_EQ(payments(2025), "123=sc00002\r\n");

    // Building the next year leaves this year's moved payment where it is.
    const CalendarData may4 = dataOf({}, {{"sc00001", KindPayment, 1, {2024, 5, 4}}}); // Sat in 2024, Sun in 2025
    ASSERT_TRUE(BuildYearIndex(may4, 2024, folder()));
    ASSERT_TRUE(BuildYearIndex(may4, 2025, folder()));
    EXPECT_EQ(file(2024), "127=sc00001\r\n"); // Monday 6 May 2024
    EXPECT_EQ(file(2025), "125=sc00001\r\n"); // Monday 5 May 2025
}

TEST_F(DayIndex, BusinessDaysSkipWeekendsHolidaysAndPublicHolidayEntries)
{
    const struct {
        const char *what;
        std::vector<std::string> holidays;
        std::vector<EntrySpec> more;
        int expectedDay; // of 2025
    } cases[] = {
        {"Sunday 2 March -> Monday", {}, {}, dayOfYear(2025, 3, 3)},
        {"the Monday a holiday -> Tuesday", {"ho01=0|1|3/3|대체공휴일|2025"}, {}, dayOfYear(2025, 3, 4)},
        {"the Monday a kind-4 entry -> Tuesday", {}, {{"sc00009", KindHoliday, 0, {2025, 3, 3}}}, dayOfYear(2025, 3, 4)},
        {"a to-do on the Monday changes nothing", {}, {{"sc00009", KindTodo, 0, {2025, 3, 3}}}, dayOfYear(2025, 3, 3)},
    };
    for (const auto &c : cases) {
        std::vector<EntrySpec> entries = {{"sc00001", KindPayment, 0, {2025, 3, 2}}};
        entries.insert(entries.end(), c.more.begin(), c.more.end());
        const CalendarData data = dataOf(c.holidays, entries);
        ASSERT_TRUE(BuildYearIndex(data, 2025, folder()));
        const YearIndexLines lines = ReadYearIndex(YearIndexFile(folder(), 2025));
        std::vector<int> days;
        for (const auto &[day, tokens] : lines)
            if (HasToken(tokens, "sc00001")) days.push_back(day);
        EXPECT_EQ(days, std::vector<int>{c.expectedDay}) << c.what;
    }
}

// Two payments on one Saturday with another entry between them in list order: each payment key
// leaves the Saturday by itself, the other entry stays.
TEST_F(DayIndex, MovedPaymentsLeaveTheOtherTokensOfTheirDay)
{
    const CalendarData data = dataOf({}, {
                                             {"sc00001", KindPayment, 0, {2025, 3, 1}},
                                             {"sc00002", KindTodo, 0, {2025, 3, 1}},
                                             {"sc00003", KindPayment, 0, {2025, 3, 1}},
                                             {"sc00004", KindPayment, 0, {2025, 3, 8}},
                                         });
    ASSERT_TRUE(BuildYearIndex(data, 2025, folder()));
    EXPECT_EQ(file(2025), "60=sc00002\r\n62=sc00001|sc00003\r\n69=sc00004\r\n");
    EXPECT_EQ(payments(2025), "60=sc00001|sc00003\r\n67=sc00004\r\n");
}

TEST_F(DayIndex, APaymentAtTheYearsEndComesDueInJanuary)
{
    // 31 December 2022 is a Saturday; 1 January a holiday (and a Sunday).
    const CalendarData data = dataOf({"ho01=0|1|1/1|신정"}, {{"sc00001", KindPayment, 0, {2022, 12, 31}}});
    ASSERT_TRUE(BuildYearIndex(data, 2022, folder()));
    ASSERT_TRUE(BuildYearIndex(data, 2023, folder()));
    EXPECT_EQ(file(2022), "1=ho01\r\n365=sc00001\r\n"); // its own year keeps it on the nominal day
    EXPECT_EQ(file(2023), "1=ho01\r\n2=sc00001\r\n");

    // Thursday 31 December 2026 a holiday: due from 2 January 2027, a Saturday, so Monday the 4th.
    const CalendarData later = dataOf({"ho09=0|1|12/31|휴일|2026"}, {{"sc00001", KindPayment, 0, {2026, 12, 31}},
                                                                  {"sc00002", KindPayment, 0, {2026, 12, 18}}});
    ASSERT_TRUE(BuildYearIndex(later, 2027, folder()));
    EXPECT_EQ(file(2027), "4=sc00001\r\n"); // 18 December (a Friday) is not looked at
    // A late payment that stays in its year is not carried.
    const CalendarData staying = dataOf({}, {{"sc00001", KindPayment, 0, {2026, 12, 26}}}); // a Saturday
    ASSERT_TRUE(BuildYearIndex(staying, 2026, folder()));
    ASSERT_TRUE(BuildYearIndex(staying, 2027, folder()));
    EXPECT_EQ(file(2026), "362=sc00001\r\n"); // Monday 28 December
    EXPECT_EQ(file(2027), "");
}

TEST_F(DayIndex, SpansStopAtTheYearsEndAndGoOnInTheNext)
{
    const CalendarData data = dataOf({}, {{"sc00001", KindMeeting, 0, {2025, 12, 30}, false, 3},
                                          {"sc00002", KindMeeting, 14, {2025, 12, 1}, false, 1}}); // Thursdays, two days
    ASSERT_TRUE(BuildYearIndex(data, 2025, folder()));
    ASSERT_TRUE(BuildYearIndex(data, 2026, folder()));
    EXPECT_EQ(file(2025), "338=sc00002\r\n339=sc00002\r\n345=sc00002\r\n346=sc00002\r\n352=sc00002\r\n"
                          "353=sc00002\r\n359=sc00002\r\n360=sc00002\r\n364=sc00001\r\n365=sc00001\r\n");
    const std::string head2026 = "1=sc00001|sc00002\r\n2=sc00001|sc00002\r\n8=sc00002\r\n9=sc00002\r\n15=sc00002\r\n";
    EXPECT_EQ(file(2026).substr(0, head2026.size()), head2026);
}

TEST_F(DayIndex, RawIndexWritesNoStalePaymentListAndDeleteTmpFilesClearsTheFolder)
{
    const CalendarData paying = dataOf({}, {{"sc00001", KindPayment, 0, {2025, 3, 1}}});
    ASSERT_TRUE(WriteRawYearIndex(paying, 2025, folder()));
    EXPECT_EQ(file(2025), "60=sc00001\r\n"); // not moved
    EXPECT_EQ(payments(2025), "60=sc00001\r\n");
    const CalendarData empty;
    ASSERT_TRUE(WriteRawYearIndex(empty, 2025, folder()));
    EXPECT_EQ(file(2025), ""); // written even when empty
    EXPECT_EQ(payments(2025), "<missing>");

    QFile other(QString::fromStdString(folder() + "/schedule.dat"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    ASSERT_TRUE(WriteRawYearIndex(paying, 2026, folder()));
    DeleteTmpFiles(folder());
    EXPECT_EQ(QDir(QString::fromStdString(folder())).entryList(QDir::Files), QStringList{"schedule.dat"});
    DeleteTmpFiles(folder() + "/missing"); // reports nothing
}

TEST(FindScheduleItem, FindsByWholeKey)
{
    CalendarData data;
    EXPECT_EQ(FindScheduleItem(data, "sc00001"), nullptr);
    data = dataOf({}, {{"sc00001", KindTodo, 0, {2025, 1, 1}}, {"sc00002", KindTodo, 0, {2025, 1, 1}}});
    EXPECT_EQ(FindScheduleItem(data, "sc00002"), data.ScheduleList[1].get());
    EXPECT_EQ(FindScheduleItem(data, "sc0000"), nullptr);
}

TEST_F(DayIndex, NextAnniversaryTime)
{
    const struct {
        const char *what;
        std::vector<std::string> holidays;
        EntrySpec e;
        dt::Civil now;
        std::optional<dt::Civil> expected;
    } cases[] = {
        {"solar once-entry, untimed", {}, {"sc00001", KindTodo, 0, {2025, 3, 10}}, {2026, 1, 1},
         dt::Civil{2025, 3, 10, 9, 0}},
        {"yearly: alarm moment passed today", {}, {"sc00001", KindMemorial, 1, {2020, 5, 5}}, {2025, 5, 4, 10, 0},
         dt::Civil{2026, 5, 5, 9, 0}},
        {"yearly: alarm moment still ahead", {}, {"sc00001", KindMemorial, 1, {2020, 5, 5}}, {2025, 5, 4, 8, 0},
         dt::Civil{2025, 5, 5, 9, 0}},
        {"yearly across the year's end", {}, {"sc00001", KindMemorial, 1, {2020, 1, 5}}, {2025, 12, 20, 12, 0},
         dt::Civil{2026, 1, 5, 9, 0}},
        {"weekly timed: next week", {}, {"sc00001", KindMeeting, 11, {2025, 1, 6, 10, 0}, false, 0, true},
         {2025, 3, 9, 11, 0}, dt::Civil{2025, 3, 17, 10, 0}},
        {"weekly timed across the year's end", {}, {"sc00001", KindMeeting, 13, {2025, 1, 1, 18, 30}, false, 0, true},
         {2025, 12, 31, 12, 0}, dt::Civil{2026, 1, 7, 18, 30}},
        // The moved payment line stands at the end of the file; the earliest day still wins.
        {"payment moved past a holiday", {"ho05=0|1|5/5|어린이날"}, {"sc00001", KindPayment, 203, {2025, 1, 3}},
         {2025, 4, 20}, dt::Civil{2025, 5, 6, 9, 0}},
        {"lunar yearly across the year's end", {}, {"sc00001", KindMemorial, 1, {2020, 12, 1}, true},
         {2024, 12, 29, 10, 0}, dt::Civil{2024, 12, 31, 9, 0}},
        {"lunar: this year's date already gone", {}, {"sc00001", KindMemorial, 1, {2020, 8, 15}, true},
         {2025, 11, 1}, dt::Civil{2026, 9, 25, 9, 0}},
        // Lunar 1/30 has no date in 2024 (a 29-day month); the search goes on to 2025.
        {"lunar day absent this year", {}, {"sc00001", KindMemorial, 1, {2020, 1, 30}, true}, {2024, 1, 1},
         dt::Civil{2025, 2, 27, 9, 0}},
        {"spanning yearly: the start, not its other days", {}, {"sc00001", KindMeeting, 1, {2020, 7, 1}, false, 3},
         {2025, 7, 1, 12, 0}, dt::Civil{2026, 7, 1, 9, 0}},
        {"lunar beyond the table: none", {}, {"sc00001", KindMemorial, 1, {2020, 5, 5}, true}, {2051, 6, 1},
         std::nullopt},
    };
    for (const auto &c : cases) {
        const CalendarData data = dataOf(c.holidays, {c.e});
        const auto next = NextAnniversaryTime(data, *data.ScheduleList[0], folder(), *dt::encode(c.now));
        if (!c.expected) {
            EXPECT_FALSE(next.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(next.has_value()) << c.what;
        EXPECT_EQ(dt::formatDateTime("yyyy-mm-dd hh:nn", *next), dt::formatDateTime("yyyy-mm-dd hh:nn", *dt::encode(*c.expected)))
            << c.what;
        DeleteTmpFiles(folder());
    }
}
