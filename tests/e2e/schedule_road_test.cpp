// A schedule entry as the user makes it in the running program: the entry editor opened from the
// schedule window, a weekly timed entry for today with the alarm SMS ticked and taken with OK. The
// alarm SMS is booked on the fake Google calendar as an event the day before the entry's next
// occurrence; the reminder an hour ahead comes in a later run whose reminder clock is moved on
// (MIRELLON_CLOCK_OFFSET), and the booked alarm is neither lost nor doubled by that restart.
//
// The program runs in a fixed-offset time zone chosen so that its local time is mid-morning,
// whatever the time of day of the machine: the entry and its reminder then lie on the same day.

#include "e2e/road_run.h"
#include "calendar/timeselect.h"

#include <QDir>
#include <QTimeZone>

namespace {

using namespace road;

constexpr const char *Title = "주간 회의";
constexpr const char *Place = "3층 회의실";
// Moves the reminder clock of the second run past the reminder moment (two hours to two and a half
// ahead) and still before the entry's start, however long the first run took.
constexpr int ReminderOffsetSeconds = 150 * 60;

// Whole hours east of UTC that put the local time between 10:00 and 11:00 now.
int morningZoneHours()
{
    int hours = 10 - QDateTime::currentDateTimeUtc().time().hour();
    if (hours > 12) hours -= 24;
    if (hours < -11) hours += 24;
    return hours;
}

// The POSIX zone of that offset ("<+09>-9": nine hours east).
QString posixZone(int hours)
{
    return QString::asprintf("<%+03d>%d", hours, -hours);
}

// A moment as UTC text ("none" when there is none), for readable comparisons.
std::string utc(const std::optional<QDateTime> &moment)
{
    return moment ? moment->toUTC().toString(Qt::ISODate).toStdString() : "none";
}

class ScheduleRoad : public RoadRun {
protected:
    void SetUp() override
    {
        prepareHome();
        zone = QTimeZone(zoneHours * 3600);
        extraEnv.insert("TZ", posixZone(zoneHours));
        startProgram();
    }

    QDateTime localNow() const { return QDateTime::currentDateTimeUtc().toTimeZone(zone); }
    std::vector<std::string> scheduleLines() const { return homeFileLines("schedule/schedule.dat"); }
    // Lines of the trace that start so (the popups' texts follow their kind).
    std::vector<std::string> traced(const std::string &prefix) const
    {
        std::vector<std::string> found;
        for (const std::string &line : trace())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }

    const int zoneHours = morningZoneHours();
    QTimeZone zone;
};

TEST_F(ScheduleRoad, AWeeklyEntryWithAlarmIsBookedTheDayBeforeAndRemindedAnHourAhead)
{
    ASSERT_TRUE(started(0, 0)) << traceText();
    // The SMS to oneself of the alerts at start is there already.
    const std::vector<std::string> before = calendar.eventIds(GoogleAccount);

    // The first half-hour at least three hours ahead: its reminder lies two hours to two and a half
    // ahead, well after the first run has ended.
    const QDateTime now = localNow();
    const int slot = (now.time().hour() * 60 + now.time().minute() + 180 + 29) / 30;
    ASSERT_LT(slot, 48) << "the zone keeps the entry on today";
    const QDateTime start(now.date(), QTime(slot / 2, slot % 2 * 30), zone);

    // The editor of a new entry on today: the title, the time (the dial opened by the tick is
    // left), every week, the place, the alarm SMS (its help window closed), OK.
    ASSERT_TRUE(request(".show", "entry", "window opening: entry")) << traceText();
    ASSERT_TRUE(type("EdTitle", Title)) << traceText();
    ASSERT_TRUE(click("ChkTime")) << traceText();
    ASSERT_TRUE(request(".close", "", "window closed")) << traceText();
    ASSERT_TRUE(type("CbStartTime", HalfHourText(slot * 30))) << traceText();
    ASSERT_TRUE(type("CbLoop", "매주")) << traceText();
    ASSERT_TRUE(type("EdPlace", Place)) << traceText();
    ASSERT_TRUE(click("ChkAlarm")) << traceText();
    ASSERT_TRUE(request(".close", "", "window closed")) << traceText();
    ASSERT_TRUE(click("BtnOk")) << traceText();

    // The alarm: one event on the user's own calendar, from the day before the next occurrence
    // (today's is less than a day ahead, so next week's) to that occurrence, with one SMS reminder.
    const auto booked = [&] {
        std::vector<std::string> added;
        for (const std::string &id : calendar.eventIds(GoogleAccount))
            if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
        return added;
    };
    ASSERT_TRUE(waitFor([&] { return !booked().empty(); }, PollMs)) << traceText();
    ASSERT_EQ(booked().size(), 1u) << traceText();
    const std::string eventId = booked()[0];
    const auto event = calendar.event(GoogleAccount, eventId);
    ASSERT_TRUE(event);
    const QDateTime next = start.addDays(7);
    EXPECT_EQ(utc(calendar.eventStart(GoogleAccount, eventId)), utc(next.addDays(-1)));
    EXPECT_EQ(utc(calendar.eventEnd(GoogleAccount, eventId)), utc(next));
    EXPECT_EQ(event->at("reminders").at("overrides"), nlohmann::json::parse(R"([{"method": "sms", "minutes": "1"}])"));
    EXPECT_EQ(event->at("summary"), next.toString("yyyy.MM.dd hh:mm").toStdString() + "\n" + Title + "\n장소: " + Place);

    // Kept at once: the entry, timed, weekly on its weekday, with its alarm.
    ASSERT_TRUE(waitFor([&] { return !scheduleLines().empty(); }, PollMs)) << traceText();
    const std::vector<std::string> saved = scheduleLines();
    ASSERT_EQ(saved.size(), 1u) << traceText();
    const std::string weekly = std::to_string(10 + start.date().dayOfWeek());
    EXPECT_NE(saved[0].find("|0|1|0|0|0|" + weekly + "|" + Title + "|" + Place + "||1"), std::string::npos) << saved[0];

    // The reminder is five minutes or more ahead: this run shows none.
    ASSERT_TRUE(exitProgram()) << traceText();
    EXPECT_TRUE(traced("info popup: [").empty()) << traceText();
    IniFile ini(home.file(SettingsFile));
    EXPECT_EQ(ini.readString("Alarm", "Count", ""), "1");
    const std::string alarm = ini.readString("Alarm", "Item0", "");
    EXPECT_EQ(alarm.rfind(saved[0].substr(0, saved[0].find('|')) + "|", 0), 0u) << alarm;
    EXPECT_EQ(alarm.substr(alarm.rfind('|') + 1), eventId) << alarm;

    // Started again with the reminder clock two and a half hours on: the week's popup at start
    // names the entry; once it is closed the start goes on, and the reminder comes with the entry's
    // time, title and place.
    const int evaluations = count("evaluation:");
    const int armed = count("poll timer armed");
    extraEnv.insert("MIRELLON_CLOCK_OFFSET", QString::number(ReminderOffsetSeconds));
    startProgram();
    const std::string time = start.toString("hh:mm").toStdString();
    const std::string line = std::string(Title) + ", 장소: " + Place;
    ASSERT_TRUE(waitFor([&] { return !traced("info popup: [오늘]").empty(); }, StartMs)) << traceText();
    EXPECT_EQ(traced("info popup: [오늘]"), std::vector<std::string>{"info popup: [오늘] " + time + " " + line});
    ASSERT_TRUE(request(".closepopups", "", "close popups requested")) << traceText();
    ASSERT_TRUE(started(evaluations, armed)) << traceText();
    ASSERT_TRUE(waitFor([&] { return !traced("info popup: [" + time + "]").empty(); }, PollMs)) << traceText();
    EXPECT_EQ(traced("info popup: [" + time + "]"), std::vector<std::string>{"info popup: [" + time + "] " + line});

    // The alarm read back and checked against the calendar stays the one event.
    EXPECT_EQ(booked(), std::vector<std::string>{eventId});
    EXPECT_EQ(utc(calendar.eventStart(GoogleAccount, eventId)), utc(next.addDays(-1)));
    ASSERT_TRUE(exitProgram()) << traceText();
    EXPECT_EQ(IniFile(home.file(SettingsFile)).readString("Alarm", "Item0", ""), alarm);
    EXPECT_EQ(scheduleLines(), saved);
}

} // namespace
