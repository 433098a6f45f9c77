// The Google calendar view as the user meets it in the running program: an event with a weekly
// rule made in the event editor and its recurrence editor, seen every week of the next month and in
// the coming week, and a task of the calendar ticked done. Everything inside the windows is done
// through the program's own requests (core/trace.h): menu items, tabs and cells chosen, typing,
// clicks, and what a control shows read back from the trace.

#include "e2e/road_run.h"

#include <QDate>
#include <QStringList>

#include <set>

namespace {

using namespace road;

constexpr const char *EventTitle = "주간 회의";
constexpr const char *TaskTitle = "우유 사기";
// A control of the view, named with the view: the schedule window has controls of the same names.
std::string inView(const char *control)
{
    return std::string("TFrmGooglePlan/") + control;
}

// The rows of a table as the program told them, each split into its cells.
std::vector<QStringList> tableRows(const std::string &shown)
{
    std::vector<QStringList> rows;
    for (const QString &row : QString::fromStdString(shown).split(" / ")) rows.push_back(row.split('|'));
    return rows;
}

// The row whose title column (the third) is the title; -1 when none is.
int rowOf(const std::vector<QStringList> &rows, const char *title)
{
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r].size() > 4 && rows[r][2] == QString::fromUtf8(title)) return int(r);
    return -1;
}

// The days of the month grid's description ("2일 반복(주): 회의, 신정 / 9일 ...") whose entries
// hold the text.
std::set<int> daysWith(const std::string &description, const std::string &text)
{
    std::set<int> days;
    for (const QString &day : QString::fromStdString(description).split(" / ")) {
        const int mark = day.indexOf(QStringLiteral("일 "));
        if (mark > 0 && day.mid(mark + 2).contains(QString::fromStdString(text))) days.insert(day.left(mark).toInt());
    }
    return days;
}

class GoogleViewRoad : public RoadRun {
protected:
    void SetUp() override
    {
        prepareHome();
        // A task list of the account with one open task, due after the coming week, so that the
        // start-up shows no coming week and moves on by itself.
        taskList = calendar.addTaskList({{"title", "장보기"}});
        const std::string due = QDate::currentDate().addDays(10).toString("yyyy-MM-dd").toStdString() + "T00:00:00.000Z";
        task = calendar.addTask(taskList, {{"title", TaskTitle}, {"status", "needsAction"}, {"due", due}});
        startProgram();
    }

    // The events of the primary calendar with this title.
    std::vector<nlohmann::json> eventsTitled(const char *title) const
    {
        std::vector<nlohmann::json> found;
        for (const std::string &id : calendar.eventIds(GoogleAccount))
            if (const auto e = calendar.event(GoogleAccount, id); e && e->value("summary", "") == title) found.push_back(*e);
        return found;
    }
    std::string taskStatus() const
    {
        const auto t = calendar.task(taskList, task);
        return t ? t->value("status", "") : std::string();
    }
    // Reads the control until the condition holds of what it shows (the view follows a change
    // when the service's answer arrives); what it showed last.
    std::string readUntil(const std::string &control, const std::function<bool(const std::string &)> &condition)
    {
        std::string shown;
        const std::int64_t deadline = nowMs() + PollMs;
        while (nowMs() < deadline && program.state() == QProcess::Running) {
            if (const auto text = read(control)) {
                shown = *text;
                if (condition(shown)) break;
            }
        }
        return shown;
    }

    std::string taskList, task;
};

