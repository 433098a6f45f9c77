#pragma once
// The SMS to the user's own phone: a short Google Calendar event with one SMS reminder, whose
// body is written into "mail.txt" of the data folder and posted by the web-services client.
// Google sends the SMS a minute before the event starts, about a minute after the alert.

#include "online/gcalops.h"

#include <QDateTime>

#include <functional>
#include <string>
#include <vector>

inline constexpr int AlertEventStartMinutes = 2;
inline constexpr int AlertEventEndMinutes = 60;

// The text of a string as the content of a JSON string (without the quotes): backslash, double
// quote and control characters escaped. Invalid UTF-8 becomes U+FFFD.
std::string JsonStringContent(const std::string &text);

// The event's text: every line escaped as JSON string content, the lines joined by the JSON line
// break escape (backslash and "n"), blanks at both ends removed.
std::string AlertSummary(const std::vector<std::string> &lines);

// A moment as Google's "dateTime": "yyyy-mm-ddThh:nn:ss" in the named time zone followed by that
// zone's offset at that moment ("+09:00", "Z" never used). A zone the machine does not know gives
// the machine's local time with its offset. Either way the text names exactly that moment.
std::string AlertEventTime(const QDateTime &moment, const std::string &timeZone);

// The 18 lines of the body: the summary, start now + 2 minutes, end now + 60 minutes (both with
// the time zone), no default reminders and one SMS reminder a minute ahead.
std::vector<std::string> AlertEventBody(const std::vector<std::string> &alertLines, const QDateTime &now,
                                        const std::string &timeZone);

// Where the SMS goes and how.
struct AlertSmsRoute {
    // Replaces a file of the data folder (TNavigateClient::WriteDataFile); throws on failure.
    std::function<void(const std::string &name, const std::string &bytes)> WriteDataFile;
    // The web-services client's PostAlertEvent: posts the body (as written to "mail.txt") to the calendar.
    std::function<void(const std::string &calendarId, const std::string &body)> PostAlertEvent;
    std::string CalendarId;                // the Google account (its primary calendar)
    std::string TimeZone = "Asia/Seoul";   // CalendarTimeZone
    std::function<double()> Now;           // local time as a day count; empty: dt::now()
};

// The route through the web-services client: its data folder and clock, the calendar operation,
// the Google account of the settings and the calendar's time zone as they are now.
AlertSmsRoute AlertSmsRouteOf(TNavigateClient &client, TGoogleCalendarOps &calendar);

// Writes the body of the lines into MailFile (lines ended by CR LF) and posts it. Nothing for
// no lines. Returns what went wrong (a text for the user), empty when the body was written and handed over; a body
// that could not be written is not posted (the file would still hold an older one).
std::string SendAlertSms(const std::vector<std::string> &alertLines, const AlertSmsRoute &route);
