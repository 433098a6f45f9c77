// The Google item cache: the cache files edited as JSON, the Google year index, and the reading
// of Google's date texts.

#include "calendar/gcache.h"

#include "calendar/dayindex.h"
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

using Json = nlohmann::ordered_json;

double when(int y, int mo, int d, int h = 0, int mi = 0)
{
    return *dt::encode({y, mo, d, h, mi, 0, 0});
}

class GoogleCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string folder() const { return dir_.path().toStdString() + "/"; }
    std::string path(const std::string &name) const { return folder() + name; }
    void write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    void writeJson(const std::string &name, const Json &j) const { write(name, j.dump(1)); }
    // Throws when the file is no JSON: every step must leave JSON behind.
    Json read(const std::string &name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return Json::parse(in);
    }
    bool exists(const std::string &name) const { return std::filesystem::exists(path(name)); }

    TPlanNode *node(const std::string &id, bool taskList = false)
    {
        nodes_.push_back(std::make_unique<TPlanNode>());
        nodes_.back()->Id = id;
        nodes_.back()->IsTaskList = taskList;
        return nodes_.back().get();
    }
    TGoogleItem &item(TPlanNode *list, const std::string &id, int kind, double start, double end = 0, bool timed = true)
    {
        auto i = std::make_unique<TGoogleItem>();
        i->Node = list;
        i->Id = id;
        i->Kind = kind;
        i->Start = start;
        i->End = end;
        i->IsTimed = timed;
        data.GoogleItemList.push_back(std::move(i));
        return *data.GoogleItemList.back();
    }

    GoogleCalendarData data;
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<TPlanNode>> nodes_;
};

} // namespace

TEST_F(GoogleCacheTest, EditsKeepTheFileValidJsonWhateverTheTextsHold)
{
    // Texts that break edits done on the JSON text: a quote and comma, a double comma, a bracket.
    const Json a = {{"id", "abc_20250301T010000Z"}, {"summary", "[팀] 첫 회"}};
    const Json b = {{"id", "abc"}, {"summary", "[팀]"}, {"description", "He said \"hi\", then,, ok"}};
    const std::string list = ListCacheFile("team@group.calendar.google.com");

    // A list created in this run: its object without "items" gets the array, the rest stays.
    writeJson(list, {{"kind", "calendar#calendar"}, {"summary", "팀 ]}"}});
    write("2025.tmp", "1=ho01\r\n");
    writeJson(ActionFile, a);
    CacheAddItem(folder(), list);
    EXPECT_EQ(read(list), Json({{"kind", "calendar#calendar"}, {"summary", "팀 ]}"}, {"items", {a}}}));
    EXPECT_FALSE(exists("2025.tmp")) << "every change drops the year indexes";

    writeJson(ActionFile, b);
    CacheAddItem(folder(), list);
    EXPECT_EQ(read(list)["items"], Json({a, b}));

    // The id is matched whole: "abc" is not the instance id that begins with it.
    Json changed = b;
    changed["summary"] = "[팀] 바뀜,, \"x\"";
    writeJson(ActionFile, changed);
    write("2026.tmp", "1=ho01\r\n");
    CacheUpdateItem(folder(), list, "abc");
    EXPECT_EQ(read(list)["items"], Json({a, changed}));
    EXPECT_FALSE(exists("2026.tmp"));

    // Unknown ids and missing files change nothing.
    CacheUpdateItem(folder(), list, "ab");
    CacheDeleteItem(folder(), list, "ab");
    CacheUpdateItem(folder(), ListCacheFile("nowhere"), "abc");
    EXPECT_EQ(read(list)["items"], Json({a, changed}));
    EXPECT_FALSE(exists(ListCacheFile("nowhere")));

    CacheDeleteItem(folder(), list, "abc");
    EXPECT_EQ(read(list)["items"], Json({a}));
    CacheDeleteItem(folder(), list, "abc_20250301T010000Z");
    EXPECT_EQ(read(list), Json({{"kind", "calendar#calendar"}, {"summary", "팀 ]}"}})) << "an emptied list loses its array";
    writeJson(ActionFile, b);
    CacheAddItem(folder(), list);
    EXPECT_EQ(read(list)["items"], Json({b}));

    // No file yet: one is made holding the item.
    const std::string fresh = ListCacheFile("new list");
    CacheAddItem(folder(), fresh);
    EXPECT_EQ(read(fresh), Json({{"items", {b}}}));

    // An action that is no JSON is refused and writes nothing.
    write(ActionFile, "{\"id\": ");
    EXPECT_THROW(CacheAddItem(folder(), fresh), std::runtime_error);
    EXPECT_EQ(read(fresh), Json({{"items", {b}}}));
}

