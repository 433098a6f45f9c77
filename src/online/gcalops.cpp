/*
 * Carries out the Google Calendar and Tasks operations: paged list reads, changes to calendars,
 * events, task lists and tasks, and the alarm events with their later deletion. Public methods put
 * their arguments on the client and call an internal run method; the client can call that run
 * again after a sign-in, so the arguments and the request body have to stay on the client until
 * then. Alarm events use the same insert and update runs as the editors, told apart by
 * AlarmSmsMode and AlarmItem on the client. Events to be removed later go into a queue file, one
 * calendar and event per line, which DeleteQueuedEvents works through.
 */
#include "online/gcalops.h"

#include "core/appstate.h"
#include "core/data.h"
#include "core/records.h"
#include "platform/datetime.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>


namespace {

using ordered_json = nlohmann::ordered_json;

// JSON text of a body or a merged list; text that is not valid UTF-8 is replaced, never thrown on.
std::string dumpJson(const ordered_json &j, int indent = -1)
{
    return j.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

// Text that is no JSON gives a discarded value instead of an exception. It is no object either, so
// the is_object checks of the callers cover it.
ordered_json parseReply(const std::string &text)
{
    return ordered_json::parse(text, nullptr, false);
}

// The "id" member of a reply; throws when the reply has none.
std::string replyId(const std::string &reply, const char *what)
{
    // An id that is empty or no string counts as missing, because the callers build further
    // requests or queue entries from the result.
    const ordered_json j = parseReply(reply);
    if (j.is_object()) {
        const auto it = j.find("id");
        if (it != j.end() && it->is_string() && !it->get_ref<const std::string &>().empty()) return it->get<std::string>();
    }
    throw std::runtime_error(std::string("the reply of ") + what + " carries no id");
}

// An empty result means there is no further page. A reply that cannot be read gives the same, so
// it ends the paging instead of failing here.
std::string pageTokenOf(const ordered_json &page)
{
    if (!page.is_object()) return {};
    const auto it = page.find("nextPageToken");
    return it != page.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The queue file holds one entry per line, so a line break inside an id would split it into two
// entries.
bool fitsOneLine(std::string_view s)
{
    return s.find_first_of("\r\n") == std::string_view::npos;
}

// Lines that do not hold both parts are skipped, so a damaged line costs only itself: "cal|e1",
// "bad" and "cal|e2" on three lines give two pairs.
std::vector<std::pair<std::string, std::string>> parseQueue(const std::string &bytes)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        // The last line may lack its line break.
        if (end == std::string::npos) end = bytes.size();
        const std::string_view line(bytes.data() + pos, end - pos);
        pos = end;
        while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n')) ++pos;
        // Split at the first bar, so an event id may contain one but a calendar id may not;
        // QueueEventDeletion refuses such calendars.
        const std::size_t bar = line.find('|');
        if (bar == std::string_view::npos) continue;
        // Copied out of the line, because the line is only a view into the caller's bytes.
        std::string calendar(line.substr(0, bar));
        std::string event(TrimBlanks(line.substr(bar + 1)));
        if (calendar.empty() || event.empty()) continue;
        pairs.emplace_back(std::move(calendar), std::move(event));
    }
    return pairs;
}

} // namespace

// ---- free routines ----

std::string GoogleDateTime(double localTime)
{
    const dt::Civil c = dt::decode(localTime);
    // The offset of the machine's zone at that wall-clock moment.
    const int offset = dt::toQDateTime(localTime).offsetFromUtc();
    // The sign is printed on its own, so the division works on the absolute offset: 32400 seconds
    // give 540 minutes and "+09:00", -12600 give 210 minutes and "-03:30".
    const int minutes = std::abs(offset) / 60;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return buf;
}

std::string AlarmSummary(const TAlarmEntry &entry, double eventTime)
{
    // The first line shows the moment of the event, not of the alarm, with the time of day only
    // when the entry uses one. Place and memo add a line only when filled in.
    std::string s = dt::formatDateTime(entry.UseTime ? "yyyy.mm.dd hh:nn" : "yyyy.mm.dd", eventTime);
    s += "\n" + entry.Title;
    if (!entry.Place.empty()) s += "\n장소: " + entry.Place;
    if (!entry.Memo.empty()) s += "\n" + entry.Memo;
    return std::string(TrimBlanks(s));
}

