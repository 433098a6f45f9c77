/*
 * Turns alert lines into the JSON text of a calendar event and hands that text to two callbacks.
 * SendAlertSms drives the work: it reads the clock once, lets AlertEventBody lay out the JSON,
 * joins the lines into one string, then saves and posts that same string. AlertSmsRouteOf supplies
 * the callbacks, so the sending code depends on a route and not on the client. Failures come back
 * as text for the user.
 */
#include "monitor/alertsms.h"

#include "core/appstate.h"
#include "core/data.h"

#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <exception>

std::string JsonStringContent(const std::string &text)
{
    const std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A dumped string has a quote at both ends, so its size is at least 2 and the subtraction
    // cannot wrap, even for empty text.
    return quoted.substr(1, quoted.size() - 2);
}

namespace {

std::string trimmed(const std::string &s)
{
    std::size_t begin = 0, end = s.size();
    // Without the cast, a platform with signed char would see UTF-8 bytes such as 0xED as negative
    // and trim Korean letters away.
    while (begin < end && static_cast<unsigned char>(s[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ')
        --end;
    return s.substr(begin, end - begin);
}

std::string quoted(const std::string &text)
{
    return "\"" + JsonStringContent(text) + "\"";
}

} // namespace

std::string AlertSummary(const std::vector<std::string> &lines)
{
    std::string summary;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Two characters, a backslash and an n, since the result is already JSON content. Lines
        // "A" and "B" give A\nB; an empty first line leaves a leading \n that trimming does not
        // remove.
        if (i > 0)
            summary += "\\n";
        summary += JsonStringContent(lines[i]);
    }
    return trimmed(summary);
}

std::string AlertEventTime(const QDateTime &moment, const std::string &timeZone)
{
    const QTimeZone zone(QByteArray::fromStdString(timeZone));
    const QDateTime there = zone.isValid() ? moment.toTimeZone(zone) : moment.toLocalTime();
    const int offset = there.offsetFromUtc();
    // The sign is split off first because division and remainder would both carry it. An offset of
    // -12600 seconds gives 210 minutes and "-03:30"; 32400 gives 540 and "+09:00".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    const QString sign = offset < 0 ? QStringLiteral("-") : QStringLiteral("+");
    const QString text = there.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + sign +
                         QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return text.toStdString();
}

std::vector<std::string> AlertEventBody(const std::vector<std::string> &alertLines, const QDateTime &now,
                                        const std::string &timeZone)
{
    const QDateTime start = now.addSecs(AlertEventStartMinutes * 60);
    const QDateTime end = now.addSecs(AlertEventEndMinutes * 60);
    // AlertSummary is already escaped, so it is placed between plain quotes; passing it through
    // quoted() would double its backslashes. Start and end each work out their own offset, which
    // stays right when a clock change falls between them.
    return {
        "{",
        " \"summary\": \"" + AlertSummary(alertLines) + "\",",
        " \"start\": {",
        "  \"dateTime\": " + quoted(AlertEventTime(start, timeZone)) + ",",
        "  \"timeZone\": " + quoted(timeZone),
        " },",
        " \"end\": {",
        "  \"dateTime\": " + quoted(AlertEventTime(end, timeZone)) + ",",
        "  \"timeZone\": " + quoted(timeZone),
        " },",
        " \"reminders\": {",
        "  \"useDefault\": false,",
        "  \"overrides\": [{",
        "   \"method\": \"sms\",",
        "   \"minutes\": \"1\"",
        "  }]",
        " }",
        "}",
    };
}

std::string SendAlertSms(const std::vector<std::string> &alertLines, const AlertSmsRoute &route)
{
    if (alertLines.empty())
        return {};
    const QDateTime now = dt::toQDateTime(route.Now ? route.Now() : dt::now());
    std::string body;
    for (const auto &line : AlertEventBody(alertLines, now, route.TimeZone))
        body += line + "\r\n";
    // Saving comes first, and a failure here returns before the post. Exceptions not derived from
    // std::exception pass through to the caller.
    try {
        if (!route.WriteDataFile)
            return "문자 내용을 저장할 곳이 없습니다.";
        route.WriteDataFile(MailFile, body);
    } catch (const std::exception &e) {
        return std::string("문자 내용을 저장할 수 없습니다: ") + e.what();
    }
    if (!route.PostAlertEvent)
        return "문자를 보낼 연결이 없습니다.";
    try {
        route.PostAlertEvent(route.CalendarId, body);
    } catch (const std::exception &e) {
        return std::string("문자를 보낼 수 없습니다: ") + e.what();
    }
    return {};
}

// The lambdas hold references, so client and calendar must outlive the route. CalendarId and
// TimeZone are copies taken now; a later settings change needs a new route.
AlertSmsRoute AlertSmsRouteOf(TNavigateClient &client, TGoogleCalendarOps &calendar)
{
    AlertSmsRoute route;
    route.WriteDataFile = [&client](const std::string &name, const std::string &bytes) { client.WriteDataFile(name, bytes); };
    route.PostAlertEvent = [&calendar](const std::string &calendarId, const std::string &body) {
        calendar.PostAlertEvent(calendarId, body);
    };
    route.CalendarId = client.State().Data.Settings.GoogleId;
    route.TimeZone = client.State().Monitor.CalendarTimeZone;
    route.Now = [&client] { return client.Now(); };
    return route;
}