TEST_F(GoogleViewRoad, AWeeklyEventMadeInTheEditorShowsEveryWeekAndInTheComingWeekAndATaskIsTickedDone)
{
    ASSERT_TRUE(started(0, 0)) << traceText();
    ASSERT_TRUE(request(".show", "calendar", "window opening: calendar")) << traceText();

    // The event: its title typed, the weekly tab of the recurrence editor taken as it proposes
    // (today's weekday), the editor's OK.
    ASSERT_TRUE(choose(inView("MenuCAdd"), "")) << traceText();
    ASSERT_TRUE(type("EdName", EventTitle)) << traceText();
    ASSERT_TRUE(click("ChkRepeat")) << traceText();
    ASSERT_TRUE(choose("MDTabSet", "1")) << traceText();
    ASSERT_TRUE(click("BtnOk")) << traceText(); // the recurrence editor's, the modal window now
    const std::string repeat = readUntil("EdRepeat", [](const std::string &shown) { return !shown.empty(); });
    EXPECT_EQ(repeat.rfind("매주", 0), 0u) << repeat << traceText();
    ASSERT_TRUE(click("BtnOk")) << traceText(); // the event editor's

    // At the service: one all-day event from today, repeating weekly on today's weekday.
    ASSERT_TRUE(waitFor([&] { return eventsTitled(EventTitle).size() == 1; }, PollMs)) << traceText();
    const nlohmann::json event = eventsTitled(EventTitle)[0];
    const QDate today = QDate::currentDate();
    static const char *const codes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    EXPECT_EQ(event.at("recurrence"),
              nlohmann::json::array({std::string("RRULE:FREQ=WEEKLY;BYDAY=") + codes[today.dayOfWeek() - 1]}))
        << event.dump();
    EXPECT_EQ(event.at("start").value("date", ""), today.toString("yyyy-MM-dd").toStdString()) << event.dump();

    // The next month shows it on every day of today's weekday, and on no other.
    const QDate first = today.addMonths(1).addDays(1 - today.addMonths(1).day());
    std::set<int> weekly;
    for (QDate d = first; d.month() == first.month(); d = d.addDays(1))
        if (d.dayOfWeek() == today.dayOfWeek()) weekly.insert(d.day());
    ASSERT_TRUE(click(inView("BtnNextMonth"))) << traceText();
    const std::string series = std::string("반복(주): ") + EventTitle;
    const std::string month = readUntil(inView("SgDate"), [&](const std::string &shown) { return daysWith(shown, series) == weekly; });
    EXPECT_EQ(daysWith(month, series), weekly) << month;

    // The coming week: today's entry first.
    ASSERT_TRUE(click(inView("BtnNow"))) << traceText();
    const std::string comingWeek = std::string("info popup: [오늘] ") + EventTitle;
    ASSERT_TRUE(waitFor([&] { return count(comingWeek) == 1; }, PollMs)) << traceText();
    // Back in today's month, today shows it.
    EXPECT_TRUE(daysWith(read(inView("SgDate")).value_or(""), series).count(today.day())) << traceText();

    // The task's state box ticked in the item grid: done at the service, and shown done.
    const std::optional<std::string> grid = read(inView("HygPlan"));
    ASSERT_TRUE(grid) << traceText();
    const int row = rowOf(tableRows(*grid), TaskTitle);
    ASSERT_GE(row, 0) << *grid;
    EXPECT_GE(rowOf(tableRows(*grid), EventTitle), 0) << *grid;
    EXPECT_NE(tableRows(*grid)[std::size_t(row)][4], QStringLiteral("완료")) << *grid;
    ASSERT_TRUE(choose(inView("HygPlan"), std::to_string(row) + ",3")) << traceText();
    ASSERT_TRUE(waitFor([&] { return taskStatus() == "completed"; }, PollMs)) << traceText();
    const std::string after = readUntil(inView("HygPlan"), [&](const std::string &shown) {
        const std::vector<QStringList> rows = tableRows(shown);
        const int r = rowOf(rows, TaskTitle);
        return r >= 0 && rows[std::size_t(r)][4] == QStringLiteral("완료");
    });
    const std::vector<QStringList> rows = tableRows(after);
    ASSERT_GE(rowOf(rows, TaskTitle), 0) << after;
    EXPECT_EQ(rows[std::size_t(rowOf(rows, TaskTitle))][4], QStringLiteral("완료")) << after;

    // Errors besides the requests made again while a window was still opening.
    int errors = 0;
    for (const std::string &line : trace()) errors += line.rfind("error:", 0) == 0 && line.rfind("error: cannot ", 0) != 0;
    EXPECT_EQ(errors, 0) << traceText();
    EXPECT_TRUE(exitProgram()) << traceText();
}

} // namespace