ordered_json AlarmEventBody(const TAlarmEntry &entry, double eventTime, double alarmTime, const std::string &timeZone)
{
    // Both ends of the event are written alike, as a local time with its offset plus the name of
    // the zone.
    const auto moment = [&timeZone](double t) {
        ordered_json m = ordered_json::object();
        m["dateTime"] = GoogleDateTime(t);
        m["timeZone"] = timeZone;
        return m;
    };
    ordered_json sms = ordered_json::object();
    sms["method"] = "sms";
    // Minutes before the start of the event, which is the alarm time: an alarm set for 14:30 has
    // its reminder due at 14:29.
    sms["minutes"] = "1";
    ordered_json reminders = ordered_json::object();
    // The overrides count only when the calendar's default reminders are switched off.
    reminders["useDefault"] = false;
    reminders["overrides"] = ordered_json::array({sms});

    ordered_json body = ordered_json::object();
    body["summary"] = AlarmSummary(entry, eventTime);
    // The event runs from the alarm to the real moment, because reminders are counted back from
    // the start. For something on 5 March at 14:30 with the alarm a day earlier, it starts on 4
    // March at 14:30.
    body["start"] = moment(alarmTime);
    body["end"] = moment(eventTime);
    body["reminders"] = std::move(reminders);
    return body;
}

void WriteBodyFile(TNavigateClient &client, const std::string &name, std::string_view json)
{
    // The operations send this field, not the file, so it must be set before the operation starts;
    // the file gets the same bytes.
    client.RequestBody = std::string(json);
    client.WriteDataFile(name, client.RequestBody);
}

// ---- TGoogleCalendarOps ----

TGoogleCalendarOps::TGoogleCalendarOps(TNavigateClient &client)
    : Pause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }), nav_(client)
{
    // The replays: each repeats its operation from the arguments kept on the client.
    nav_.RegisterOperation(opReadCalendarList, [this] { RunReadList(opReadCalendarList, 0, {}, 0); });
    nav_.RegisterOperation(opReadTaskLists, [this] { RunReadList(opReadTaskLists, 0, {}, 0); });
    nav_.RegisterOperation(opReadCalendarItems, [this] { RunReadCalendarItems(); });
    nav_.RegisterOperation(opReadCalendarColors, [this] { RunReadList(opReadCalendarColors, 0, {}, 0); });
    nav_.RegisterOperation(opReadEventColors, [this] { RunReadList(opReadEventColors, 0, {}, 0); });
    nav_.RegisterOperation(opInsertCalendar, [this] { RunInsertCalendar(); });
    nav_.RegisterOperation(opUpdateCalendar, [this] { RunUpdateCalendar(); });
    nav_.RegisterOperation(opDeleteItems, [this] { RunDeleteItems(); });
    nav_.RegisterOperation(opInsertTaskList, [this] { RunChange(opInsertTaskList, {}); });
    // The path values are put together when the replay runs, from the ids the public method left
    // on the client.
    nav_.RegisterOperation(opUpdateTaskList, [this] { RunChange(opUpdateTaskList, {{"list", nav_.TargetId}}); });
    nav_.RegisterOperation(opInsertEvent, [this] { RunInsertEvent(); });
    nav_.RegisterOperation(opUpdateEvent, [this] { RunUpdateEvent(); });
    nav_.RegisterOperation(opDeleteEvents, [this] { RunDeleteEvents(); });
    nav_.RegisterOperation(opInsertTask, [this] { RunChange(opInsertTask, {{"list", nav_.TargetId}}); });
    nav_.RegisterOperation(opUpdateTask,
                           [this] { RunChange(opUpdateTask, {{"list", nav_.TargetId}, {"task", nav_.SubId}}); });
    nav_.RegisterOperation(opPostAlertEvent, [this] { RunPostAlertEvent(); });
    nav_.RegisterOperation(opDeleteQueuedEvents, [this] { RunDeleteQueuedEvents(); });
}

