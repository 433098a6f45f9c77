// The Google calendar view against the fake Google calendar: the reading of calendars and task
// lists, the month calendar and the coming week, the reminders, the cache kept in step with the
// changes, and the start-up going on whatever the reading met.

#include "calendar/gplan.h"

#include "calendar/calform.h"
#include "calendar/evtform.h"
#include "calendar/taskform.h"
#include "calendar/tasklist.h"
#include "fakes/find_child.h"

#include "calendar/dayindex.h"
#include "core/appstate.h"
#include "core/messageids.h"
#include "core/skin.h"
#include "fakes/fake_google_calendar.h"
#include "fakes/temp_home.h"
#include "online/gcalops.h"
#include "online/navigate.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <filesystem>
#include <map>

namespace {

using Json = nlohmann::json;
using Lines = std::vector<std::string>;

constexpr const char *Account = "me@gmail.com";

// Dereferences what dt::encode returns without a check, so the arguments must form a real date.
// The result counts in days with the time as the fraction, so noon is half a day past midnight.
double when(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return *dt::encode({y, mo, d, h, mi, s, 0});
}

// The key is what the year index and DayCells hold for the day. holiday("ho25", 12, 25, ...) is
// later looked for as "ho25" in cell 26 of the December grid.
THolidayItem holiday(const char *key, int month, int day, const char *name)
{
    THolidayItem h;
    h.Key = key;
    h.Month = month;
    h.Day = day;
    h.Name = name;
    return h;
}

// Builds a Google calendar view on a fake server, a manual clock and a temporary data folder. The
// members are declared so that what is referred to outlives what refers to it: the view is
// destroyed before ops, ops before the client, and the client before the state and the fake.
class GooglePlanTest : public ::testing::Test {
protected:
    // Also called by hand in the start-up test, between TearDown calls. It therefore assigns what
    // it sets up and appends to nothing, but it leaves the fake's contents, the data folder and
    // the collected popups, errors and messages as they are.
    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        dt::setClock(&clock);
        state.Data.Settings.GoogleId = Account;
        state.Data.Install.ConnectTimeoutMs = 5000;
        state.Data.Install.TotalTimeoutMs = 5000;
        client = std::make_unique<TNavigateClient>(state);
        // Requests must go to the fake from the first one on, so the host is set before ops or the
        // view exist.
        client->Hosts.GoogleApi = google.baseUrl();
        client->SetClock(&clock);
        state.Google.Code = "4/code";
        state.Google.AccessToken = google.accessToken();
        state.Google.RefreshToken = "refresh";
        // The token lasts 30 days of the manual clock: from 23 December 2026 to 22 January 2027. A
        // test that moves the clock beyond that must set Expiry again, as the one playing in March
        // does.
        state.Google.Expiry = dt::addDays(clock.now(), 30);
        ops = std::make_unique<TGoogleCalendarOps>(*client);
        // Replaces the wait between operations with nothing, so the tests take no real time for
        // it.
        ops->Pause = [](int) {};
        calendar.HolidayTable = {holiday("ho25", 12, 25, "크리스마스"), holiday("ho01", 1, 1, "신정")};
    }

    // The view was given references to ops and the client, and ops one to the client, so they go
    // in that order. The clock and the message box are shared by the whole process and would carry
    // their state into the next test if they were not reset.
    void TearDown() override
    {
        view.reset();
        ops.reset();
        client.reset();
        dt::setClock(nullptr);
        MessageBox::reset();
    }

