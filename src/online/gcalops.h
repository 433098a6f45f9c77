#pragma once
// Google Calendar and Tasks operations of the web-services client (codes 4 to 20), the SMS sent
// to the user's own phone as a short calendar event, the deletion of those events at exit and the
// alarm SMS of the local schedule entries.
//
// Request bodies: the calling windows write the JSON of a change into "action.txt" (the main
// window the alert into "mail.txt") in the data folder, call the operation, and on its completion
// message read the reply, which the operation saved over the same file. Body and reply files hold
// UTF-8 JSON, the bytes as sent and as received (WriteBodyFile writes one).
//
// Every operation stores its arguments on the client first and then works only from those, so a
// replay after a token grant or a sign-in repeats exactly the call that was made. Ids go into
// paths percent-encoded as one segment each and are kept whole everywhere.
//
// GUI thread only; requests block.

#include "core/records.h"
#include "online/navigate.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TSmsAlarmItem;

// A calendar or task list of the Google calendar view's tree.
struct TPlanNode {
    bool IsTaskList = false;
    int ColorIndex = 0;     // image of the tree; negative: none
    FixedString<80> Title;  // the shown name
    std::string Id;         // the calendar or task-list id, whole; empty for the group nodes
};

// Event bodies name the time zone of the program's state (TMonitorState::CalendarTimeZone).

// Files of the data folder.
inline constexpr const char *ActionFile = "action.txt";
inline constexpr const char *MailFile = "mail.txt";
inline constexpr const char *QueuedDeletesFile = "delevents.txt";

// Pause between two deletes of one operation, in milliseconds.
inline constexpr int DeletePauseMs = 100;

// A local date-time (day count) as Google wants it: "yyyy-mm-ddThh:nn:ss" followed by the UTC
// offset the machine's zone has at that moment ("+09:00", "+00:00"), so that the moment is fixed
// whatever zone the event names.
std::string GoogleDateTime(double localTime);

// What the alarm SMS of a schedule entry needs to know of the entry.
struct TAlarmEntry {
    double NextTime = 0;  // the entry's next occurrence (its next anniversary time)
    bool UseTime = false; // the entry has a time of day
    std::string Title;
    std::string Place;
    std::string Memo;
};

// The text of an alarm event: the entry's time ("yyyy.mm.dd hh:nn", or "yyyy.mm.dd" without a time
// of day), a line break and the title; "장소: " and the place, and the memo, each on a line of its
// own when not empty; trimmed.
std::string AlarmSummary(const TAlarmEntry &entry, double eventTime);

// The alarm event body: the summary, a start at the alarm time and an end at the event time (both
// with their offset and the time zone), and one SMS reminder a minute ahead.
nlohmann::ordered_json AlarmEventBody(const TAlarmEntry &entry, double eventTime, double alarmTime,
                                      const std::string &timeZone);

// Outcome of the deletes at exit.
struct TQueuedDeleteResult {
    bool Ran = false;   // the queue existed and the requests were sent (signed in, token valid)
    int Deleted = 0;    // lines whose delete went through
    int Gone = 0;       // lines whose event was gone already (404, 410): nothing to delete
    int Failed = 0;     // lines whose delete failed with another status
    int Left = 0;       // lines not tried: the service could not be reached, so the run stopped
    std::string Error;  // why the run could not start (a token grant that failed); empty otherwise
};

class TGoogleCalendarOps {
public:
    // Registers operations 4 to 20 on the client, so that a grant or a sign-in runs them again
    // with the arguments kept on the client. The client must outlive this object.
    explicit TGoogleCalendarOps(TNavigateClient &client);
    // Takes the registrations back.
    ~TGoogleCalendarOps();
    TGoogleCalendarOps(const TGoogleCalendarOps &) = delete;
    TGoogleCalendarOps &operator=(const TGoogleCalendarOps &) = delete;

    // The id the last successful change produced: the calendar or task-list id of an event or
    // task insert, the event or task id of an update. Read by the calendar view after the message.
    std::string LastChangedId;
    // The colour (colorId) chosen for the next calendar or event request; below 1 = none chosen.
    int PendingColorId = -1;

    // ---- set by the program at start ----

    // The calendar or task list that holds a Google item, looked up by the item's id (the items
    // the calendar view has read); null when the id is unknown. Needed by DeleteEvents.
    std::function<const TPlanNode *(const std::string &itemId)> FindItemList;
    // The schedule entry of an alarm item; nothing when the entry does not exist (any more).
    // Needed by ArmScheduleAlarm and PutAlarmEvent.
    std::function<std::optional<TAlarmEntry>(const TSmsAlarmItem &item)> AlarmEntryOf;
    // Waits between two deletes; a blocking sleep unless replaced.
    std::function<void(int ms)> Pause;

    // ---- reads: every page of the list into one reply file, then the message on 200 ----