TGoogleCalendarOps::~TGoogleCalendarOps()
{
    // The callbacks hold this object's address and must not outlive it. The loop relies on the
    // operation codes being consecutive from opReadCalendarList to opDeleteQueuedEvents.
    for (std::uint8_t op = opReadCalendarList; op <= opDeleteQueuedEvents; ++op) nav_.RegisterOperation(op, {});
}

void TGoogleCalendarOps::PauseBetweenDeletes()
{
    // Pause can be replaced or emptied from outside; when it is empty, the deletes follow one
    // another without waiting.
    if (Pause) Pause(DeletePauseMs);
}

std::string TGoogleCalendarOps::ReadBody() const
{
    // Returns what WriteBodyFile or PostAlertEvent last stored. Nothing here clears it, so a
    // replay sends the same body again.
    return nav_.RequestBody;
}

// ---- reads ----

void TGoogleCalendarOps::ReadCalendarList()
{
    RunReadList(opReadCalendarList, 0, {}, 0);
}

void TGoogleCalendarOps::ReadTaskLists()
{
    RunReadList(opReadTaskLists, 0, {}, 0);
}

void TGoogleCalendarOps::ReadCalendarItems(TItemsRequest &request)
{
    // Only the address is kept, so the request and its node must live until the read is over,
    // including a replay after a sign-in.
    nav_.ItemsRequest = &request;
    RunReadCalendarItems();
}

void TGoogleCalendarOps::ReadCalendarColors()
{
    RunReadList(opReadCalendarColors, 0, {}, 0);
}

void TGoogleCalendarOps::ReadEventColors()
{
    RunReadList(opReadEventColors, 0, {}, 0);
}

void TGoogleCalendarOps::RunReadCalendarItems()
{
    const TItemsRequest *request = nav_.ItemsRequest;
    if (!request || !request->Node) throw std::logic_error("ReadCalendarItems: no items request");
    const TPlanNode &node = *request->Node;
    // The operation has two requests, 0 for the events of a calendar and 1 for the tasks of a
    // list. Index travels with the completion message, so the receiver can tell which read has
    // finished.
    if (node.IsTaskList) RunReadList(opReadCalendarItems, 1, {{"list", node.Id}}, request->Index);
    else RunReadList(opReadCalendarItems, 0, {{"calendar", node.Id}}, request->Index);
}

// Shared by all list reads. The request number picks one of the operation's request descriptions,
// the values fill in its address, and wParam is passed on with the completion message.
void TGoogleCalendarOps::RunReadList(std::uint8_t op, std::size_t request, const TPathValues &values,
                                     messages::WParam wParam)
{
    if (!nav_.BeginGoogleOperation(op)) return;
    const TApiRequestSpec &spec = ApiOpInfo(op).Requests.at(request);
    const std::string url = nav_.OperationUrl(request, values);
    nav_.SendRequest(nav_.IdHTTP(), spec.Method, {}, spec.Query, url);
    bool complete = nav_.RequestSucceeded();

    // A list longer than one page: every further page is asked for with the token of the one
    // before, and its items go into the first page's "items", so the file holds the whole list.
    ordered_json whole = complete ? parseReply(nav_.ResponseStream()) : ordered_json();
    std::string token = pageTokenOf(whole);
    // A list that fits one page skips all of this, and its reply file is not written again here.
    if (complete && !token.empty()) {
        const std::string file = nav_.ResponseFileName();
        try {
            // A token seen before would send the loop round the same pages for ever, so a repeat
            // ends the read with an exception.
            std::set<std::string> seen;
            // A reference into whole, so no other member may be added to or removed from whole
            // while the loop uses it; that waits until the paging is done. The access also creates
            // "items" when the first page has none.
            ordered_json &items = whole["items"];
            if (!items.is_array()) items = ordered_json::array();
            ordered_json last;
            while (!token.empty()) {
                if (!seen.insert(token).second) throw std::runtime_error("the list repeats its page token");
                // Starts from the fixed query each time, so a request carries one page token and
                // not those of the earlier pages.
                TParamList params = spec.Query;
                params.emplace_back("pageToken", token);
                nav_.SendRequest(nav_.IdHTTP(), spec.Method, {}, params, url);
                if (!nav_.RequestSucceeded()) {
                    // One failed page drops the whole list: the file is removed below and no
                    // completion message is posted, but the window is still closed.
                    complete = false;
                    break;
                }
                last = parseReply(nav_.ResponseStream());
                if (!last.is_object()) throw std::runtime_error("a page of the list is no JSON object");
                if (const auto it = last.find("items"); it != last.end() && it->is_array())
                    for (auto &item : *it) items.push_back(std::move(item));
                token = pageTokenOf(last);
            }
            if (complete) {
                whole.erase("nextPageToken");
                // The sync token comes with the last page only, so it has to be carried over into
                // the merged list.
                if (const auto it = last.find("nextSyncToken"); it != last.end()) whole["nextSyncToken"] = *it;
                nav_.WriteDataFile(file, dumpJson(whole));
            } else {
                // The error code form is used so that a file that is missing or cannot be removed
                // does not raise an exception of its own.
                std::error_code ignored;
                std::filesystem::remove(nav_.DataFile(file), ignored);
            }
        } catch (...) {
            // Never leave a part of the list behind as if it were all of it.
            std::error_code ignored;
            std::filesystem::remove(nav_.DataFile(file), ignored);
            throw;
        }
    }
    if (complete) nav_.PostCompletion(wParam);
    nav_.CloseWindow();
}