    // The view opened, its reading run to the end.
    TFrmGooglePlan &open()
    {
        // A view that already exists is kept with its data and its hooks. That lets a test reopen
        // a closed view, or build its own view with other hooks before calling this.
        if (!view) {
            view = std::make_unique<GooglePlanView>(state, *client, *ops, calendar);
            view->SetHooks({[this](const Lines &lines) {
                                popups.push_back(lines);
                                return true;
                            },
                            {}, {},
                            [this](const std::string &text) { errors.push_back(text); },
                            [] { return std::string("나"); },
                            {},
                            {}});
            // Finds the view through the fixture at the time of the call, so the lambda stays
            // right when the view is replaced. It must be set again by a test that makes the view
            // itself.
            ops->FindItemList = [this](const std::string &id) { return view->FindItemList(id); };
        }
        view->Open();
        // The limit of 20 seconds runs on real time; the manual clock stands still unless a test
        // moves it, so a limit measured on it would never be reached.
        QElapsedTimer waited;
        waited.start();
        while (!view->Window()->ReadingDone() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A non-fatal check, because this method returns a reference and a fatal one can stand
        // only in a function returning void. After a timeout the test goes on with a half-read
        // view.
        EXPECT_TRUE(view->Window()->ReadingDone());
        // The reading may be done while messages it posted still wait in the queue; the popups and
        // the main window's messages are checked right after this.
        deliver();
        return *view->Window();
    }

    // One pass may handle a message that posts another, which the next pass picks up. Call this
    // after an operation and before looking at the view or the cache, both of which follow by
    // message.
    void deliver()
    {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }

    // Json::parse throws on broken text, so a cache file damaged by an edit fails the test at this
    // point.
    Json cache(const std::string &listId) const { return Json::parse(client->ReadDataFile(ListCacheFile(listId))); }
    // The ids in file order, so a comparison with the fake checks the order too. A list without
    // "items" counts as empty, since the cache drops the array when its last item goes.
    std::vector<std::string> cacheIds(const std::string &listId) const
    {
        std::vector<std::string> ids;
        for (const Json &e : cache(listId).value("items", Json::array())) ids.push_back(e.at("id"));
        return ids;
    }
    // The insert and update operations take no body as an argument; they read it from this file.
    // It must be written before each such call, or the previous body would be sent again.
    void writeAction(const Json &body) { WriteBodyFile(*client, ActionFile, body.dump()); }

    // Plays the user on the editors the commands open: each call takes the next of `editors`.
    using Play = std::function<void(QWidget &)>;
    // Scripts in the order the editors are expected to open. Push one before the command that
    // opens its editor, because the command runs the editor before it returns.
    std::vector<Play> editors;
    // The kinds in order of opening, also of an editor that had no script. Tests use it to prove
    // that a refused command opened nothing.
    std::vector<TFrmGooglePlan::EditorKind> opened;
    // Puts a function in the place of the window's own way of running an editor. It builds the
    // real form, lets the next script fill it, and presses OK by calling BtnOkClick, so no modal
    // loop waits for a user.
    void playEditors(TFrmGooglePlan &w)
    {
        w.RunEditor = [this, &w](GoogleEditContext &c, const TFrmGooglePlan::EditorRequest &r) {
            opened.push_back(r.Kind);
            // Taking the front of an empty vector would be undefined, so an editor without a
            // script is reported as a failure and left without building a form.
            if (editors.empty()) {
                ADD_FAILURE() << "an editor nobody expected";
                return false;
            }
            // The script is copied into the lambda because the queued one is erased before it is
            // played. Erasing first also lets a script push further ones without disturbing its
            // own entry.
            const Play play = [this, first = editors.front()](QWidget &f) {
                first(f);
                // Pictures are taken after the script has filled the form and before OK. The
                // number in the name is the count of editors opened so far, beginning at 1, so
                // several forms of one kind do not overwrite each other.
                if (const QByteArray dir = qgetenv("MIRELLON_SCREENSHOTS"); !dir.isEmpty()) {
                    f.show();
                    f.grab().save(QDir(QString::fromUtf8(dir)).filePath(QString("gplan-editor-%1-%2.png")
                                                                            .arg(f.objectName())
                                                                            .arg(opened.size())));
                }
            };
            editors.erase(editors.begin());
            // Calendar, event and task forms are loaded before the script plays, so that it meets
            // the item's values and its changes are not filled over. The task list form has no
            // separate loading step. The result of OK becomes the result of the editor.
            switch (r.Kind) {
            case TFrmGooglePlan::EditorKind::Calendar: {
                TFrmCalendar f(c, r.Node, &w);
                f.LoadCalendar();
                play(f);
                return f.BtnOkClick();
            }
            case TFrmGooglePlan::EditorKind::TaskList: {
                TFrmTaskList f(c, r.Node, &w);
                play(f);
                return f.BtnOkClick();
            }
            case TFrmGooglePlan::EditorKind::Event: {
                TFrmEvent f(c, r.ListId, r.Item, &w);
                f.LoadEvent();
                play(f);
                return f.BtnOkClick();
            }
            case TFrmGooglePlan::EditorKind::Task: {
                TFrmTask f(c, r.ListId, r.Item, &w);
                f.LoadTask();
                play(f);
                return f.BtnOkClick();
            }
            }
            return false;
        };
    }

    // Looks through all levels of the tree for the exact title and takes the first match. It gives
    // null when there is none, which the deletion test relies on to see that a node is gone.
    static QTreeWidgetItem *treeNode(TFrmGooglePlan &w, const char *title)
    {
        const auto found = fakes::child<QTreeWidget>(w, "TreeView")->findItems(QString::fromUtf8(title),
                                                                                Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    static std::vector<std::string> shownTitles(const TFrmGooglePlan &w)
    {
        std::vector<std::string> t;
        for (const TGoogleItem *i : w.ShownItems()) t.push_back(i->Title.str());
        return t;
    }
    // The index in ShownItems serves as the grid row. An item hidden by the year filter or by an
    // unchecked list gives -1, so check the result before using it as a row.
    static int rowOf(const TFrmGooglePlan &w, const std::string &id)
    {
        for (std::size_t r = 0; r < w.ShownItems().size(); ++r)
            if (w.ShownItems()[r]->Id == id) return int(r);
        return -1;
    }

    // December 2026 of a team: a weekly meeting on Wednesdays at 15:00, a holiday over two days,
    // a party on 31 December, a task due on the 24th; fillers that make every list longer than a page.
    void december()
    {
        // Pages of two make the paging visible: the team's five events need three requests (2, 2
        // and 1), and the three tasks need two.
        google.setPageSize(2);
        team = google.addCalendar({{"summary", "팀"}, {"colorId", "9"}}, "team1");
        family = google.addCalendar({{"summary", "가족"}, {"colorId", "14"}}, "family1");
        google.addCalendar({{"summary", "대한민국의 휴일"}}, "ko.south_korea#holiday@group.v.calendar.google.com");
        // Wednesdays from 2 December give the 2nd, 9th, 16th, 23rd and 30th, and 6 January in the
        // last row of the grid. The series starts before today, which keeps it out of the hourly
        // reminders.
        weekly = google.addEvent(team, {{"summary", "주간회의"},
                                        {"start", {{"dateTime", "2026-12-02T15:00:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
                                        {"end", {{"dateTime", "2026-12-02T16:00:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
                                        {"recurrence", {"RRULE:FREQ=WEEKLY;BYDAY=WE"}}});
        // The end date of an all-day event is the day after its last day, so this one covers the
        // 28th and the 29th but not the 30th.
        holidays = google.addEvent(team, {{"summary", "연말 휴가"},
                                          {"start", {{"date", "2026-12-28"}}},
                                          {"end", {{"date", "2026-12-30"}}}});
        // October lies outside the December grid, so these lengthen the list without changing the
        // expected cells. The "0" put before the day limits the loop: i + 1 must stay below 10.
        for (int i = 1; i <= 3; ++i)
            google.addEvent(team, {{"summary", "기타" + std::to_string(i)},
                                   {"start", {{"date", "2026-10-0" + std::to_string(i)}}},
                                   {"end", {{"date", "2026-10-0" + std::to_string(i + 1)}}}});
        // An id with "ho" in it is an event like any other.
        party = google.addEvent(family, {{"summary", "송년회"},
                                         {"start", {{"dateTime", "2026-12-31T10:00:00+09:00"}}},
                                         {"end", {{"dateTime", "2026-12-31T12:00:00+09:00"}}}},
                                "hoq31dec2026party");
        // Starts at the same hour as the weekly meeting of that day, so both share cell 24. As a
        // single event that begins today, this is the one that gets a reminder at 14:00.
        meeting = google.addEvent(family, {{"summary", "고객 미팅"},
                                           {"start", {{"dateTime", "2026-12-23T15:00:00+09:00"}}},
                                           {"end", {{"dateTime", "2026-12-23T16:00:00+09:00"}}}});
        // Yearly copies of one title: only this year's stays; two with one start both stay.
        for (const char *day : {"2025-05-01", "2026-05-01"})
            birthdays.push_back(google.addEvent(family, {{"summary", "생일"}, {"start", {{"date", day}}}, {"end", {{"date", day}}}}));
        for (int i = 0; i < 2; ++i)
            twins.push_back(google.addEvent(family, {{"summary", "동명"}, {"start", {{"date", "2026-06-01"}}},
                                                     {"end", {{"date", "2026-06-02"}}}}));
        // Lies in the account's own calendar. The view is expected to leave it out of its items
        // and to queue its deletion instead of sending it at once.
        spam = google.addEvent(Account, {{"summary", "새예약메일 알림"},
                                         {"start", {{"dateTime", "2026-12-01T10:00:00+09:00"}}},
                                         {"end", {{"dateTime", "2026-12-01T11:00:00+09:00"}}}});
        list = google.addTaskList({{"title", "업무"}});
        task = google.addTask(list, {{"title", "성탄 준비"}, {"due", "2026-12-24T00:00:00.000Z"}});
        for (int i = 1; i <= 2; ++i) undated.push_back(google.addTask(list, {{"title", "기한 없음 " + std::to_string(i)}}));
        clock.set(when(2026, 12, 23, 10)); // a Wednesday
    }

public:
    TempHome home_;
    // The same moment that december() sets, so a test that skips december() also starts on
    // Wednesday 23 December 2026 at 10:00.
    dt::ManualClock clock{when(2026, 12, 23, 10)};
    FakeGoogleCalendar google{Account};

    TAppState state;
    CalendarData calendar;
    std::unique_ptr<TNavigateClient> client;
    std::unique_ptr<TGoogleCalendarOps> ops;
    std::unique_ptr<GooglePlanView> view;
    std::vector<std::string> undated, birthdays, twins;
    std::vector<Lines> popups;
    std::vector<std::string> errors;
    std::vector<unsigned> mainReceived;
    // Stands in for the program's main window under its class name and title, and notes which
    // messages reach it. mainReceived is declared earlier and so still exists while this window is
    // being destroyed.
    messages::MessageWindow mainWindow{MainWindowClass, ProgramTitle,
                                       [this](unsigned msg, messages::WParam, messages::LParam) {
                                           mainReceived.push_back(msg);
                                           return messages::LResult(0);
                                       }};
    std::string team, family, weekly, holidays, party, meeting, spam, list, task;
};

} // namespace

// Follows one view through its life: the first reading, the month grid and the week popup, then
// closing and reopening, and last the timer with the clock moved by hand. Later steps depend on
// the popups and reminders left by the earlier ones.
TEST_F(GooglePlanTest, ReadsEveryListOnceAndShowsTheMonthAndTheComingWeek)
{
    december();
    TFrmGooglePlan &w = open();
    // errors.front() is evaluated only when the check fails, so an empty list is not touched.
    EXPECT_TRUE(errors.empty()) << errors.front();

    // Three calendars (not the holidays) and the task list, each read through all its pages.
    std::vector<std::string> titles;
    for (const TPlanNode *n : w.CheckedLists()) titles.push_back(n->Title.str());
    EXPECT_EQ(titles, (std::vector<std::string>{"나", "팀", "가족", "업무"}));
    EXPECT_EQ(cacheIds(team), google.eventIds(team));
    EXPECT_EQ(cacheIds(list), google.taskIds(list));
    // The count shows both that the pages were followed to the end and that no page was read
    // twice.
    EXPECT_EQ(google.requests("GET", "/calendar/v3/calendars/team1/events").size(), 3u);
    for (const char *gone : {"detail0.txt", "detail1.txt", "detail2.txt", "detail3.txt"})
        EXPECT_FALSE(std::filesystem::exists(client->DataFile(gone))) << gone;
    for (const char *kept : {"calendar.txt", "tasklist.txt", "clr_calendar.txt", "clr_event.txt", "mycolors.dat", "evtcolors.dat"})
        EXPECT_TRUE(std::filesystem::exists(client->DataFile(kept))) << kept;
    EXPECT_EQ(FindGoogleItem(view->Data(), birthdays[0]), nullptr);
    EXPECT_NE(FindGoogleItem(view->Data(), birthdays[1]), nullptr);
    EXPECT_NE(FindGoogleItem(view->Data(), twins[0]), nullptr);
    EXPECT_NE(FindGoogleItem(view->Data(), twins[1]), nullptr);
    // The booking mail is not listed and goes at exit.
    EXPECT_FALSE(FindGoogleItem(view->Data(), spam));
    EXPECT_EQ(ops->QueuedEventDeletions(), (std::vector<std::pair<std::string, std::string>>{{Account, spam}}));

    // The month of today: 1 December 2026 is a Tuesday, so cell 0 is Sunday 29 November.
    const GoogleMonth &m = w.Month();
    // The 1st is a Tuesday, two columns after Sunday. A day d of December therefore sits in cell d
    // - 1 + 2: the 23rd in 24, the 31st in 32, and 1 January in 33.
    EXPECT_EQ(m.MonthOffset, 2);
    EXPECT_EQ(m.FirstCellDate, when(2026, 11, 29));
    EXPECT_EQ(m.TodayCell, 24);
    // Tasks without a due date come on 30 December of every year.
    const std::vector<std::pair<int, std::string>> items = {
        {3, weekly}, {10, weekly}, {17, weekly}, {24, weekly}, {24, meeting}, {25, task}, {29, holidays},
        {30, holidays}, {31, weekly}, {31, undated[0]}, {31, undated[1]}, {32, party},
        {38, weekly}, // 6 January 2027, from next year's index
    };
    // Compared in order, by cell and then within the day. The two-day leave gives one pair for
    // each day. Public holidays are no pairs here; their keys stay in DayCells, which is why an
    // event id containing "ho" must still turn up as an event in cell 32.
    EXPECT_EQ(m.DayCellItems, items);
    EXPECT_EQ(m.DayCells[26], "ho25");
    EXPECT_EQ(m.DayCells[33], "ho01");
    const struct {
        int cell;
        unsigned colour;
    } backgrounds[] = {{3, 12713983}, {25, 10353150}, {26, 15790847}, {32, 10353150}, {24, 8835583}, {27, 0xFFFFFF},
                       {31, 16772856}};
    // The cells cover different contents: 3 holds just the series, 24 is today with two items, 25
    // a task, 26 a holiday, 27 nothing, 31 the series and undated tasks, 32 a single event. The
    // task and the single event share a colour, while today keeps its own whatever it holds.
    for (const auto &b : backgrounds) EXPECT_EQ(w.CellBackground(b.cell, false), TColorToQColor(b.colour)) << b.cell;

    // The coming week in a popup; the start-up waits for that popup.
    ASSERT_EQ(popups.size(), 1u);
    // The week runs from the 23rd to the 29th, so the meeting of the 30th and the party of the
    // 31st are missing. Days without items get no heading, and the holiday on the 25th does not
    // count as one. Items without a time show their title alone.
    EXPECT_EQ(popups[0], (Lines{"[오늘]", "15:00 주간회의", "15:00 고객 미팅", "[내일]", "성탄 준비", "[다음주 월요일]", "연말 휴가",
                                "[다음주 화요일]", "연말 휴가"}));
    EXPECT_EQ(w.GoogleAlarmLines(), Lines{AlarmTimeText(when(2026, 12, 23, 14)) + "=" + meeting});
    // While there is a popup to show, the view leaves the stage alone and sends the main window
    // nothing. An empty week takes the other path, tested further down.
    EXPECT_EQ(state.Monitor.Stage, TStartupStage::Start);
    EXPECT_TRUE(mainReceived.empty());

    // Closed and shown again: nothing is read anew.
    const std::size_t requests = google.requests().size();
    view->Close();
    open();
    EXPECT_EQ(google.requests().size(), requests);

    // The reminder an hour ahead of today's meeting, once (the series began on another day); then
    // at midnight the new week.
    popups.clear();
    // One minute before the reminder the timer must stay silent. At 14:00:01 it shows the popup
    // and removes the line from the list, so the second call at the same time finds nothing.
    clock.set(when(2026, 12, 23, 13, 59));
    w.TmrAlarmTimer();
    EXPECT_TRUE(popups.empty());
    clock.set(when(2026, 12, 23, 14, 0, 1));
    w.TmrAlarmTimer();
    w.TmrAlarmTimer();
    EXPECT_EQ(popups, std::vector<Lines>{(Lines{"[15:00]", "고객 미팅"})});
    EXPECT_TRUE(w.GoogleAlarmLines().empty());
    clock.set(when(2026, 12, 24, 0, 0, 5));
    w.TmrAlarmTimer();
    // The reminder from 14:00 is still in popups, so the week shown after midnight is entry 1. Its
    // first heading now stands for the 24th, with the task due on that day below it.
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[1].front(), "[오늘]");
    EXPECT_EQ(popups[1][1], "성탄 준비");
}

TEST_F(GooglePlanTest, MonthNavigationAndDayClicks)
{
    // With the program's pictures, so that the view can be looked at.
    ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
    // The destructor closes the bundle on every way out of the test, including a fatal check that
    // returns early.
    struct BundleEnd {
        ~BundleEnd() { resources::closeBundle(); }
    } bundleEnd;
    december();
    TFrmGooglePlan &w = open();
    // A day of the next month shown in the grid moves there, and that day is selected again.
    w.SgDateClick(38);
    // Cell 38 is 29 November plus 38 days, which is 6 January.
    EXPECT_EQ(w.Month().ShownDate, when(2027, 1, 6));
    EXPECT_EQ(w.Month().MonthOffset, 5) << "1 January 2027 is a Friday";
    EXPECT_FALSE(w.ReclickDay());
    // A month that starts on a Sunday begins on the second row.
    w.ShowMonth(0, 0, when(2026, 11, 15));
    // 1 November 2026 is a Sunday. Its offset is 7 and not 0, so the first row shows the last week
    // of October from the 25th. Today in December is not in this grid, which gives -1.
    EXPECT_EQ(w.Month().MonthOffset, 7);
    EXPECT_EQ(w.Month().FirstCellDate, when(2026, 10, 25));
    EXPECT_EQ(w.Month().TodayCell, -1);

    // The strip of the hovered day names its items.
    w.ShowMonth(0, 0, when(2026, 12, 23));
    // A cell number is row * 7 + column, so row 3 and column 3 give 24. The two extra pixels put
    // the point inside the cell and off its border.
    w.SgDateMouseMove(3 * TFrmGooglePlan::CellWidth + 2, 3 * TFrmGooglePlan::CellHeight + 2); // cell 24
    EXPECT_EQ(w.DayStripText(), "반복(주): 주간회의, 고객 미팅");
    w.SgDateMouseMove(5 * TFrmGooglePlan::CellWidth + 2, 3 * TFrmGooglePlan::CellHeight + 2); // cell 26
    EXPECT_EQ(w.DayStripText(), "크리스마스");
    w.SgDateMouseMove(4 * TFrmGooglePlan::CellWidth + 2, 4 * TFrmGooglePlan::CellHeight + 2); // cell 32
    EXPECT_EQ(w.DayStripText(), "송년회");
    // The grid tells its month's days as the strip tells each (a screen reader's text): the days of
    // the month only, the series on every Wednesday, the two-day leave on both days, the tasks
    // without a due day on 30 December.
    EXPECT_EQ(w.MonthDescription(),
              "2일 반복(주): 주간회의 / 9일 반복(주): 주간회의 / 16일 반복(주): 주간회의 / 23일 반복(주): 주간회의, 고객 미팅 / "
              "24일 일정: 성탄 준비 / 25일 크리스마스 / 28일 연말 휴가 / 29일 연말 휴가 / "
              "30일 반복(주): 주간회의, 일정: 기한 없음 1, 일정: 기한 없음 2 / 31일 송년회");
    EXPECT_EQ(fakes::child<QWidget>(w, "SgDate")->accessibleDescription().toStdString(), w.MonthDescription());


    if (const QByteArray dir = qgetenv("MIRELLON_SCREENSHOTS"); !dir.isEmpty()) {
        clock.set(when(2026, 12, 23, 10));
        w.ShowMonth(0, 0, when(2026, 12, 23));
        w.SgDateMouseMove(3 * TFrmGooglePlan::CellWidth + 2, 3 * TFrmGooglePlan::CellHeight + 2);
        w.grab().save(QDir(QString::fromUtf8(dir)).filePath("gplan-month.png"));
    }
}

// Sends changes through the operations directly, without editors, and after delivering the
// messages compares the cache file with the fake. This shows that the view follows a change
// without reading the list again.
TEST_F(GooglePlanTest, ChangesGoToTheCacheAsGoogleHasThem)
{
    december();
    TFrmGooglePlan &w = open();
    const auto matchesFake = [&](const std::string &cal) {
        const Json c = cache(cal); // parses, or the test fails here
        std::vector<std::string> titles, fakeTitles;
        // Events carry their title in "summary" and tasks in "title", so the second is the
        // fallback for the first. The same lookup is used for the fake's items below, and the two
        // lists can be compared.
        for (const Json &e : c.value("items", Json::array())) titles.push_back(e.value("summary", e.value("title", "")));
        const bool tasks = cal == list;
        for (const std::string &id : tasks ? google.taskIds(cal) : google.eventIds(cal)) {
            const Json e = tasks ? *google.task(cal, id) : *google.event(cal, id);
            fakeTitles.push_back(e.value("summary", e.value("title", "")));
        }
        EXPECT_EQ(cacheIds(cal), tasks ? google.taskIds(cal) : google.eventIds(cal));
        EXPECT_EQ(titles, fakeTitles);
    };

    // The quotes and the comma in the title would break a cache edited as plain text. The update
    // further down tries a double comma for the same reason.
    writeAction({{"summary", "점심 \"맛집\", 2층"}, {"start", {{"dateTime", "2026-12-22T12:00:00+09:00"}}},
                 {"end", {{"dateTime", "2026-12-22T13:00:00+09:00"}}}});
    ops->InsertEvent(team);
    deliver();
    // After an insert LastChangedId holds the list and not the new event, so the event's id is
    // taken from the end of the fake's list.
    const std::string lunch = ops->LastChangedId == team ? google.eventIds(team).back() : "";
    ASSERT_NE(FindGoogleItem(view->Data(), lunch), nullptr);
    matchesFake(team);
    // The pairs are ordered by cell: the series fills 3, 10 and 17, so lunch in cell 23 comes
    // fourth, at index 3.
    EXPECT_EQ(w.Month().DayCellItems[3], (std::pair<int, std::string>{23, lunch})) << "shown on 22 December";

    writeAction({{"summary", "점심,, 취소"}, {"start", {{"dateTime", "2026-12-22T12:30:00+09:00"}}},
                 {"end", {{"dateTime", "2026-12-22T13:00:00+09:00"}}}});
    ops->UpdateEvent(team, lunch);
    deliver();
    EXPECT_EQ(FindGoogleItem(view->Data(), lunch)->Title, "점심,, 취소");
    matchesFake(team);

    // The view and the operation get the same ids before any message is delivered. Deleting the
    // series takes one id, yet all its Wednesdays must leave the grid.
    w.DeleteIds = {lunch, weekly};
    ops->DeleteEvents({lunch, weekly});
    deliver();
    EXPECT_EQ(FindGoogleItem(view->Data(), lunch), nullptr);
    EXPECT_EQ(FindGoogleItem(view->Data(), weekly), nullptr);
    matchesFake(team);
    for (const auto &[cell, id] : w.Month().DayCellItems) EXPECT_NE(id, weekly) << cell;

    writeAction({{"title", "카드 결제"}, {"due", "2026-12-26T00:00:00.000Z"}});
    ops->InsertTask(list);
    deliver();
    matchesFake(list);
    writeAction({{"title", "카드 결제"}, {"status", "completed"}, {"completed", "2026-12-26T09:00:00.000Z"}});
    ops->UpdateTask(list, google.taskIds(list).back());
    deliver();
    matchesFake(list);
    EXPECT_EQ(FindGoogleItem(view->Data(), google.taskIds(list).back())->StateText, "완료");
}

// Runs three kinds of reading with nothing to show for the week. In each the main window must get
// exactly one WM_NEXT_STAGE, even after an error, or the start-up would stay where it is.
TEST_F(GooglePlanTest, TheStartUpGoesOnWhateverTheReadingMeets)
{
    struct Case {
        const char *name;
        std::function<void(GooglePlanTest &)> arrange;
        bool error;
    };
    const std::vector<Case> cases = {
        // Nothing in the coming week: the main window is told right after the reading.
        {"empty week", [](GooglePlanTest &) {}, false},
        // One calendar that fails: the others are read, the stage moves on.
        {"failing calendar",
         [](GooglePlanTest &t) {
             t.google.addCalendar({{"summary", "고장"}}, "broken1");
             // Only the events of this one calendar fail. The calendar is still listed, so the
             // reading meets the error in the middle and has to go on to the others.
             t.google.reply("GET", "/calendar/v3/calendars/broken1/events", FakeReply(500, "{\"error\":\"boom\"}"));
         },
         true},
        // No calendars and no task lists at all: no list is read, no request with an empty id.
        {"no lists",
         [](GooglePlanTest &t) {
             // The empty lists are written before the view opens and take the place of what the
             // fake would tell. The fake still holds calendars and events, so finding none of them
             // proves that these files were used.
             t.client->WriteDataFile(CalendarListFile, "{\"items\":[]}");
             t.client->WriteDataFile(TaskListFile, "{\"items\":[]}");
             t.client->WriteDataFile("clr_calendar.txt", "{\"calendar\":{}}");
             t.client->WriteDataFile("clr_event.txt", "{\"event\":{}}");
         },
         false},
    };
    for (const Case &c : cases) {
        // Gives each case a new client and view. The fake and the data folder belong to the
        // fixture and keep what earlier cases added, so the case with the broken calendar must
        // come after the one that expects no error.
        TearDown();
        SetUp();
        // SetUp does not touch these collections or the stage, so what one case left would be
        // counted for the next.
        popups.clear();
        errors.clear();
        mainReceived.clear();
        state.Monitor.Stage = TStartupStage::Start;
        // More than a week after today: the coming week stays empty, while the reading has
        // something to find.
        const std::string later = google.addEvent(Account, {{"summary", "나중"},
                                                            {"start", {{"date", "2027-02-01"}}},
                                                            {"end", {{"date", "2027-02-02"}}}});
        c.arrange(*this);
        open();
        EXPECT_TRUE(popups.empty()) << c.name;
        EXPECT_EQ(state.Monitor.Stage, TStartupStage::Start) << c.name << ": the main window's sequencer moves it";
        EXPECT_EQ(mainReceived, std::vector<unsigned>{WM_NEXT_STAGE}) << c.name;
        EXPECT_EQ(errors.empty(), !c.error) << c.name;
        if (std::string(c.name) == "empty week") {
            // Later (the sequencer has moved on), "오늘 일정" with nothing in the week tells so.
            state.Monitor.Stage = TStartupStage::Favorites;
            // The answer has to be waiting before the click, because the click shows the box and
            // returns after it is answered.
            MessageBox::setNextAnswer(MessageBox::Button::Ok);
            view->Window()->BtnNowClick();
            ASSERT_FALSE(MessageBox::shown().empty());
            EXPECT_EQ(MessageBox::shown().back().text, "오늘 등록된 일정이 없습니다.");
            EXPECT_EQ(MessageBox::shown().back().caption, "구글캘린더");
            deliver();
            EXPECT_EQ(mainReceived, std::vector<unsigned>{WM_NEXT_STAGE}) << "told once only";
        }
        // An empty calendar id would show as two slashes in a row in the request path.
        for (const RecordedRequest &r : google.requests())
            EXPECT_EQ(r.target.find("/calendars//"), std::string::npos) << c.name << ": " << r.target;
        // Found in the failing case as well, which shows that the broken calendar did not stop the
        // reading of the account's own.
        EXPECT_EQ(FindGoogleItem(view->Data(), later) != nullptr, std::string(c.name) != "no lists") << c.name;
    }
}

// Goes through the menu commands and the real editor forms in the order of a user: make, change,
// tick, delete. The lists made here are removed again, so the fake must end with the calendars it
// began with.
TEST_F(GooglePlanTest, TheCommandsAddChangeTickAndDeleteAndGoogleEndsAsItBegan)
{
    ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
    struct BundleEnd {
        ~BundleEnd() { resources::closeBundle(); }
    } bundleEnd;
    clock.set(when(2027, 3, 3, 9)); // a Wednesday; summer time begins in New York on 14 March
    // The new date is later than the 22 January on which the token from SetUp runs out.
    state.Google.Expiry = dt::addDays(clock.now(), 30);
    const std::vector<std::string> calendarsBefore = google.calendarIds();
    TFrmGooglePlan &w = open();
    // RunEditor belongs to the window, so this can be done only after open() has made it.
    playEditors(w);
    // Gives the last reported error, or an empty text, as the message of the checks below. When an
    // item was not made, the failure then tells why.
    const auto accepted = [this] { return errors.empty() ? std::string() : errors.back(); };

    // A calendar; the view then shows only it.
    editors.push_back([](QWidget &f) { fakes::child<QLineEdit>(f, "EdName")->setText("팀 일정"); });
    w.MenuCalendarClick();
    deliver();
    ASSERT_EQ(google.calendarIds().size(), 2u) << accepted();
    const std::string cal = google.calendarIds()[1];
    std::vector<std::string> checked;
    for (const TPlanNode *n : w.CheckedLists()) checked.push_back(n->Title.str());
    EXPECT_EQ(checked, std::vector<std::string>{"팀 일정"});
    EXPECT_TRUE(fakes::child<QPushButton>(w, "BtnDel")->isEnabled());

    // A weekly event with two guests in New York, into the checked calendar.
    editors.push_back([](QWidget &w) {
        // The script is handed a plain QWidget. The cast holds because MenuCAddClick opens an
        // event form, and RecurrenceRule and AddAlarm exist on that type only. The parameter w
        // hides the window of the same name.
        auto &f = static_cast<TFrmEvent &>(w);
        EXPECT_EQ(fakes::child<QComboBox>(f, "CbCalendar")->currentText().toStdString(), "팀 일정");
        fakes::child<QLineEdit>(f, "EdName")->setText("주간 회의");
        fakes::child<QCheckBox>(f, "ChkDay")->setChecked(false);
        fakes::child<QDateEdit>(f, "DateStart")->setDate(QDate(2027, 3, 3));
        // The entries are half hours from midnight: 20 is 10:00 and 22 is 11:00.
        fakes::child<QComboBox>(f, "CbStartTime")->setCurrentIndex(20);
        fakes::child<QComboBox>(f, "CbFinalTime")->setCurrentIndex(22);
        fakes::child<QLineEdit>(f, "EdTimeZone")->setText("America/New_York");
        fakes::child<QCheckBox>(f, "ChkRepeat")->setChecked(true);
        f.RecurrenceRule = "RRULE:FREQ=WEEKLY;BYDAY=WE";
        fakes::child<QLineEdit>(f, "EdAttendee")->setText("kim@x.com;lee@y.com");
        f.AddAlarm("팝업", "10", "분");
    });
    w.NewItemDate = when(2027, 3, 3, 9);
    w.MenuCAddClick();
    deliver();
    ASSERT_EQ(google.eventIds(cal).size(), 1u) << accepted();
    const std::string ev = google.eventIds(cal)[0];
    // 10:00 in New York is 15:00 UTC on 3 March, before summer time. A start read in the zone of
    // the machine or of Seoul would give another hour.
    EXPECT_EQ(google.eventStart(cal, ev)->toString(Qt::ISODate).toStdString(), "2027-03-03T15:00:00Z");
    ASSERT_NE(FindGoogleItem(view->Data(), ev), nullptr);
    // In the month on every Wednesday, across the change to summer time, and in the coming week.
    std::vector<int> cells;
    for (const auto &[cell, id] : w.Month().DayCellItems)
        if (id == ev) cells.push_back(cell);
    // The offset is 1, so 3 March is cell 3 and each week adds 7. The clocks change between cells
    // 10 and 17; a series counted in fixed hours of UTC would still fall on these days, but the
    // time shown must stay 10:00.
    EXPECT_EQ(cells, (std::vector<int>{3, 10, 17, 24, 31, 38})) << "1 March 2027 is a Monday; 38 is 7 April";
    popups.clear();
    w.BtnNowClick();
    ASSERT_EQ(popups.size(), 1u);
    // The next meeting is on 10 March, seven days ahead and therefore outside the week, which
    // leaves a single heading. The time is the event's own wall clock, not converted.
    EXPECT_EQ(popups[0], (Lines{"[오늘]", "10:00 주간 회의"}));
    EXPECT_EQ(shownTitles(w), std::vector<std::string>{"주간 회의"});

    // A new title: the patch carries it alone, and everything else of the event stays.
    const Json before = *google.event(cal, ev);
    editors.push_back([](QWidget &f) { fakes::child<QLineEdit>(f, "EdName")->setText("주간 회의 (본사)"); });
    // The edit command works on the ticked row, so the event is ticked first.
    w.ToggleRowMark(rowOf(w, ev));
    w.BtnPlanEditClick();
    deliver();
    const auto patches = google.requests("PATCH", "/calendar/v3/calendars/" + cal + "/events/" + ev);
    ASSERT_EQ(patches.size(), 1u) << accepted();
    EXPECT_EQ(Json::parse(patches[0].body), Json({{"summary", "주간 회의 (본사)"}}));
    // The expected event is the old one with the new title. etag, updated and sequence change at
    // each write to the fake and are taken out of both sides, so that anything else lost or
    // altered shows up.
    Json after = *google.event(cal, ev), expected = before;
    expected["summary"] = "주간 회의 (본사)";
    for (const char *stamp : {"etag", "updated", "sequence"}) expected.erase(stamp), after.erase(stamp);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(FindGoogleItem(view->Data(), ev)->Title, "주간 회의 (본사)");
    EXPECT_NE(w.DetailText().find("참석자: kim@x.com\n          lee@y.com"), std::string::npos) << w.DetailText();

    // A task asks for a task list first.
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    // With no task list the first click shows the message and opens the task list editor, so this
    // script names a list. The second click, with its own script, makes the task.
    editors.push_back([](QWidget &f) { fakes::child<QLineEdit>(f, "EdName")->setText("업무"); });
    w.MenuTAddClick();
    deliver();
    EXPECT_EQ(MessageBox::shown().back().text, "할일목록이 없습니다.\r\n\r\n할일목록부터 추가하세요!");
    ASSERT_EQ(google.taskListIds().size(), 1u) << accepted();
    const std::string list = google.taskListIds()[0];
    editors.push_back([](QWidget &f) { fakes::child<QLineEdit>(f, "EdName")->setText("보고서"); });
    w.MenuTAddClick();
    deliver();
    ASSERT_EQ(google.taskIds(list).size(), 1u) << accepted();
    const std::string task = google.taskIds(list)[0];
    // The day comes from NewItemDate, set before the event was added. A task's due value carries a
    // date with the time at midnight.
    EXPECT_EQ(google.task(list, task)->at("due"), "2027-03-03T00:00:00.000Z");

    // Ticked and unticked by its state box.
    for (const char *state : {"completed", "needsAction"}) {
        // Looked up again in each round, because the change before may have moved the row.
        const int row = rowOf(w, task);
        ASSERT_GE(row, 0);
        w.TaskStateClick(row);
        EXPECT_TRUE(w.TaskToggleBusy()) << state;
        // Two clicks in each of two rounds must still give two requests, which is counted after
        // the loop.
        w.TaskStateClick(row); // ignored while the first is on its way
        deliver();
        EXPECT_FALSE(w.TaskToggleBusy()) << state;
        EXPECT_EQ(google.task(list, task)->at("status"), state);
        EXPECT_EQ(FindGoogleItem(view->Data(), task)->StateText, std::string(state) == "completed" ? "완료" : "진행중");
    }
    EXPECT_EQ(google.requests("PATCH", "/tasks/v1/lists/" + list + "/tasks/" + task).size(), 2u);

    // Deleted, each with its question.
    for (const std::string &id : {ev, task}) {
        // Fills the grid by the year filter again, so that the item has a row whatever the earlier
        // steps left on show.
        w.CbYearChange();
        const int row = rowOf(w, id);
        ASSERT_GE(row, 0);
        w.ToggleRowMark(row);
        MessageBox::setNextAnswer(MessageBox::Button::Yes);
        w.BtnPlanDelClick();
        deliver();
        EXPECT_EQ(FindGoogleItem(view->Data(), id), nullptr);
    }
    EXPECT_EQ(MessageBox::shown().back().text, "'보고서' 일정을 삭제하시겠습니까?");
    EXPECT_TRUE(google.eventIds(cal).empty());
    EXPECT_TRUE(google.taskIds(list).empty());
    for (const char *title : {"팀 일정", "업무"}) {
        // The tree item carries its TPlanNode as a void pointer in the role after Qt::UserRole.
        // The node is looked up for each title and not kept, since the deletion before has changed
        // the lists.
        w.ShowOnlyList(static_cast<const TPlanNode *>(treeNode(w, title)->data(0, Qt::UserRole + 1).value<void *>()));
        MessageBox::setNextAnswer(MessageBox::Button::Yes);
        w.BtnDelClick();
        deliver();
        EXPECT_EQ(treeNode(w, title), nullptr) << title;
    }
    EXPECT_EQ(MessageBox::shown().back().text, "'업무' 할일 목록을 삭제하시겠습니까?");
    EXPECT_EQ(google.calendarIds(), calendarsBefore);
    EXPECT_TRUE(google.taskListIds().empty());
    EXPECT_TRUE(google.requests("DELETE", "/calendar/v3/calendars/" + cal + "/events/" + ev).size() == 1u);
    EXPECT_TRUE(errors.empty()) << errors.front();
    // A script left over would mean that a command did not open the editor it should have.
    EXPECT_TRUE(editors.empty());
}

TEST_F(GooglePlanTest, TheTreeTheYearFilterSortingSearchAndDetails)
{
    december();
    // This event and the next stand on the two sides of the year's border: midnight of 1 January
    // belongs to this year, and 23:59 the evening before does not, although that event ends in
    // this year.
    google.addEvent(team, {{"summary", "새해 첫날"}, {"start", {{"dateTime", "2026-01-01T00:00:00+09:00"}}},
                           {"end", {{"dateTime", "2026-01-01T01:00:00+09:00"}}}});
    google.addEvent(team, {{"summary", "묵은해"}, {"start", {{"dateTime", "2025-12-31T23:59:00+09:00"}}},
                           {"end", {{"dateTime", "2026-01-01T00:30:00+09:00"}}}});
    const std::string next = google.addEvent(
        team, {{"summary", "내년 워크숍"}, {"location", "제주"}, {"description", "첫째 날\n둘째 날"},
               {"start", {{"date", "2027-01-01"}}}, {"end", {{"date", "2027-01-04"}}},
               {"attendees", {{{"email", "kim@x.com"}}, {{"email", "lee@y.com"}}}}});
    TFrmGooglePlan &w = open();
    const auto has = [&w](const char *title) {
        const auto t = shownTitles(w);
        return std::find(t.begin(), t.end(), title) != t.end();
    };

    // The year filter: items by their start, tasks without a due date before this year.
    auto *year = fakes::child<QComboBox>(w, "CbYear");
    // An undated task has a start of 0, so it falls before this year and is missing from "this
    // year".
    const struct {
        int choice;
        std::vector<const char *> in, out;
    } years[] = {
        {TFrmGooglePlan::YearThis, {"새해 첫날", "성탄 준비", "주간회의"}, {"묵은해", "내년 워크숍", "기한 없음 1"}},
        {TFrmGooglePlan::YearBefore, {"묵은해", "기한 없음 1"}, {"새해 첫날", "내년 워크숍"}},
        {TFrmGooglePlan::YearAfter, {"내년 워크숍"}, {"새해 첫날", "묵은해", "성탄 준비"}},
        {TFrmGooglePlan::YearAll, {"새해 첫날", "묵은해", "내년 워크숍", "기한 없음 1"}, {}},
    };
    for (const auto &y : years) {
        // Changing the index makes the combo box signal the view, which fills the grid again; no
        // command is called by hand.
        year->setCurrentIndex(y.choice);
        for (const char *t : y.in) EXPECT_TRUE(has(t)) << y.choice << " " << t;
        for (const char *t : y.out) EXPECT_FALSE(has(t)) << y.choice << " " << t;
    }
    EXPECT_EQ(fakes::child<QTableWidget>(w, "HygPlan")->rowCount(), int(w.ShownItems().size()));

    // Unchecking one calendar unchecks the groups above it; the others' items stay.
    QTreeWidgetItem *teamNode = treeNode(w, "팀");
    teamNode->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(treeNode(w, "전체")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(treeNode(w, "캘린더")->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(has("주간회의"));
    EXPECT_TRUE(has("송년회"));
    EXPECT_TRUE(has("성탄 준비"));
    for (const char *t : {"나", "가족", "업무"}) treeNode(w, t)->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(w.ShownItems().empty()) << "nothing checked, nothing shown";
    // An empty list keeps one row in the grid, so the row count equals the number of shown items
    // only when there are some.
    EXPECT_EQ(fakes::child<QTableWidget>(w, "HygPlan")->rowCount(), 1);
    // Ticking the root ticks the lists below it, which brings back the items hidden one by one
    // above.
    treeNode(w, "전체")->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(has("주간회의"));

    // Sorting: each column its own direction, reversed at every click.
    const auto starts = [&w] {
        std::vector<double> v;
        for (const TGoogleItem *i : w.ShownItems()) v.push_back(i->Start);
        return v;
    };
    w.SortBy(5);
    const auto up = starts();
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    w.SortBy(2);
    const auto titles = shownTitles(w);
    EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
    // Column 5 was sorted upwards before column 2, and that direction is remembered: the second
    // click on 5 turns it round even though another column came between.
    w.SortBy(5);
    const auto down = starts();
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
    EXPECT_EQ(w.SortColumn, 5);

    // The search: suggestions from the shown titles, Down and Enter find and tick the row.
    auto *subject = fakes::child<QLineEdit>(w, "EdSubject");
    subject->setText("워크");
    QTest::keyClick(subject, Qt::Key_End); // a key that changes nothing refills the list
    EXPECT_EQ(w.Suggestions(), std::vector<std::string>{"내년 워크숍"});
    // Down moves from the text field into the suggestions, so Return is sent to the list and not
    // to the field.
    QTest::keyClick(subject, Qt::Key_Down);
    QTest::keyClick(fakes::child<QListWidget>(w, "LbSuggest"), Qt::Key_Return);
    EXPECT_TRUE(subject->text().isEmpty());
    const int row = rowOf(w, next);
    EXPECT_TRUE(w.RowTicked(row));
    EXPECT_EQ(fakes::child<QTableWidget>(w, "HygPlan")->currentRow(), row);
    // Its details.
    const std::string detail = w.DetailText();
    // Further lines of a value are indented to stand under its first line, so the expected texts
    // include those spaces.
    for (const char *line : {"일정: 내년 워크숍", "내용: 첫째 날\n        둘째 날", "장소: 제주", "기간: 2027-01-01 ~ 2027-01-04",
                             "참석자: kim@x.com\n          lee@y.com", "링크: https://"})
        EXPECT_NE(detail.find(line), std::string::npos) << line << "\n" << detail;
    EXPECT_EQ(detail.find("일정: "), 0u);

    // The SMS of a timed event and of a task.
    state.Data.Settings.CellPhone = "010-1234-5678";
    // An event without guests gives no numbers, whereas a task gives the user's own. A number is
    // followed by "=", the form in which the SMS window receives it.
    const auto sms = w.SmsOfItem(*FindGoogleItem(view->Data(), meeting));
    EXPECT_TRUE(sms.first.empty());
    EXPECT_EQ(sms.second, "2026.12.23 15:00\r\n[고객 미팅]");
    const auto taskSms = w.SmsOfItem(*FindGoogleItem(view->Data(), task));
    EXPECT_EQ(taskSms.first, std::vector<std::string>{"010-1234-5678="});
    EXPECT_EQ(taskSms.second, "2026.12.24\r\n[성탄 준비]\r\n마감: 2026-12-24");
    // open() sets no hook for the SMS window, so the button has nothing to open.
    EXPECT_FALSE(fakes::child<QPushButton>(w, "BtnSMS")->isEnabled()) << "no SMS window to open";
}

TEST_F(GooglePlanTest, TheTitleColumnFillsTheGridWithAndWithoutAScrollBar)
{
    december();
    for (int i = 1; i <= 6; ++i)
        google.addEvent(team, {{"summary", "채움" + std::to_string(i)},
                               {"start", {{"date", "2026-11-0" + std::to_string(i)}}},
                               {"end", {{"date", "2026-11-0" + std::to_string(i + 1)}}}});
    TFrmGooglePlan &w = open();
    fakes::child<QComboBox>(w, "CbYear")->setCurrentIndex(TFrmGooglePlan::YearAll);
    auto *grid = fakes::child<QTableWidget>(w, "HygPlan");
    // Eighteen rows need a scroll bar at the usual height, not in a tall window.
    ASSERT_GE(grid->rowCount(), 18);
    // The tall window takes the scroll bar away, and the last size brings it back in a narrower
    // window. The title column thus has to grow and to shrink again.
    const struct {
        QSize size;
        bool scrolls;
    } cases[] = {{{940, 626}, true}, {{1100, 1000}, false}, {{800, 626}, true}};
    for (const auto &c : cases) {
        w.resize(c.size);
        deliver();
        // Fatal, because the width check means nothing unless the scroll bar is in the state the
        // case is about.
        ASSERT_EQ(grid->verticalScrollBar()->isVisible(), c.scrolls) << c.size.width() << "x" << c.size.height();
        int columns = 0;
        for (int col = 0; col < grid->columnCount(); ++col) columns += grid->columnWidth(col);
        // The viewport's width leaves out the vertical scroll bar, so one comparison fits both
        // states.
        EXPECT_EQ(columns, grid->viewport()->width()) << c.size.width() << "x" << c.size.height();
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible()) << c.size.width() << "x" << c.size.height();
    }
}

// Tries the commands on lists and days where they must refuse, and counts on the fake and on
// opened to prove that nothing was sent or shown. The failed tick and the one editor that may open
// come last, since they add to those counts.
TEST_F(GooglePlanTest, WhatTheCommandsRefuseAndAFailedTick)
{
    ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
    struct BundleEnd {
        ~BundleEnd() { resources::closeBundle(); }
    } bundleEnd;
    december();
    const std::string contacts = google.addCalendar({{"summary", "주소록 친구의 생일"}}, "contacts1");
    const std::string birthday = google.addEvent(contacts, {{"summary", "영희 생일"}, {"start", {{"date", "2026-12-20"}}},
                                                            {"end", {{"date", "2026-12-21"}}}});
    // Named after the part of the account before the "@", which is how the view knows the
    // account's own list and gives it another title.
    google.addTaskList({{"title", "me의 목록"}});
    TFrmGooglePlan &w = open();
    playEditors(w);

    // The account's own task list is shown as "할일" and is not opened for editing from the tree.
    QTreeWidgetItem *own = treeNode(w, "할일");
    ASSERT_NE(own, nullptr);
    w.EditListNode(static_cast<const TPlanNode *>(own->data(0, Qt::UserRole + 1).value<void *>()));
    EXPECT_TRUE(opened.empty());

    // The contacts' calendar is changed in the address book only.
    w.ShowOnlyList(FindGoogleItem(view->Data(), birthday)->Node);
    ASSERT_EQ(shownTitles(w), std::vector<std::string>{"영희 생일"});
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    w.BtnPlanEditClick();
    EXPECT_EQ(MessageBox::shown().back().text, "'주소록 일정 수정'은 구글주소록에서 하세요.");
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    w.BtnPlanDelClick();
    EXPECT_EQ(MessageBox::shown().back().text, "'주소록 일정 삭제'는 구글주소록에서 하세요.");
    EXPECT_TRUE(opened.empty());

    // The first list is never deleted; "No" deletes nothing and clears the ticks.
    w.ShowOnlyList(view->Data().PlanReadList.front().Node);
    MessageBox::setNextAnswer(MessageBox::Button::Ok);
    w.BtnDelClick();
    EXPECT_EQ(MessageBox::shown().back().text, "'나' 목록은 삭제할 수 없습니다!");
    w.ShowOnlyList(FindGoogleItem(view->Data(), weekly)->Node);
    w.CheckPlanClick();
    fakes::child<QCheckBox>(w, "CheckPlan")->click();
    ASSERT_TRUE(w.RowTicked(0));
    MessageBox::setNextAnswer(MessageBox::Button::No);
    w.BtnPlanDelClick();
    // The question holds the number of ticked items, so just its fixed ending is compared.
    EXPECT_NE(MessageBox::shown().back().text.find("개'를 삭제하시겠습니까?"), std::string::npos);
    EXPECT_FALSE(w.RowTicked(0));
    // Looks at the requests of the whole test so far, so it covers the refused commands above as
    // well as the answer "No".
    for (const RecordedRequest &r : google.requests()) EXPECT_NE(r.method, "DELETE") << r.path;
    EXPECT_EQ(google.eventIds(team).size(), 5u);

    // A tick that Google refuses: the task stays as it was and the next click is taken.
    w.ShowOnlyList(FindGoogleItem(view->Data(), task)->Node);
    const std::string path = "/tasks/v1/lists/" + list + "/tasks/" + task;
    google.reply("PATCH", path, FakeReply(500, "{\"error\":\"boom\"}"));
    w.TaskStateClick(rowOf(w, task));
    deliver();
    EXPECT_FALSE(w.TaskToggleBusy());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(google.task(list, task)->at("status"), "needsAction");
    EXPECT_EQ(FindGoogleItem(view->Data(), task)->StateText, "진행중");
    // The failure must have released the busy state. If it had not, this click would be ignored
    // and the count would stay at one.
    w.TaskStateClick(rowOf(w, task));
    EXPECT_EQ(google.requests("PATCH", path).size(), 2u);

    // An empty day after today opens the new-event editor on that day.
    editors.push_back([](QWidget &f) {
        // Cell 27 is 29 November plus 27 days, 26 December, and the click offers an all-day event.
        // The 25th would not do here, as it has a holiday.
        EXPECT_EQ(fakes::child<QDateEdit>(f, "DateStart")->date(), QDate(2026, 12, 26));
        EXPECT_TRUE(fakes::child<QCheckBox>(f, "ChkDay")->isChecked());
    });
    w.ShowMonth(0, 0, when(2026, 12, 23));
    w.SgDateClick(27); // Saturday 26 December
    EXPECT_EQ(opened, std::vector<TFrmGooglePlan::EditorKind>{TFrmGooglePlan::EditorKind::Event});
    w.SgDateClick(22); // Monday 21 December, before today: nothing
    EXPECT_EQ(opened.size(), 1u);
    if (const QByteArray dir = qgetenv("MIRELLON_SCREENSHOTS"); !dir.isEmpty()) {
        w.CbYearChange();
        w.resize(940, 626);
        w.grab().save(QDir(QString::fromUtf8(dir)).filePath("gplan-commands.png"));
    }
}

TEST_F(GooglePlanTest, TheSmsOfAnItemGoesToTheGuestsInTheAddressBookOrToTheUser)
{
    december();
    const std::string dinner = google.addEvent(
        family, {{"summary", "저녁"}, {"location", "본가"}, {"description", "케이크"},
                 {"start", {{"dateTime", "2026-12-24T18:00:00+09:00"}}}, {"end", {{"dateTime", "2026-12-24T20:00:00+09:00"}}},
                 {"attendees", {{{"email", "Kim@X.com"}}, {{"email", "lee@y.com"}}, {{"email", "park@z.com"}}}}});
    std::map<std::string, std::string> book = {{"kim@x.com", "010-1111-2222"}};
    std::vector<std::pair<std::vector<std::string>, std::string>> shown;
    state.Data.Settings.CellPhone = "010-9999-0000";
    // Made here and not in open(), which keeps an existing view. The hooks have to be in place
    // before the window opens, because the SMS button depends on ShowSmsForm.
    view = std::make_unique<GooglePlanView>(state, *client, *ops, calendar);
    TFrmGooglePlan::Hooks hooks;
    hooks.ShowInfoPopup = [](const Lines &) { return true; };
    hooks.ReportError = [this](const std::string &text) { errors.push_back(text); };
    hooks.ShowSmsForm = [&shown](const std::vector<std::string> &to, const std::string &text) { shown.emplace_back(to, text); };
    hooks.MobileByEmail = [&book](const std::string &mail) {
        const auto it = book.find(QString::fromStdString(mail).toLower().toStdString());
        return it == book.end() ? std::string() : it->second;
    };
    view->SetHooks(hooks);
    ops->FindItemList = [this](const std::string &id) { return view->FindItemList(id); };
    TFrmGooglePlan &w = open();
    ASSERT_TRUE(fakes::child<QPushButton>(w, "BtnSMS")->isEnabled());

    // Nothing ticked: the SMS window for the user's own number, without text.
    w.BtnSMSClick();
    const std::string text = "2026.12.24 18:00\r\n[저녁]\r\n장소: 본가\r\n케이크";
    // One guest in the address book: still to the user's own number; two: to both guests.
    w.ToggleRowMark(rowOf(w, dinner));
    w.BtnSMSClick();
    // The hook refers to this map, so the new entry counts at the next click. The third guest
    // stays unknown and is left out of the numbers.
    book["lee@y.com"] = "010-3333-4444";
    w.BtnSMSClick();
    const std::vector<std::pair<std::vector<std::string>, std::string>> expected = {
        {{"010-9999-0000="}, ""},
        {{"010-9999-0000="}, text},
        {{"010-1111-2222=", "010-3333-4444="}, text},
    };
    // Two of three guests known is enough to write to the guests; one is not, and the message then
    // goes to the user's own number with the same text.
    EXPECT_EQ(shown, expected);
}