TEST_F(GoogleCacheTest, ListIdsNeverNameAnotherFileOfTheFolder)
{
    // Ids that look like the fixed files, paths or nothing at all.
    const std::vector<std::string> ids = {"calendar", "tasklist", "../calendar", "a/b", "", "action", "x.txt",
                                          std::string(300, 'q'), "ko#holiday@group.v.calendar.google.com"};
    std::set<std::string> names;
    for (const std::string &id : ids) {
        const std::string name = ListCacheFile(id);
        EXPECT_EQ(name.find('/'), std::string::npos) << id;
        EXPECT_NE(name, CalendarListFile);
        EXPECT_NE(name, TaskListFile);
        EXPECT_NE(name, ActionFile);
        EXPECT_LE(name.size(), 200u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), ids.size());

    // Deleting the task list "tasklist" drops its own items cache, never the file of all lists.
    writeJson(TaskListFile, {{"items", {{{"id", "tasklist"}}, {{"id", "other"}}}}});
    writeJson(ListCacheFile("tasklist"), {{"items", Json::array()}});
    CacheDeleteItem(folder(), TaskListFile, "tasklist");
    EXPECT_EQ(read(TaskListFile), Json({{"items", {{{"id", "other"}}}}}));
    EXPECT_FALSE(exists(ListCacheFile("tasklist")));
}

TEST_F(GoogleCacheTest, GoogleTimesAreReadAsWallClock)
{
    const struct {
        const char *text;
        double expected;
    } cases[] = {
        {"2025-03-10", when(2025, 3, 10)},
        {"2025-03-10T14:30:15+09:00", when(2025, 3, 10, 14, 30) + 15.0 / 86400},
        {"2025-03-10T14:30:15.000Z", when(2025, 3, 10, 14, 30) + 15.0 / 86400},
        {"2025-03-10T14:30:15Z", when(2025, 3, 10, 14, 30) + 15.0 / 86400},
        {"2025-03-10T00:00:00.000Z", when(2025, 3, 10)},
        {"", 0},
        {"garbage", 0},
        {"2025-13-01", 0},
    };
    for (const auto &c : cases) EXPECT_NEAR(ParseGoogleTime(c.text), c.expected, 1e-9) << c.text;
}

TEST_F(GoogleCacheTest, YearIndexHoldsEveryItemOnItsDays)
{
    THolidayItem newYear;
    newYear.Key = "ho01";
    newYear.Month = 1;
    newYear.Day = 1;
    newYear.Name = "신정";
    const std::vector<THolidayItem> holidays = {newYear};
    TPlanNode *cal = node("team@group.calendar.google.com");
    TPlanNode *contacts = node("addressbook#contacts@group.v.calendar.google.com");
    TPlanNode *tasks = node("list1", true);
    item(cal, "ev1", KindSingleEvent, when(2025, 3, 10, 10), when(2025, 3, 10, 11));
    item(cal, "ev2", KindSingleEvent, when(2025, 3, 12), when(2025, 3, 13), false);  // one day
    item(cal, "ev3", KindSingleEvent, when(2025, 3, 14), when(2025, 3, 16), false);  // two days
    item(cal, "ev4", KindSingleEvent, when(2025, 12, 31, 10), when(2025, 12, 31, 11)); // the year's last day
    item(cal, "ev5", KindSingleEvent, when(2025, 12, 30), when(2026, 1, 3), false);  // into the next year
    item(cal, "ev6", KindSingleEvent, when(2024, 6, 1, 10), when(2024, 6, 1, 11));   // another year
    item(cal, "whole", KindSingleEvent, when(2025, 4, 1, 10), when(2025, 4, 3, 11)); // timed over three days
    item(cal, "wk1", KindWeekly, when(2025, 12, 1, 10), when(2025, 12, 1, 11));
    item(contacts, "bd1", KindSingleEvent, when(2019, 5, 10), when(2019, 5, 11), false);
    item(tasks, "t1", KindTask, when(2023, 5, 20), when(2023, 5, 20), false);
    item(tasks, "t2", KindTask, 0, 0, false);                    // no due date
    item(tasks, "t3", KindTask, when(2024, 2, 29), 0, false);    // no 29 February in 2025
    // The weekly series, with an EXDATE and an instance moved away from 15 December.
    writeJson(ListCacheFile(cal->Id),
              {{"items",
                {{{"id", "wk1"},
                  {"start", {{"dateTime", "2025-12-01T10:00:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
                  {"recurrence", {"RRULE:FREQ=WEEKLY;BYDAY=MO", "EXDATE;TZID=Asia/Seoul:20251208T100000"}}},
                 {{"id", "wk1_20251215T010000Z"},
                  {"recurringEventId", "wk1"},
                  {"originalStartTime", {{"dateTime", "2025-12-15T10:00:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
                  {"start", {{"dateTime", "2025-12-16T10:00:00+09:00"}}}}}}});

    ASSERT_TRUE(BuildGoogleYearIndex(data, holidays, 2025, folder()));
    QFile f(QString::fromStdString(YearIndexFile(folder(), 2025)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "1=ho01\r\n69=ev1\r\n71=ev2\r\n73=ev3\r\n74=ev3\r\n91=whole\r\n92=whole\r\n"
                                         "93=whole\r\n130=bd1\r\n140=t1\r\n335=wk1\r\n356=wk1\r\n363=wk1\r\n"
                                         "364=ev5|t2\r\n365=ev4|ev5\r\n");

    // The series does not reach back before its start; the event of 2025 is not in 2026.
    const YearDays next = ComputeGoogleYearIndex(data, holidays, 2026, folder());
    EXPECT_EQ(next[0], "ho01");
    EXPECT_EQ(next[4], "wk1") << "5 January 2026 is a Monday";
    EXPECT_EQ(next[129], "bd1") << "the contacts calendar's items come every year";
    for (const std::string &day : next) EXPECT_EQ(day.find("ev5"), std::string::npos);
}
