#pragma once
// Google Calendar v3 and Tasks v1 for tests: a FakeHttpServer that keeps calendars, the account's
// calendar-list entries with their colours, events, task lists and tasks, and changes them as the
// real service does.
//
//     FakeGoogleCalendar google("me@gmail.com");
//     const std::string cal = google.addCalendar({{"summary", "팀"}});
//     google.addEvent(cal, {{"summary", "회의"}, {"start", ...}, {"end", ...}});
//     ... client sends to google.baseUrl() with "Authorization: Bearer " + google.accessToken() ...
//     EXPECT_EQ(google.eventIds(cal).size(), 1u);
//
// Paths served (ids are one path segment each, percent-decoded):
//   GET    /calendar/v3/users/me/calendarList              GET PUT PATCH .../calendarList/{cal}
//   POST   /calendar/v3/calendars                          GET PUT PATCH DELETE /calendar/v3/calendars/{cal}
//   GET POST /calendar/v3/calendars/{cal}/events           GET PUT PATCH DELETE .../events/{event}
//   GET    /calendar/v3/colors (fields=calendar or event keeps only that palette)
//   GET POST /tasks/v1/users/@me/lists                     GET PUT PATCH DELETE .../lists/{list}
//   GET POST /tasks/v1/lists/{list}/tasks                  GET PUT PATCH DELETE .../tasks/{task}
//
// Lists come in pages of at most pageSize() items (and at most maxResults), each but the last
// with a "nextPageToken" that the next request gives back as "pageToken". Every request needs the
// bearer token; a wrong or missing one gets 401. PUT replaces what a resource's owner may change
// (what the body leaves out goes back to its default: a calendar-list entry loses its reminders,
// notification settings and own name, its colour goes back to the default); PATCH changes only
// what the body carries. A timed event needs an offset in its "dateTime" or a "timeZone"; its
// moments are kept in UTC (eventStart, eventEnd). Unknown resources get 404, an event deleted
// before gets 410 when it is deleted again. Everything the server received is recorded.

#include "fake_http_server.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FakeGoogleCalendar : public FakeHttpServer {
public:
    using Json = nlohmann::json;

    // The account's primary calendar has the account as its id and the time zone "Asia/Seoul".
    explicit FakeGoogleCalendar(std::string account = "me@gmail.com");
    ~FakeGoogleCalendar() override;

    // The bearer token accepted; "fake-google-access" unless set.
    void setAccessToken(std::string token);
    std::string accessToken() const;
    // Accepts a token when the check says so (instead of one fixed token).
    void setTokenCheck(std::function<bool(const std::string &token)> check);

    // At most this many items per page (50 unless set).
    void setPageSize(int size);
    int pageSize() const;

    // ---- state, set by tests ----

    // A calendar with its calendar-list entry; an empty id gets a new one. The body's list
    // fields ("colorId", "defaultReminders", "summaryOverride", ...) go into the entry.
    std::string addCalendar(const Json &body, std::string id = {});
    // A timed event needs "dateTime" with an offset or a "timeZone"; an empty id gets a new one
    // (long ids, as the service's are). Throws std::invalid_argument for an event it would refuse.
    std::string addEvent(const std::string &calendarId, const Json &body, std::string id = {});
    std::string addTaskList(const Json &body, std::string id = {});
    std::string addTask(const std::string &listId, const Json &body, std::string id = {});

    // ---- state, read by tests (nullopt / empty when absent) ----

    std::vector<std::string> calendarIds() const; // in the order of the calendar list
    std::optional<Json> calendar(const std::string &id) const;
    std::optional<Json> calendarListEntry(const std::string &id) const;
    std::vector<std::string> eventIds(const std::string &calendarId) const;
    std::optional<Json> event(const std::string &calendarId, const std::string &eventId) const;
    // The moments of a timed event, in UTC.
    std::optional<QDateTime> eventStart(const std::string &calendarId, const std::string &eventId) const;
    std::optional<QDateTime> eventEnd(const std::string &calendarId, const std::string &eventId) const;
    std::vector<std::string> taskListIds() const;
    std::optional<Json> taskList(const std::string &id) const;
    std::vector<std::string> taskIds(const std::string &listId) const;
    std::optional<Json> task(const std::string &listId, const std::string &taskId) const;

    // The palettes: "1".."24" for calendars, "1".."11" for events, each {"background", "foreground"}.
    static const Json &calendarPalette();
    static const Json &eventPalette();

private:
    struct Event {
        Json body;
        QDateTime startUtc; // invalid for an all-day event
        QDateTime endUtc;
    };
    struct Calendar {
        Json resource; // calendar: id, summary, description, location, timeZone
        Json entry;    // calendar-list entry
        std::vector<std::string> order;
        std::map<std::string, Event> events;
        std::vector<std::string> deleted;
    };
    struct TaskList {
        Json resource;
        std::vector<std::string> order;
        std::map<std::string, Json> tasks;
    };

    FakeReply serve(const RecordedRequest &request, const std::function<FakeReply(const RecordedRequest &)> &route);
    bool authorized(const RecordedRequest &request) const;
    FakeReply page(const RecordedRequest &request, const Json &head, const std::vector<Json> &items) const;

    // Route set-up for a resource just made (caller holds mutex_).
    void routeCalendar(const std::string &id);
    void routeEvent(const std::string &calendarId, const std::string &eventId);
    void routeTaskList(const std::string &id);
    void routeTask(const std::string &listId, const std::string &taskId);
    void on(const std::string &method, const std::string &path, std::function<FakeReply(const RecordedRequest &)> route);

    std::string newCalendarLocked(const Json &body, std::string id);
    std::string newEventLocked(Calendar &calendar, const std::string &calendarId, const Json &body, std::string id);
    std::string newTaskListLocked(const Json &body, std::string id);
    std::string newTaskLocked(TaskList &list, const std::string &listId, const Json &body, std::string id);
    std::string nextId(const char *kind);

    FakeReply listCalendarList(const RecordedRequest &r);
    FakeReply insertCalendar(const RecordedRequest &r);
    FakeReply calendarRequest(const RecordedRequest &r, const std::string &id);
    FakeReply entryRequest(const RecordedRequest &r, const std::string &id);
    FakeReply eventsRequest(const RecordedRequest &r, const std::string &calendarId);
    FakeReply eventRequest(const RecordedRequest &r, const std::string &calendarId, const std::string &eventId);
    FakeReply colors(const RecordedRequest &r) const;
    FakeReply taskListsRequest(const RecordedRequest &r);
    FakeReply taskListRequest(const RecordedRequest &r, const std::string &id);
    FakeReply tasksRequest(const RecordedRequest &r, const std::string &listId);
    FakeReply taskRequest(const RecordedRequest &r, const std::string &listId, const std::string &taskId);

    std::string account_;
    mutable std::mutex mutex_;
    std::string token_ = "fake-google-access";
    std::function<bool(const std::string &)> tokenCheck_;
    int pageSize_ = 50;
    long long counter_ = 0;
    std::vector<std::string> calendarOrder_;
    std::map<std::string, Calendar> calendars_;
    std::vector<std::string> taskListOrder_;
    std::map<std::string, TaskList> taskLists_;
};
