/*
 * Checks how alert lines become the JSON body of a calendar event whose SMS reminder carries them,
 * starting two minutes and ending an hour after the alert. SendAlertSms hands the body to the
 * route's WriteDataFile first and to PostAlertEvent second, and most tests catch both in a Sent
 * record. Times are checked under several machine zones by changing TZ, which is shared by the
 * whole process and put back at the end of each scope. The last test sends through the
 * web-services client and reads the stored event back from a fake calendar.
 */
#include "monitor/alertsms.h"

#include "core/appstate.h"
#include "fakes/fake_google_calendar.h"
#include "fakes/recording_media_player.h"
#include "fakes/recording_tray.h"
#include "monitor/alertoutput.h"
#include "monitor/trayactivity.h"
#include "online/navigate_fixture.h"
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace {

// The machine's time zone for one test.
class MachineZone {
public:
    // Changes the environment of the whole process, so an object of this class must exist before
    // any local time is built. tzset makes the C library take up the new value.
    explicit MachineZone(const char *zone)
    {
        if (const char *old = std::getenv("TZ")) {
            // Kept apart from the text, because a TZ that was not set has to be removed again, not
            // set to something. The value is copied since setenv may invalidate the pointer from
            // getenv.
            had_ = true;
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~MachineZone()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        // Without this the C library could go on using the test's zone after the variable is
        // restored.
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// file, body and postedBody keep the latest call only, while posted gains one calendar id per
// post, so comparing it with a one-element list also proves a single post.
struct Sent {
    std::string file;
    std::string body;
    std::vector<std::string> posted;
    std::string postedBody;
};

// The route into `sent`, at the local time `now` (0: the machine's clock).
AlertSmsRoute routeInto(Sent &sent, double now = 0)
{
    AlertSmsRoute route;
    // Both callbacks hold a reference to sent, so it must outlive the route.
    route.WriteDataFile = [&sent](const std::string &name, const std::string &bytes) {
        sent.file = name;
        sent.body = bytes;
    };
    route.PostAlertEvent = [&sent](const std::string &calendarId, const std::string &body) {
        sent.posted.push_back(calendarId);
        sent.postedBody = body;
    };
    route.CalendarId = "mirellon@gmail.com";
    route.TimeZone = "Asia/Seoul";
    if (now != 0)
        route.Now = [now] { return now; };
    return route;
}

// Splits at CR LF only, so a lone LF stays inside its line. A closing CR LF adds no empty entry:
// "a\r\nb\r\n" gives "a" and "b".
std::vector<std::string> bodyLines(const std::string &body)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < body.size()) {
        const auto end = body.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(body.substr(at));
            break;
        }
        lines.push_back(body.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Reads the offset in the text as well, so results from different zones can be compared as
// moments. Unreadable text gives an invalid QDateTime, and a value that is not a string throws.
QDateTime instant(const nlohmann::json &value)
{
    return QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODate);
}

} // namespace

TEST(AlertSms, BodyIsValidJsonWithTheEventTwoAndSixtyMinutesAheadInEveryMachineZone)
{
    // Quotes, backslashes, a tab, a control character and a piece that looks like the end of the
    // JSON: each has to be escaped to come back unchanged as text.
    const std::vector<std::string> lines{
        "내카페 알림 - \"공지\" 새 댓글,",
        "게시판 알림 - C:\\temp\\new 폴더\t탭",
        "제어\x01문자 }\"], \"x\": \"y",
    };
    const std::string expectedSummary =
        "내카페 알림 - \"공지\" 새 댓글,\n게시판 알림 - C:\\temp\\new 폴더\t탭\n제어\x01문자 }\"], \"x\": \"y";
    for (const char *machineZone : {"UTC", "Asia/Seoul", "America/New_York"}) {
        for (const char *calendarZone : {"Asia/Seoul", "Europe/Berlin"}) {
            SCOPED_TRACE(std::string(machineZone) + " / " + calendarZone);
            MachineZone zone(machineZone);
            Sent sent;
            // Half a minute before midnight, so the start falls on the next day at 00:01:30. The
            // value is a local time, which means a different moment in each machine zone.
            AlertSmsRoute route = routeInto(sent, *dt::encode({2026, 3, 14, 23, 59, 30, 0}));
            route.TimeZone = calendarZone;
            EXPECT_EQ(SendAlertSms(lines, route), "");

            EXPECT_EQ(sent.file, "mail.txt");
            EXPECT_EQ(sent.posted, std::vector<std::string>{"mirellon@gmail.com"});
            ASSERT_EQ(sent.body.substr(sent.body.size() - 2), "\r\n");
            // The count stays the same whatever the alert says, because line breaks between its
            // lines are written as escapes inside the summary string.
            ASSERT_EQ(bodyLines(sent.body).size(), 18u);
            const auto json = nlohmann::json::parse(sent.body);
            ASSERT_EQ(json.size(), 4u) << "the text cannot add members";
            EXPECT_EQ(json["summary"], expectedSummary);

            // The same wall clock as the route's, read in the machine zone set above, which gives
            // the expected moment independently of the code under test.
            const QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(23, 59, 30), Qt::LocalTime);
            const QDateTime start = instant(json["start"]["dateTime"]);
            const QDateTime end = instant(json["end"]["dateTime"]);
            ASSERT_TRUE(start.isValid() && end.isValid());
            EXPECT_EQ(start.toUTC(), now.addSecs(2 * 60).toUTC());
            EXPECT_EQ(end.toUTC(), now.addSecs(60 * 60).toUTC());
            const QTimeZone calendar(calendarZone);
            // The comparisons in UTC would pass for any offset, so the zone in which the time is
            // written needs its own check.
            EXPECT_EQ(start.offsetFromUtc(), calendar.offsetFromUtc(start)) << "written in the calendar's zone";
            EXPECT_EQ(json["start"]["timeZone"], calendarZone);
            EXPECT_EQ(json["end"]["timeZone"], calendarZone);
            EXPECT_EQ(json["reminders"]["useDefault"], false);
            ASSERT_EQ(json["reminders"]["overrides"].size(), 1u);
            EXPECT_EQ(json["reminders"]["overrides"][0]["method"], "sms");
            EXPECT_EQ(json["reminders"]["overrides"][0]["minutes"], "1");
        }
    }
}

// In the New York case 01:30 plus 60 minutes would be 02:30, which that night skips, so the end
// reads 03:30 with -04:00 while the start still has -05:00. In the Berlin case 09:00 in Seoul is
// midnight UTC, hence 02:00 there and a start at 02:02.
TEST(AlertSms, CalendarGetsTheSummaryTheTimesInTheNamedZoneAndOneSmsReminder)
{
    struct Case {
        const char *zone;
        QDateTime alert;
        const char *start;
        const char *end;
    };
    const Case cases[] = {
        {"Asia/Seoul", QDateTime(QDate(2026, 5, 1), QTime(9, 0, 0), QTimeZone("Asia/Seoul")),
         "2026-05-01T09:02:00+09:00", "2026-05-01T10:00:00+09:00"},
        // Across midnight.
        {"Asia/Seoul", QDateTime(QDate(2026, 5, 1), QTime(23, 59, 30), QTimeZone("Asia/Seoul")),
         "2026-05-02T00:01:30+09:00", "2026-05-02T00:59:30+09:00"},
        // Across the change to summer time: each end with its own offset.
        {"America/New_York", QDateTime(QDate(2026, 3, 8), QTime(1, 30, 0), QTimeZone("America/New_York")),
         "2026-03-08T01:32:00-05:00", "2026-03-08T03:30:00-04:00"},
        // The alert's moment named in another zone than the calendar's.
        {"Europe/Berlin", QDateTime(QDate(2026, 7, 1), QTime(9, 0, 0), QTimeZone("Asia/Seoul")),
         "2026-07-01T02:02:00+02:00", "2026-07-01T03:00:00+02:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.alert.toString(Qt::ISODate).toStdString());
        std::string body;
        // The body comes as lines without their endings, which are added here. The blanks sit
        // before the first and after the last line because only the ends of the joined summary are
        // trimmed.
        for (const auto &line : AlertEventBody({"  내카페 알림 - 새 글", "새게시물 3개가 올라왔습니다.  "}, c.alert, c.zone))
            body += line + "\r\n";
        nlohmann::json json;
        ASSERT_NO_THROW(json = nlohmann::json::parse(body)) << body;
        ASSERT_EQ(json.size(), 4u) << body;

        EXPECT_EQ(json["summary"], "내카페 알림 - 새 글\n새게시물 3개가 올라왔습니다.") << "blanks at both ends removed";
        EXPECT_EQ(json["start"]["dateTime"], c.start);
        EXPECT_EQ(json["end"]["dateTime"], c.end);
        EXPECT_EQ(instant(json["start"]["dateTime"]).toUTC(), c.alert.addSecs(2 * 60).toUTC());
        EXPECT_EQ(instant(json["end"]["dateTime"]).toUTC(), c.alert.addSecs(60 * 60).toUTC());
        EXPECT_EQ(json["start"]["timeZone"], c.zone);
        EXPECT_EQ(json["end"]["timeZone"], c.zone);
        // Comparing the whole object also fails on an additional reminder or member, which checks
        // of single fields would miss.
        EXPECT_EQ(json["reminders"], nlohmann::json::parse(R"({"useDefault": false, "overrides": [{"method": "sms", "minutes": "1"}]})"))
            << "one SMS reminder a minute ahead, no default ones";
    }
}

TEST(AlertSms, EventTimeNamesTheMomentInTheZoneOrTheMachinesOwn)
{
    // Fixes the fallback for the unknown zone, whose result would otherwise depend on the machine.
    // It is written as "+00:00", not "Z".
    MachineZone zone("UTC");
    const QDateTime moment(QDate(2026, 7, 1), QTime(0, 30, 0), Qt::UTC);
    EXPECT_EQ(AlertEventTime(moment, "Asia/Seoul"), "2026-07-01T09:30:00+09:00");
    // Covers an offset with half an hour and a step back over a month's end: 00:30 less 2:30 is
    // 22:00 on 30 June.
    EXPECT_EQ(AlertEventTime(moment, "America/St_Johns"), "2026-06-30T22:00:00-02:30");
    EXPECT_EQ(AlertEventTime(moment, "No/Such_Zone"), "2026-07-01T00:30:00+00:00");
}

TEST(AlertSms, NothingIsPostedWithoutLinesOrWhenTheBodyCannotBeWritten)
{
    Sent sent;
    AlertSmsRoute route = routeInto(sent);
    // No lines is not an error: the result is empty and neither callback runs.
    EXPECT_EQ(SendAlertSms({}, route), "");
    EXPECT_TRUE(sent.file.empty());
    EXPECT_TRUE(sent.posted.empty());

    route.WriteDataFile = [](const std::string &, const std::string &) { throw std::runtime_error("disk full"); };
    // An exception from a callback comes back as the returned text instead of leaving
    // SendAlertSms, so callers have to look at the result.
    const std::string error = SendAlertSms({"내카페 알림 - 새 글"}, route);
    EXPECT_NE(error.find("disk full"), std::string::npos);
    EXPECT_TRUE(sent.posted.empty()) << "the file may still hold an older body";

    // Brings back the working writer, so that only the posting fails this time.
    route = routeInto(sent);
    route.PostAlertEvent = [](const std::string &, const std::string &) { throw std::runtime_error("no connection"); };
    EXPECT_NE(SendAlertSms({"내카페 알림 - 새 글"}, route).find("no connection"), std::string::npos);
    // The body was empty until now, as the earlier writer threw before storing anything, so this
    // one comes from the call whose posting failed.
    EXPECT_FALSE(sent.body.empty()) << "written before it is handed over";
}

// PopupsOn silences the popup, the sound and the tray animation, but the SMS depends on SendSms
// alone.
TEST(AlertSms, IsSentWithPopupsSwitchedOff)
{
    fakes::RecordingMediaPlayer player;
    fakes::RecordingTray trayIcon;
    TTrayActivity tray(trayIcon, player);
    tray.HideProgress = [] {};
    TAppState state;
    TAlertOutput output(state.Monitor.PopupSlots, state.Data.Settings, player, tray);
    output.PopupsOn = [] { return false; };
    Sent sent;
    output.SmsRoute = [&] { return routeInto(sent, *dt::encode({2026, 1, 2, 3, 4, 5, 0})); };

    AlertResult result;
    // A filled popup is needed here. With an empty one the checks for no popup, sound or cycling
    // would pass even if PopupsOn were ignored.
    result.AlimiPopup = {"카페 알림 - mirellon", AlertPopupIcon, {"[새 댓글]", "글|https://cafe.example/c/b/1"}};
    result.AlertLines = {"내카페 알림 - 글"};
    result.SendSms = true;
    EXPECT_EQ(output.ShowAlerts(result), "");
    EXPECT_EQ(output.PopupCounter, 0);
    EXPECT_TRUE(player.Calls.empty());
    EXPECT_FALSE(tray.Cycling());
    EXPECT_EQ(sent.posted, std::vector<std::string>{"mirellon@gmail.com"});
    EXPECT_EQ(nlohmann::json::parse(sent.body)["summary"], "내카페 알림 - 글");
    EXPECT_EQ(sent.postedBody, sent.body) << "the body posted is the body written to mail.txt";

    // Clears the record in place, so the reference held by SmsRoute stays valid. AlertLines is
    // still filled, which shows that lines alone do not cause an SMS.
    sent = {};
    result.SendSms = false;
    output.ShowAlerts(result);
    EXPECT_TRUE(sent.posted.empty());
}

// Through the web-services client to the fake Google Calendar: the event stored there starts two
// minutes and ends an hour after the alert, whatever the machine's zone, with one SMS reminder.
class AlertSmsToCalendar : public navtest::NavigateFixture {
protected:
    void SetUp() override
    {
        // Runs first because the lines below change client and state of the base fixture. The host
        // must point at the fake before anything is sent.
        NavigateFixture::SetUp();
        client->Hosts.GoogleApi = google.baseUrl();
        calendar = std::make_unique<TGoogleCalendarOps>(*client);
        state.Monitor.CalendarTimeZone = "Asia/Seoul";
    }
    void TearDown() override
    {
        // Released before the base fixture is taken down, in reverse of SetUp, because it was
        // built on the client.
        calendar.reset();
        NavigateFixture::TearDown();
    }

    FakeGoogleCalendar google{"me@gmail.com"};
    std::unique_ptr<TGoogleCalendarOps> calendar;
};

TEST_F(AlertSmsToCalendar, StoredEventIsTwoToSixtyMinutesAheadInEveryMachineZone)
{
    for (const char *machineZone : {"UTC", "Asia/Seoul"}) {
        SCOPED_TRACE(machineZone);
        MachineZone zone(machineZone);
        const double now = *dt::encode({2026, 3, 2, 10, 0, 0, 0});
        // The clock is fixed, so the start and end can be compared exactly instead of within a
        // tolerance.
        clock.set(now);
        haveGoogleTokens(now, google.accessToken());
        // The fake lives through both passes of the loop, so the second pass already finds an
        // event. Counting first shows that one was added, and the last id is taken as the new one.
        const auto before = google.eventIds("me@gmail.com").size();

        EXPECT_EQ(SendAlertSms({"내카페 알림 - \"공지\" 새 글", "새게시물 2개가 올라왔습니다."},
                               AlertSmsRouteOf(*client, *calendar)),
                  "");
        const auto ids = google.eventIds("me@gmail.com");
        ASSERT_EQ(ids.size(), before + 1);
        const std::string id = ids.back();
        const QDateTime alerted = dt::toQDateTime(now);
        EXPECT_EQ(google.eventStart("me@gmail.com", id), alerted.addSecs(120).toUTC());
        EXPECT_EQ(google.eventEnd("me@gmail.com", id), alerted.addSecs(3600).toUTC());
        const auto event = google.event("me@gmail.com", id);
        // Must hold before event is dereferenced below.
        ASSERT_TRUE(event);
        EXPECT_EQ(event->at("summary"), "내카페 알림 - \"공지\" 새 글\n새게시물 2개가 올라왔습니다.");
        EXPECT_EQ(event->at("reminders").at("useDefault"), false);
        EXPECT_EQ(event->at("reminders").at("overrides"),
                  nlohmann::json::parse(R"([{"method": "sms", "minutes": "1"}])")) << event->dump();
        // Sending also queues the new event for deletion, as a pair of calendar and event id.
        EXPECT_EQ(calendar->QueuedEventDeletions().back(), std::make_pair(std::string("me@gmail.com"), id));
    }
}