// ---- calendars ----

void TGoogleCalendarOps::InsertCalendar()
{
    RunInsertCalendar();
}

// Three requests in a fixed order: the insert gives the id that the other two need for their
// address. Without an id in its reply, replyId throws and neither of them is sent.
void TGoogleCalendarOps::RunInsertCalendar()
{
    if (!nav_.BeginGoogleOperation(opInsertCalendar)) return;
    nav_.SendOperationRequest(nav_.IdHTTP(), 0, {}, ReadBody());
    // Taken from the reply now, because the next request brings a new one.
    const std::string id = replyId(nav_.ResponseStream(), "the calendar insert");
    const TPathValues entry = {{"calendar", id}};
    nav_.SendOperationRequest(nav_.IdHTTP(), 1, entry);

    // Only the colour and the selection change: a patch keeps the rest of the entry.
    ordered_json change = ordered_json::object();
    // A value below 1 means no colour was chosen, and the member is left out. The id is sent as
    // text, so 7 becomes "7".
    if (PendingColorId >= 1) change["colorId"] = std::to_string(PendingColorId);
    change["selected"] = true;
    nav_.SendOperationRequest(nav_.IdHTTP(), 2, entry, dumpJson(change, 1));
    if (nav_.RequestSucceeded()) nav_.PostCompletion();
    nav_.CloseWindow();
}

void TGoogleCalendarOps::UpdateCalendar(const std::string &calendarId)
{
    nav_.TargetId = calendarId;
    RunUpdateCalendar();
}

void TGoogleCalendarOps::RunUpdateCalendar()
{
    if (!nav_.BeginGoogleOperation(opUpdateCalendar)) return;
    const std::string body = ReadBody();
    const ordered_json change = parseReply(body);
    // Checked before anything is sent, so an unreadable body changes neither the calendar nor its
    // list entry.
    if (!change.is_object()) throw std::runtime_error("the calendar change is no JSON object");
    // Both are patched, so what the body does not carry stays as it was. The calendar gets its
    // own members, the account's list entry the colour and the selection; the entry is always
    // asked last, so the answer the view reads is the entry with its colours.
    ordered_json calendarPart = ordered_json::object(), entryPart = ordered_json::object();
    // A body with "summary" and "colorId" is split in two: the name goes to the calendar, the
    // colour to the list entry.
    for (const auto &[key, value] : change.items())
        (key == "colorId" || key == "selected" ? entryPart : calendarPart)[key] = value;
    const TPathValues calendar = {{"calendar", nav_.TargetId}};
    // When only the colour or the selection changes, the calendar itself needs no request.
    if (!calendarPart.empty()) {
        nav_.SendOperationRequest(nav_.IdHTTP(), 0, calendar, dumpJson(calendarPart, 1));
        // If the calendar was not changed, the entry is left alone too, and no completion message
        // tells the view to read an answer.
        if (!nav_.RequestSucceeded()) {
            nav_.CloseWindow();
            return;
        }
    }
    nav_.SendOperationRequest(nav_.IdHTTP(), 1, calendar, dumpJson(entryPart, 1));
    if (nav_.RequestSucceeded()) nav_.PostCompletion();
    nav_.CloseWindow();
}

