// Loading the calendar's data: the holidays (bundled copy or the maker's page) and schedule.dat.

#include "calendar/calendardata.h"
#include "core/data.h"

#include "calendar/dayindex.h"

#include "fakes/fake_file_host.h"
#include "platform/datetime.h"
#include "platform/resources.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

namespace {

using DayNames = std::map<std::string, std::string>; // "mm-dd" -> holiday name

// The holiday names of a year's days, by "mm-dd".
DayNames holidayNames(const CalendarData &data, int year)
{
    YearDays days;
    HolidaysOfYear(data.HolidayTable, year, days);
    DayNames names;
    const double first = *dt::encodeDate(year, 1, 1);
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (days[i].empty()) continue;
        THolidayItem h;
        EXPECT_TRUE(FindHoliday(data.HolidayTable, days[i], h)) << days[i];
        names[dt::formatDateTime("mm-dd", first + double(i))] = h.Name.str();
    }
    return names;
}

void writeFile(const QString &path, const std::string &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), qint64(bytes.size()));
}

class BundledHolidays : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE)); }
    void TearDown() override { resources::closeBundle(); }
};

} // namespace

// The official public holidays, with Seollal and Chuseok over three days and the substitute days.
TEST_F(BundledHolidays, GiveTheOfficialHolidaysOfEachYear)
{
    CalendarData data;
    LoadHolidayTable(data, TInstallSettings{});
    EXPECT_EQ(data.LoadNotes, std::vector<std::string>{});

    const DayNames official2024 = {
        {"01-01", "신정"},         {"02-09", "설날"},         {"02-10", "설날"},        {"02-11", "설날"},
        {"02-12", "대체공휴일"},   {"03-01", "삼일절"},       {"04-10", "국회의원선거"}, {"05-05", "어린이날"},
        {"05-06", "대체공휴일"},   {"05-15", "부처님오신날"}, {"06-06", "현충일"},      {"08-15", "광복절"},
        {"09-16", "추석"},         {"09-17", "추석"},         {"09-18", "추석"},        {"10-01", "임시공휴일"},
        {"10-03", "개천절"},       {"10-09", "한글날"},       {"12-25", "기독탄신일"},
    };
    const DayNames official2025 = {
        {"01-01", "신정"},         {"01-27", "임시공휴일"},   {"01-28", "설날"},        {"01-29", "설날"},
        {"01-30", "설날"},         {"03-01", "삼일절"},       {"03-03", "대체공휴일"},  {"05-05", "부처님오신날"},
        {"05-06", "대체공휴일"},   {"06-03", "대통령선거"},   {"06-06", "현충일"},      {"08-15", "광복절"},
        {"10-03", "개천절"},       {"10-05", "추석"},         {"10-06", "추석"},        {"10-07", "추석"},
        {"10-08", "대체공휴일"},   {"10-09", "한글날"},       {"12-25", "기독탄신일"},
    };
    // 2025-05-05 is 어린이날 and 부처님오신날 at once; the later line of the file names the day.
    EXPECT_EQ(holidayNames(data, 2024), official2024);
    EXPECT_EQ(holidayNames(data, 2025), official2025);

    // 노동절 and 제헌절 are public holidays from 2026 on, with the substitute days of 2027.
    const DayNames from2026 = holidayNames(data, 2026);
    EXPECT_EQ(from2026.at("05-01"), "노동절");
    EXPECT_EQ(from2026.at("07-17"), "제헌절");
    EXPECT_EQ(from2026.size(), 22u);
    const DayNames y2027 = holidayNames(data, 2027);
    for (const char *day : {"02-09", "05-03", "07-19", "08-16", "10-04", "10-11", "12-27"})
        EXPECT_EQ(y2027.count(day) ? y2027.at(day) : "", "대체공휴일") << day;
    EXPECT_EQ(y2027.at("02-06"), "설날");
    EXPECT_EQ(y2027.at("05-01"), "노동절");
    EXPECT_EQ(holidayNames(data, 2050).at("07-17"), "제헌절");
    for (int year : {2018, 2025})
        EXPECT_EQ(holidayNames(data, year).count("05-01") + holidayNames(data, year).count("07-17"), 0u) << year;
}

// An installation whose maker's pages are at the host.
TInstallSettings makerAt(const std::string &host)
{
    TInstallSettings install;
    install.HostOverrides = {{"Maker", host}};
    return install;
}