    // GET /calendar/v3/users/me/calendarList -> "calendar.txt", WM_CALENDARS_READ.
    void ReadCalendarList();
    // GET /tasks/v1/users/@me/lists -> "tasklist.txt", WM_TASKLISTS_READ.
    void ReadTaskLists();
    // The events of a calendar or the tasks of a task list (the request's node) ->
    // "detail%d.txt" with the request's index, WM_ITEMS_READ with wParam = the index.
    // The request (and its node) must live until the operation has ended, a replay included.
    void ReadCalendarItems(TItemsRequest &request);
    // The two palettes -> "clr_calendar.txt" / "clr_event.txt", WM_CALENDAR_COLORS_READ /
    // WM_EVENT_COLORS_READ.
    void ReadCalendarColors();
    void ReadEventColors();

    // ---- changes: the body of "action.txt", the reply saved over it, the message on 200 ----
    // Updates are patches: the body carries only what changes.

    // Creates the calendar, reads its calendar-list entry and sets the entry's colour
    // (PendingColorId, when one is chosen) and selection -> WM_CALENDAR_ADDED. "action.txt"
    // then holds the calendar-list entry.
    void InsertCalendar();
    // Patches the calendar with the body's calendar members (when it has any) and then the
    // calendar-list entry with "colorId" and "selected"; what the body does not carry stays as it
    // was -> WM_CALENDAR_CHANGED, "action.txt" then holding the entry.
    void UpdateCalendar(const std::string &calendarId);
    // Deletes the events (or the tasks, when idsAreTasks) of the container one by one, then the
    // container itself when deleteContainer is set -> WM_LIST_DELETED once the requests went
    // through. A failed delete stops there (TApiError): the rest stays, no message.
    void DeleteItems(bool deleteContainer, bool idsAreTasks, const std::vector<std::string> &ids,
                     const std::string &containerId);
    void InsertTaskList();                           // -> WM_TASKLIST_ADDED
    void UpdateTaskList(const std::string &listId);  // -> WM_TASKLIST_CHANGED
    // LastChangedId := the calendar id -> WM_EVENT_ADDED.
    void InsertEvent(const std::string &calendarId);
    // LastChangedId := the event id -> WM_EVENT_CHANGED.
    void UpdateEvent(const std::string &calendarId, const std::string &eventId);
    // Deletes the items by id, each under the calendar or task list FindItemList gives; unknown
    // ids are skipped -> WM_EVENTS_DELETED. A failed delete stops there, as in DeleteItems.
    void DeleteEvents(const std::vector<std::string> &ids);
    void InsertTask(const std::string &listId);                        // LastChangedId := list id -> WM_TASK_ADDED
    void UpdateTask(const std::string &listId, const std::string &taskId); // LastChangedId := task id -> WM_TASK_CHANGED

    // ---- the SMS to the user's own phone ----

    // Posts the body (the caller has written it into "mail.txt") as an event of the calendar; the
    // reply replaces "mail.txt" and the new event is queued for deletion at exit. No message.
    void PostAlertEvent(const std::string &calendarId, const std::string &body);

    // Appends "calendar id|event id" to "delevents.txt" unless that pair is queued already (the
    // file is created when missing). True when the pair is queued afterwards; false (nothing
    // written) for an empty id, or ids that cannot be kept on one line of the file.
    bool QueueEventDeletion(const std::string &calendarId, const std::string &eventId);
    // The queued pairs in their order.
    std::vector<std::pair<std::string, std::string>> QueuedEventDeletions() const;
    // At exit: deletes every queued event through IdSMS. A delete that fails (the event is gone
    // already, the network is down) is counted and the others go on; nothing is thrown for a
    // request or grant that fails. No message, the window stays as it is.
    TQueuedDeleteResult DeleteQueuedEvents();

    // ---- the alarm SMS of a schedule entry ----

    // Alarm time := one day before the entry's next occurrence, at the same time of day; stored
    // in the item. While that is still ahead, the alarm event is booked (PutAlarmEvent).
    // Nothing when the item has no entry.
    void ArmScheduleAlarm(TSmsAlarmItem &item);
    // Writes the alarm event body into "action.txt" and updates the item's event (when it has
    // one) or inserts a new one on the user's own calendar, whose id then goes into the item.
    // Neither posts a message nor changes LastChangedId. Nothing when the item has no entry.
    void PutAlarmEvent(TSmsAlarmItem &item, double eventTime, double alarmTime);
    // Removes the last alarm item of SmsAlarmList with this key and queues its event (if it has
    // one) for deletion. Nothing when there is no such item.
    void RemoveScheduleAlarm(std::string_view entryKey);

private:
    void RunReadList(std::uint8_t op, std::size_t request, const TPathValues &values, messages::WParam wParam);
    void RunReadCalendarItems();
    void RunInsertCalendar();
    void RunUpdateCalendar();
    void RunDeleteItems();
    void RunChange(std::uint8_t op, const TPathValues &values);
    void RunInsertEvent();
    void RunUpdateEvent();
    void RunDeleteEvents();
    void RunPostAlertEvent();
    void RunDeleteQueuedEvents();

    void PauseBetweenDeletes();
    std::string ReadBody() const;
    void StoreAlarmEventId();

    TNavigateClient &nav_;
    TQueuedDeleteResult lastQueuedDeletes_;
};

// The request body (JSON text, UTF-8) of the next operation: kept on the client for the request
// (and its replay after a grant) and written into a file of the data folder ("action.txt"), where
// the windows that follow the operation read it.
void WriteBodyFile(TNavigateClient &client, const std::string &name, std::string_view json);