// ---- deletes ----

void TGoogleCalendarOps::DeleteItems(bool deleteContainer, bool idsAreTasks, const std::vector<std::string> &ids,
                                     const std::string &containerId)
{
    // Always the arguments of this call, whatever an earlier operation left behind.
    nav_.DeleteContainer = deleteContainer ? 1 : 0;
    nav_.IdsAreTasks = idsAreTasks ? 1 : 0;
    nav_.IdList = ids;
    nav_.TargetId = containerId;
    RunDeleteItems();
}

// Items go first and their container last. The request numbers are 0 for an event, 1 for a task, 2
// for a calendar and 3 for a task list. An exception from a request ends the run, so the remaining
// items and the container stay.
void TGoogleCalendarOps::RunDeleteItems()
{
    if (!nav_.BeginGoogleOperation(opDeleteItems)) return;
    const bool tasks = nav_.IdsAreTasks != 0;
    const bool container = nav_.DeleteContainer != 0;
    // Local copies, so the loop does not depend on the client's fields staying unchanged while
    // requests run.
    const std::string containerId = nav_.TargetId;
    const std::vector<std::string> ids = nav_.IdList;
    for (const std::string &id : ids) {
        if (tasks) nav_.SendOperationRequest(nav_.IdHTTP(), 1, {{"list", containerId}, {"task", id}});
        else nav_.SendOperationRequest(nav_.IdHTTP(), 0, {{"calendar", containerId}, {"event", id}});
        PauseBetweenDeletes();
    }
    if (container) {
        if (tasks) nav_.SendOperationRequest(nav_.IdHTTP(), 3, {{"list", containerId}});
        else nav_.SendOperationRequest(nav_.IdHTTP(), 2, {{"calendar", containerId}});
    }
    // Posted even when there was nothing to delete.
    nav_.PostCompletion();
    nav_.CloseWindow();
}

void TGoogleCalendarOps::DeleteEvents(const std::vector<std::string> &ids)
{
    nav_.IdList = ids;
    RunDeleteEvents();
}

void TGoogleCalendarOps::RunDeleteEvents()
{
    // Checked before the operation begins, so a missing look-up is reported without any request.
    if (!FindItemList) throw std::logic_error("DeleteEvents: no look-up of the items' lists");
    if (!nav_.BeginGoogleOperation(opDeleteEvents)) return;
    const std::vector<std::string> ids = nav_.IdList;
    for (const std::string &id : ids) {
        // The ids may come from different calendars and task lists, so the owner is looked up for
        // each one. An id without an owner is passed over without a request or a pause.
        const TPlanNode *node = FindItemList(id);
        if (!node) continue;
        if (node->IsTaskList) nav_.SendOperationRequest(nav_.IdHTTP(), 1, {{"list", node->Id}, {"task", id}});
        else nav_.SendOperationRequest(nav_.IdHTTP(), 0, {{"calendar", node->Id}, {"event", id}});
        PauseBetweenDeletes();
    }
    nav_.PostCompletion();
    nav_.CloseWindow();
}

// ---- task lists, tasks ----

void TGoogleCalendarOps::InsertTaskList()
{
    RunChange(opInsertTaskList, {});
}

void TGoogleCalendarOps::UpdateTaskList(const std::string &listId)
{
    nav_.TargetId = listId;
    RunChange(opUpdateTaskList, {{"list", listId}});
}

void TGoogleCalendarOps::InsertTask(const std::string &listId)
{
    nav_.TargetId = listId;
    RunChange(opInsertTask, {{"list", listId}});
}

void TGoogleCalendarOps::UpdateTask(const std::string &listId, const std::string &taskId)
{
    nav_.TargetId = listId;
    nav_.SubId = taskId;
    RunChange(opUpdateTask, {{"list", listId}, {"task", taskId}});
}