TEST(LoadHolidayTable, ReadsTheMakersFileAndIsEmptyWhenItFails)
{
    FakeFileHost host;
    host.serveFile(HolidayFilePath, text::toCp949("ho001=0|1|1/1|신정\r\nho002=1|3|13/1|틀림\r\nho003=1|3|8/15|추석\r\n"));
    CalendarData data;
    LoadHolidayTable(data, makerAt(host.baseUrl()));
    ASSERT_EQ(data.HolidayTable.size(), 2u);
    EXPECT_EQ(data.HolidayTable[1].Name.str(), "추석");
    EXPECT_EQ(data.LoadNotes.size(), 1u);

    // Loaded again when it cannot be fetched: no holidays at all.
    host.failFile(HolidayFilePath, 404);
    LoadHolidayTable(data, makerAt(host.baseUrl()));
    EXPECT_TRUE(data.HolidayTable.empty());
}

TEST(ScheduleFile, ReadsEntriesSkipsLinesThatAreNoneAndNotesWhatTheIndexCannotPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string lines[] = {
        "sc00002|45292.5|45726.625|45726.6666666667|0|1|0|0|1|322|치과|강남역|검진|1",
        "sc00003|45292,5|45292|45292|1|0|1|2|2|1| 생일 ||메모",  // "," as separator, no alarm field
        "sc00004|x|45292|45292|0|0|0|0|1|0|틀림||",               // a moment that does not read
        "sc00005|45292|45292|45292|0|0|0|0|5|0|틀림||",           // no kind 5
        "|45292|45292|45292|0|0|0|0|1|0|틀림||",                  // no key
        // Kept as they are, never listed:
        "sc00006|45292|45292|45292|0|0|0|0|1|232|코드||",         // no day 32
        "sc00007|45292|45292|45292|0|0|0|0|1|18|코드||",          // no weekday 8
        "sc00008|45292|45322|45322|1|0|0|0|1|1|음력||",           // lunar 31 January
    };
    std::string file;
    for (const std::string &l : lines)
        file += l + "\r\n";
    ASSERT_TRUE(QDir(dir.path()).mkpath("schedule"));
    writeFile(dir.filePath("schedule/schedule.dat"), text::toCp949(file));

    CalendarData data;
    data.LoadNotes.push_back("from before");
    LoadCalendarData(data, text::us(dir.filePath("schedule")), makerAt("http://127.0.0.1:1"));
    ASSERT_EQ(data.ScheduleList.size(), 5u);
    const TScheduleItem &a = *data.ScheduleList[0];
    EXPECT_EQ(a.Key.str(), "sc00002");
    EXPECT_EQ(a.Created, 45292.5);
    EXPECT_EQ(dt::formatDateTime("yyyy-mm-dd hh:nn", a.Start), "2025-03-10 15:00");
    EXPECT_EQ(dt::formatDateTime("hh:nn", a.End), "16:00");
    EXPECT_FALSE(a.IsLunar);
    EXPECT_TRUE(a.UseTime);
    EXPECT_EQ(a.Kind, 1);
    EXPECT_EQ(a.RepeatCode, 322);
    EXPECT_EQ(a.Title.str(), "치과");
    EXPECT_EQ(a.Place.str(), "강남역");
    EXPECT_EQ(a.Memo.str(), "검진");
    EXPECT_TRUE(a.AlarmSms);
    const TScheduleItem &b = *data.ScheduleList[1];
    EXPECT_EQ(b.Created, 45292.5);
    EXPECT_TRUE(b.IsLunar);
    EXPECT_TRUE(b.HasPeople);
    EXPECT_EQ(b.SpanDays, 2);
    EXPECT_EQ(b.Title.str(), "생일");
    EXPECT_EQ(b.Place.str(), "");
    EXPECT_FALSE(b.AlarmSms);
    // The old notes went; the six lines are noted (the failed download only empties the table).
    EXPECT_EQ(data.LoadNotes.size(), 6u);
    for (const std::string &note : data.LoadNotes)
        EXPECT_EQ(note.rfind("schedule.dat: ", 0), 0u) << note;
    EXPECT_TRUE(data.HolidayTable.empty());
    // The index passes them by in every year.
    EXPECT_EQ(ScheduleItemProblem(a), "");
    for (int year = 2023; year <= 2027; ++year) {
        const RawYearIndex raw = ComputeRawYearIndex(data, year);
        for (const std::string &tokens : raw.Days)
            for (const char *key : {"sc00006", "sc00007", "sc00008"})
                EXPECT_FALSE(HasToken(tokens, key)) << year << " " << tokens;
    }

    // A missing file is an empty schedule.
    LoadScheduleList(data, text::us(dir.filePath("nowhere")));
    EXPECT_TRUE(data.ScheduleList.empty());
}