// The common path of the task list and task changes: one request with the stored body. The values
// must hold "list" for an insert and "task" for an update of a task, since at() throws without
// them.
void TGoogleCalendarOps::RunChange(std::uint8_t op, const TPathValues &values)
{
    if (!nav_.BeginGoogleOperation(op)) return;
    nav_.SendOperationRequest(nav_.IdHTTP(), 0, values, ReadBody());
    if (nav_.RequestSucceeded()) {
        // Set before the completion message is posted, so it is ready when the message is handled.
        // An insert notes the list the task went into, an update the task itself; changes of task
        // lists leave the field alone.
        if (op == opInsertTask) LastChangedId = values.at("list");
        else if (op == opUpdateTask) LastChangedId = values.at("task");
        nav_.PostCompletion();
    }
    nav_.CloseWindow();
}

// ---- events ----

namespace {

// Ends the alarm mode when the request of the operation ends, however it ends.
struct AlarmModeEnd {
    TNavigateClient &nav;
    ~AlarmModeEnd()
    {
        nav.AlarmSmsMode = 0;
        nav.AlarmItem = nullptr;
    }
};

} // namespace

void TGoogleCalendarOps::InsertEvent(const std::string &calendarId)
{
    // An insert of the editors: never an alarm, whatever was left from an alarm that did not run.
    nav_.AlarmSmsMode = 0;
    nav_.AlarmItem = nullptr;
    nav_.TargetId = calendarId;
    RunInsertEvent();
}

void TGoogleCalendarOps::RunInsertEvent()
{
    // A stop for the sign-in keeps the alarm mode for the run after it.
    if (!nav_.BeginGoogleOperation(opInsertEvent)) return;
    // Its destructor runs when the method is left, after StoreAlarmEventId has used AlarmItem, and
    // also when a request throws.
    const AlarmModeEnd end{nav_};
    nav_.SendOperationRequest(nav_.IdHTTP(), 0, {{"calendar", nav_.TargetId}}, ReadBody());
    if (nav_.RequestSucceeded()) {
        // An alarm posts no completion message; its result is the event id kept with the alarm. An
        // insert from the editors notes the calendar and tells the window.
        if (nav_.AlarmSmsMode) {
            StoreAlarmEventId();
        } else {
            LastChangedId = nav_.TargetId;
            nav_.PostCompletion();
        }
    }
    nav_.CloseWindow();
}

void TGoogleCalendarOps::UpdateEvent(const std::string &calendarId, const std::string &eventId)
{
    nav_.AlarmSmsMode = 0;
    nav_.AlarmItem = nullptr;
    nav_.TargetId = calendarId;
    nav_.SubId = eventId;
    RunUpdateEvent();
}

void TGoogleCalendarOps::RunUpdateEvent()
{
    if (!nav_.BeginGoogleOperation(opUpdateEvent)) return;
    const AlarmModeEnd end{nav_};
    nav_.SendOperationRequest(nav_.IdHTTP(), 0, {{"calendar", nav_.TargetId}, {"event", nav_.SubId}},
                              ReadBody());
    // An alarm update has nothing more to do: the event keeps its id, which the alarm already
    // holds.
    if (nav_.RequestSucceeded() && !nav_.AlarmSmsMode) {
        LastChangedId = nav_.SubId;
        nav_.PostCompletion();
    }
    nav_.CloseWindow();
}

void TGoogleCalendarOps::StoreAlarmEventId()
{
    const std::string id = replyId(nav_.ResponseStream(), "the alarm insert");
    TSmsAlarmItem *item = nav_.AlarmItem;
    const auto &SmsAlarmList = nav_.State().Data.SmsAlarmList;
    // The alarm may have been destroyed while the request ran, so its address is only compared
    // with those in the list, and it is written to only when the list still owns it.
    const bool listed = item && std::any_of(SmsAlarmList.begin(), SmsAlarmList.end(),
                                            [item](const auto &p) { return p.get() == item; });
    if (listed) item->EventId = id;
    // The alarm was removed while its event was on the way: the event must not stay behind.
    else QueueEventDeletion(nav_.TargetId, id);
}

// ---- the SMS to oneself ----

void TGoogleCalendarOps::PostAlertEvent(const std::string &calendarId, const std::string &body)
{
    // Without a body there is nothing to post, and no request goes out.
    if (body.empty()) throw std::runtime_error("the alert event has no body");
    // Kept in a field of its own, so a replay does not depend on TargetId, which other operations
    // overwrite.
    nav_.AlertCalendarId = calendarId;
    nav_.RequestBody = body;
    RunPostAlertEvent();
}

void TGoogleCalendarOps::RunPostAlertEvent()
{
    if (!nav_.BeginGoogleOperation(opPostAlertEvent)) return;
    // Copied, so the queue entry names the very calendar the event was posted to.
    const std::string calendar = nav_.AlertCalendarId;
    nav_.SendOperationRequest(nav_.IdHTTP(), 0, {{"calendar", calendar}}, ReadBody());
    // The event serves only to trigger a message, so its id is queued for deletion at once. A
    // reply without an id leaves nothing to queue. No completion message is posted.
    const ordered_json reply = parseReply(nav_.ResponseStream());
    if (reply.is_object())
        if (const auto it = reply.find("id"); it != reply.end() && it->is_string())
            QueueEventDeletion(calendar, it->get<std::string>());
    nav_.CloseWindow();
}

// ---- deletes at exit ----

bool TGoogleCalendarOps::QueueEventDeletion(const std::string &calendarId, const std::string &eventId)
{
    // Refuses whatever parseQueue would not read back unchanged. Calendar "a|b" with event "c"
    // would return as calendar "a" with event "b|c", and an event id with blanks at its ends would
    // come back trimmed.
    if (calendarId.empty() || eventId.empty() || calendarId.find('|') != std::string::npos || !fitsOneLine(calendarId) ||
        !fitsOneLine(eventId) || TrimBlanks(eventId) != eventId)
        return false;
    std::string bytes;
    if (std::filesystem::exists(nav_.DataFile(QueuedDeletesFile))) bytes = nav_.ReadDataFile(QueuedDeletesFile);
    // A pair already in the queue counts as queued, and the file is not written again.
    for (const auto &[calendar, event] : parseQueue(bytes))
        if (calendar == calendarId && event == eventId) return true;
    // Closes a last line that has no line break; otherwise "cal|e1" and the new entry would run
    // together into one.
    if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
    bytes += calendarId + "|" + eventId + "\r\n";
    nav_.WriteDataFile(QueuedDeletesFile, bytes);
    return true;
}

std::vector<std::pair<std::string, std::string>> TGoogleCalendarOps::QueuedEventDeletions() const
{
    if (!std::filesystem::exists(nav_.DataFile(QueuedDeletesFile))) return {};
    return parseQueue(nav_.ReadDataFile(QueuedDeletesFile));
}

TQueuedDeleteResult TGoogleCalendarOps::DeleteQueuedEvents()
{
    // The result is a member because the work may be done by a replay, which has no way to return
    // a value. It is cleared first so that old counts do not show through.
    lastQueuedDeletes_ = {};
    RunDeleteQueuedEvents();
    return lastQueuedDeletes_;
}

void TGoogleCalendarOps::RunDeleteQueuedEvents()
{
    TQueuedDeleteResult &result = lastQueuedDeletes_;
    // Without a queue file there is nothing to do, and no sign-in is started; Ran stays false.
    if (!std::filesystem::exists(nav_.DataFile(QueuedDeletesFile))) return;
    try {
        // A grant runs this again from inside; that run fills in the result.
        if (!nav_.BeginGoogleOperation(opDeleteQueuedEvents, &nav_.IdSMS())) return;
    } catch (const TApiError &e) {
        // A failure to begin is handed back as text instead of being thrown at the caller.
        result.Error = e.what();
        return;
    }
    // Read only after the operation has begun, so the file is taken as it stands then. This method
    // does not change the file.
    const auto queue = QueuedEventDeletions();
    result.Ran = true;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const auto &[calendar, event] = queue[i];
        try {
            nav_.SendOperationRequest(nav_.IdSMS(), 0, {{"calendar", calendar}, {"event", event}});
            ++result.Deleted;
        } catch (const TApiError &e) {
            // Left includes the entry that got no answer: with five entries and a failure at index
            // 2 it is 5 - 2 = 3.
            if (!e.IsStatusError()) {
                // No answer at all: the others would wait just as long, and the exit must end.
                result.Left = static_cast<int>(queue.size() - i);
                return;
            }
            // Deleted by hand in the calendar meanwhile, or refused: the rest still goes.
            if (e.Status() == 404 || e.Status() == 410) ++result.Gone;
            else ++result.Failed;
        }
        PauseBetweenDeletes();
    }
}