namespace {

std::string readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), std::size_t(b.size()));
}

} // namespace

// schedule.dat as the original writes it reads and is written back byte for byte; texts that
// would split a line survive the round trip.
TEST(ScheduleStore, WritesBackWhatItReads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = text::us(dir.filePath("schedule"));
    const std::string original = text::toCp949(
        "sc00002|45292.5|45726.625|45726.6666666667|0|1|0|0|1|322|치과|강남역|검진|1\r\n"
        "sc00003|45292.5|45292|45292|1|0|1|2|2|1|생일|||0\r\n");
    ASSERT_TRUE(QDir(dir.path()).mkpath("schedule"));
    writeFile(dir.filePath("schedule/schedule.dat"), original);

    CalendarData data;
    LoadScheduleList(data, folder);
    ASSERT_EQ(data.ScheduleList.size(), 2u);
    ASSERT_TRUE(SaveScheduleList(data, folder));
    EXPECT_EQ(readBytes(dir.filePath("schedule/schedule.dat")), original);

    // A "|", a backslash and line breaks in the texts; a title over 80 bytes is cut whole.
    TScheduleItem &a = *data.ScheduleList[0];
    a.Title = "A|B";
    a.Place = "C:\\길\\n";
    a.Memo = "첫줄\r\n둘째줄\n셋째|줄";
    a.Created = 46085 + 14.0 / 24; // not a short decimal
    ASSERT_TRUE(SaveScheduleList(data, folder));
    const std::string written = text::fromCp949(readBytes(dir.filePath("schedule/schedule.dat")));
    EXPECT_EQ(text::splitLines(written).size(), 2u) << written;
    EXPECT_NE(written.find("sc00002|46085.5833333333|"), std::string::npos) << written;
    CalendarData again;
    LoadScheduleList(again, folder);
    ASSERT_EQ(again.ScheduleList.size(), 2u);
    EXPECT_EQ(again.ScheduleList[0]->Title.str(), "A|B");
    EXPECT_EQ(again.ScheduleList[0]->Place.str(), "C:\\길\\n");
    EXPECT_EQ(again.ScheduleList[0]->Memo.str(), "첫줄\n둘째줄\n셋째|줄");
    EXPECT_EQ(again.ScheduleList[1]->Title.str(), "생일");

    TScheduleItem cut;
    std::string title = "a";
    for (int i = 0; i < 41; ++i) title += "한";
    ASSERT_TRUE(ParseScheduleLine("sc00009|1|1|1|0|0|0|0|0|0|" + title + "|" + title + "|x", cut));
    EXPECT_EQ(text::cp949Length(cut.Title.str()), 79u); // "a" and 39 syllables
    EXPECT_EQ(cut.Place.str(), cut.Title.str());

    // The last entry gone: an empty file, not a missing one.
    FreeListItems(data.ScheduleList);
    ASSERT_TRUE(SaveScheduleList(data, folder));
    EXPECT_EQ(readBytes(dir.filePath("schedule/schedule.dat")), "");
}

TEST(ScheduleStore, CreatesItsFolderAndReportsAFailedWrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CalendarData data;
    auto item = std::make_unique<TScheduleItem>();
    item->Key = "sc00001";
    item->Title = "회의";
    data.ScheduleList.push_back(std::move(item));
    const std::string folder = text::us(dir.filePath("new/schedule"));
    ASSERT_TRUE(SaveScheduleList(data, folder));
    EXPECT_EQ(readBytes(dir.filePath("new/schedule/schedule.dat")), text::toCp949("sc00001|0|0|0|0|0|0|0|0|0|회의|||0\r\n"));
    EXPECT_EQ(QFileInfo(dir.filePath("new/schedule")).permissions() & 0x0077, 0);

    // A folder that is a file: false with a reason, nothing reported as saved.
    writeFile(dir.filePath("blocked"), "x");
    std::string error;
    EXPECT_FALSE(SaveScheduleList(data, text::us(dir.filePath("blocked")), &error));
    EXPECT_FALSE(error.empty());

    EXPECT_EQ(DayCountText(45292.5), "45292.5");
    EXPECT_EQ(DayCountText(45726 + 2.0 / 3), "45726.6666666667");
    EXPECT_EQ(DayCountText(45292), "45292");
    EXPECT_EQ(DayCountText(0), "0");
}