// ---- the alarm SMS ----

void TGoogleCalendarOps::ArmScheduleAlarm(TSmsAlarmItem &item)
{
    if (!AlarmEntryOf) throw std::logic_error("ArmScheduleAlarm: no look-up of the schedule entries");
    // Without a matching entry the alarm is left exactly as it was, its time included.
    const std::optional<TAlarmEntry> entry = AlarmEntryOf(item);
    if (!entry) return;
    const double eventTime = entry->NextTime;
    // The day before, at the same time of day.
    const double alarmTime = dt::composeDateTime(dt::addDays(dt::datePart(eventTime), -1), dt::timePart(eventTime));
    // Stored even when that moment has passed; only the booking of the event below depends on the
    // clock. An event on 1 March 2024 at 08:00 gets 29 February at 08:00.
    item.AlarmTime = alarmTime;
    // Compared as milliseconds, so tiny rounding differences between two day counts do not decide.
    // An alarm due exactly now is not booked.
    if (dt::toMilliseconds(nav_.Now()) < dt::toMilliseconds(alarmTime)) PutAlarmEvent(item, eventTime, alarmTime);
}

void TGoogleCalendarOps::PutAlarmEvent(TSmsAlarmItem &item, double eventTime, double alarmTime)
{
    if (!AlarmEntryOf) throw std::logic_error("PutAlarmEvent: no look-up of the schedule entries");
    const std::optional<TAlarmEntry> entry = AlarmEntryOf(item);
    if (!entry) return;
    // The body has to be in place before the run methods below, which send what the client holds.
    WriteBodyFile(nav_, ActionFile,
                  dumpJson(AlarmEventBody(*entry, eventTime, alarmTime, nav_.State().Monitor.CalendarTimeZone), 1));

    // The run methods are called directly, because InsertEvent and UpdateEvent would switch the
    // alarm mode off again.
    nav_.AlarmSmsMode = 1;
    nav_.AlarmItem = &item;
    nav_.TargetId = nav_.State().Data.Settings.GoogleId;
    try {
        // An alarm that already has an event moves that one instead of booking a second.
        if (!item.EventId.empty()) {
            nav_.SubId = item.EventId;
            RunUpdateEvent();
        } else {
            RunInsertEvent();
        }
    } catch (...) {
        // AlarmModeEnd exists only once the operation has begun, so an exception from the
        // beginning itself must be cleaned up here. A plain stop for the sign-in does not throw
        // and keeps the mode for the replay.
        nav_.AlarmSmsMode = 0;
        nav_.AlarmItem = nullptr;
        throw;
    }
}

void TGoogleCalendarOps::RemoveScheduleAlarm(std::string_view entryKey)
{
    auto &SmsAlarmList = nav_.State().Data.SmsAlarmList;
    // Searches from the end and removes one alarm at most, the last one with this key.
    for (auto it = SmsAlarmList.rbegin(); it != SmsAlarmList.rend(); ++it) {
        TSmsAlarmItem *item = it->get();
        if (item->Key.str() != entryKey) continue;
        // An alarm whose event was never booked has nothing to delete.
        if (!item->EventId.empty()) QueueEventDeletion(nav_.State().Data.Settings.GoogleId, item->EventId);
        // If the insert is still under way, StoreAlarmEventId then finds no alarm and queues the
        // new event for deletion.
        if (nav_.AlarmItem == item) nav_.AlarmItem = nullptr;
        // A reverse iterator's base() lies one place further on, so it is advanced first: for the
        // item at index 3, it.base() is at 4 and std::next(it).base() at 3. The erase destroys the
        // alarm, so item must not be used after it.
        SmsAlarmList.erase(std::next(it).base());
        return;
    }
}
