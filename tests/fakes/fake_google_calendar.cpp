/*
 * Plays the server side of Google Calendar and Google Tasks from maps in memory. Each route is
 * registered through on(), which wraps it in serve(): that takes the mutex, checks the bearer
 * token and then runs the route. Routes look their resource up by id, check the body, change a
 * copy and store it. The public set-up methods and the insert routes share the helpers ending in
 * Locked, which expect the mutex to be held and register the paths of the new resource. One
 * counter feeds both the etags and the generated ids.
 */
#include "fakes/fake_google_calendar.h"

#include <QDate>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

using Json = nlohmann::json;

// Used for errors as well as results; only the empty 204 reply goes without it.
constexpr const char *JsonType = "application/json; charset=UTF-8";
constexpr const char *DefaultZone = "Asia/Seoul";
// Must be a key of calendarPalette(), since a new calendar looks its colours up there.
constexpr const char *DefaultCalendarColor = "14";

const std::string CalendarListPath = "/calendar/v3/users/me/calendarList";
const std::string CalendarsPath = "/calendar/v3/calendars";
const std::string ColorsPath = "/calendar/v3/colors";
// A list itself is addressed under this path, but its tasks sit under ListsPath; routeTaskList()
// registers both.
const std::string TaskListsPath = "/tasks/v1/users/@me/lists";
const std::string ListsPath = "/tasks/v1/lists";

// What the owner of a calendar-list entry may change.
const char *const EntryFields[] = {"colorId",         "backgroundColor",      "foregroundColor", "hidden", "selected",
                                   "summaryOverride", "notificationSettings", "defaultReminders"};
// What the owner of a calendar may change.
const char *const CalendarFields[] = {"summary", "description", "location", "timeZone"};
// What the server sets on an event; a body cannot change it.
const char *const EventServerFields[] = {"kind",     "etag",      "id",      "htmlLink", "created",
                                         "creator", "organizer", "iCalUID", "updated"};
// The task fields a body may set. Others in a body are ignored, so id, position and links stay the
// server's.
const char *const TaskUserFields[] = {"title", "notes", "due", "status", "completed"};

FakeReply ok(const Json &j)
{
    return {200, j.dump(), JsonType};
}

FakeReply noContent()
{
    return {204, "", ""};
}

FakeReply error(int code, const std::string &reason, const std::string &message)
{
    // The message is sent twice, inside the errors array and beside the code. Json::array is
    // spelled out so that errors is certain to be a list of one object.
    Json e = {{"domain", "global"}, {"reason", reason}, {"message", message}};
    Json j = {{"error", {{"errors", Json::array({e})}, {"code", code}, {"message", message}}}};
    return {code, j.dump(), JsonType};
}

FakeReply notFound()
{
    return error(404, "notFound", "Not Found");
}

std::string nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// The quotes are part of the value. etag(1) gives "3300000000000001", and since callers pass the
// counter, a higher number means a later change.
std::string etag(long long n)
{
    return "\"" + std::to_string(3300000000000000LL + n) + "\"";
}

// The body of a request as a JSON object, or why not.
std::optional<Json> objectBody(const RecordedRequest &r, FakeReply &failure)
{
    // With exceptions switched off, bad JSON comes back as a discarded value. An empty body ends
    // up here too and gets the parse error.
    Json j = Json::parse(r.body, nullptr, false);
    if (j.is_discarded()) {
        failure = error(400, "parseError", "Parse Error");
        return std::nullopt;
    }
    if (!j.is_object()) {
        failure = error(400, "invalid", "Invalid value");
        return std::nullopt;
    }
    return j;
}

// A field missing from the source leaves the target as it is, so a caller that means to replace
// must erase the old fields first. A field that is null counts as present and is copied.
void copyFields(const Json &from, Json &to, const char *const *first, const char *const *last)
{
    for (auto f = first; f != last; ++f)
        if (from.contains(*f)) to[*f] = from[*f];
}

// A moment of an event ("start" or "end"): UTC for a timed one, invalid for an all-day one.
// An empty error means it is good.
QDateTime momentOf(const Json &when, const char *name, std::string &error)
{
    // An all-day moment and a failed one both come back invalid, so callers have to look at the
    // error before the result.
    if (!when.is_object()) {
        error = std::string("Missing ") + name + " time.";
        return {};
    }
    // The date is looked at first, so a moment that has both date and dateTime counts as all-day.
    if (when.contains("date")) {
        const Json &date = when["date"];
        const QDate d = date.is_string()
                            ? QDate::fromString(QString::fromStdString(date.get<std::string>()), Qt::ISODate)
                            : QDate();
        if (!d.isValid()) error = std::string("Invalid ") + name + " date.";
        return {};
    }
    if (!when.contains("dateTime") || !when["dateTime"].is_string()) {
        error = std::string("Missing ") + name + " time.";
        return {};
    }
    const QString text = QString::fromStdString(when["dateTime"].get<std::string>());
    QTimeZone zone;
    // A zone that is given must be valid even when the time carries its own offset and the zone is
    // not used.
    if (when.contains("timeZone")) {
        zone = when["timeZone"].is_string() ? QTimeZone(QByteArray::fromStdString(when["timeZone"].get<std::string>()))
                                            : QTimeZone();
        if (!zone.isValid()) {
            error = "Invalid time zone definition for " + std::string(name) + " time.";
            return {};
        }
    }
    static const QRegularExpression offset(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$"));
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) {
        error = "Invalid " + std::string(name) + " time.";
        return {};
    }
    // An offset in the text wins over the time zone field: 09:00:00+09:00 becomes 00:00 UTC
    // whatever the zone says.
    if (offset.match(text).hasMatch()) return parsed.toUTC();
    if (!zone.isValid()) {
        error = "Missing time zone definition for " + std::string(name) + " time.";
        return {};
    }
    // Text without an offset was parsed as local time of the machine, so its date and clock time
    // are taken and read again in the named zone. 09:00:00 with Asia/Seoul becomes 00:00 UTC on
    // any machine.
    return QDateTime(parsed.date(), parsed.time(), zone).toUTC();
}

// Checks an event body; fills in its moments. An empty result means it is good.
std::string checkEvent(const Json &body, QDateTime &start, QDateTime &end)
{
    // The body must be an object, because value() throws for anything else. A missing start or end
    // is passed on as null, which momentOf reports as missing.
    std::string e;
    start = momentOf(body.value("start", Json()), "start", e);
    if (!e.empty()) return e;
    end = momentOf(body.value("end", Json()), "end", e);
    if (!e.empty()) return e;
    // A timed moment is valid and an all-day one is not, so a difference here means that the event
    // mixes the two.
    if (start.isValid() != end.isValid()) return "Start and end times must either both be date or both be dateTime.";
    // An end equal to the start is accepted.
    if (start.isValid() && end < start) return "The specified time range is empty.";
    if (body.contains("reminders")) {
        const Json &rem = body["reminders"];
        if (!rem.is_object()) return "Invalid reminders.";
        for (const Json &o : rem.value("overrides", Json::array())) {
            // An override that is not an object yields a null method and is refused by the next
            // line.
            const Json method = o.is_object() ? o.value("method", Json()) : Json();
            if (method != "sms" && method != "email" && method != "popup") return "Invalid reminder method.";
            const Json m = o.value("minutes", Json());
            // Minutes may come as an integer or as text made of digits: 10 and "10" pass, "" and
            // "ten" do not.
            const bool number = m.is_number_integer() ||
                                (m.is_string() && !m.get<std::string>().empty() &&
                                 m.get<std::string>().find_first_not_of("0123456789") == std::string::npos);
            if (!number) return "Invalid reminder minutes.";
        }
    }
    if (body.contains("summary") && !body["summary"].is_string()) return "Invalid summary.";
    return {};
}

// The title is required, so a patch has to be filled up with the stored title before it is
// checked.
std::string checkTask(const Json &body)
{
    if (!body.contains("title") || !body["title"].is_string()) return "Missing task title.";
    if (body.contains("status")) {
        const Json &s = body["status"];
        if (!s.is_string() || (s != "needsAction" && s != "completed")) return "Invalid task status.";
    }
    return {};
}

// Keeps status and completion time in step: a completed task has a time, its own or the present
// one, and an open task has none. It expects a status that checkTask has let through.
void settleTask(Json &task)
{
    if (!task.contains("status")) task["status"] = "needsAction";
    if (task["status"] == "completed") {
        if (!task.contains("completed")) task["completed"] = nowText();
    } else {
        task.erase("completed");
    }
}

// Sets bad on a malformed value and never clears it, so the caller starts with false. An absent
// parameter is not an error and gives the fallback.
int intParam(const RecordedRequest &r, const std::string &name, int fallback, bool &bad)
{
    if (!r.hasParam(name)) return fallback;
    const std::string v = r.param(name);
    // Nine digits are at most 999999999, which fits an int, so stoi cannot overflow.
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) {
        bad = true;
        return fallback;
    }
    return std::stoi(v);
}

} // namespace

FakeGoogleCalendar::FakeGoogleCalendar(std::string account) : account_(std::move(account))
{
    // Needed for newCalendarLocked, and it also holds back any early request in serve() until the
    // primary calendar exists.
    std::lock_guard lock(mutex_);
    on("GET", CalendarListPath, [this](const RecordedRequest &r) { return listCalendarList(r); });
    on("POST", CalendarsPath, [this](const RecordedRequest &r) { return insertCalendar(r); });
    on("GET", ColorsPath, [this](const RecordedRequest &r) { return colors(r); });
    for (const char *m : {"GET", "POST"})
        on(m, TaskListsPath, [this](const RecordedRequest &r) { return taskListsRequest(r); });
    Json primary = {{"summary", account_}, {"timeZone", DefaultZone}, {"colorId", DefaultCalendarColor},
                    {"selected", true}, {"primary", true},
                    {"defaultReminders", Json::array({{{"method", "popup"}, {"minutes", 10}}})}};
    // The primary calendar has the account name as its id.
    newCalendarLocked(primary, account_);
}

FakeGoogleCalendar::~FakeGoogleCalendar() = default;

// ---- set-up ----

void FakeGoogleCalendar::setAccessToken(std::string token)
{
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
    // Drops an earlier check function, which would otherwise go on deciding in place of the new
    // token.
    tokenCheck_ = nullptr;
}

std::string FakeGoogleCalendar::accessToken() const
{
    std::lock_guard lock(mutex_);
    return token_;
}

// An empty function brings back the comparison with the token set before. The check is called
// while mutex_ is held.
void FakeGoogleCalendar::setTokenCheck(std::function<bool(const std::string &)> check)
{
    std::lock_guard lock(mutex_);
    tokenCheck_ = std::move(check);
}

void FakeGoogleCalendar::setPageSize(int size)
{
    std::lock_guard lock(mutex_);
    // A size of 0 would make page() hand out the same position again and again, so a client would
    // never reach the end.
    pageSize_ = std::max(1, size);
}

int FakeGoogleCalendar::pageSize() const
{
    std::lock_guard lock(mutex_);
    return pageSize_;
}

// Unlike an insert over HTTP, the body may also carry list-entry fields such as colorId or
// selected, and the id can be chosen. An id in use throws, and so does a colour outside the
// palette.
std::string FakeGoogleCalendar::addCalendar(const Json &body, std::string id)
{
    std::lock_guard lock(mutex_);
    return newCalendarLocked(body, std::move(id));
}

std::string FakeGoogleCalendar::addEvent(const std::string &calendarId, const Json &body, std::string id)
{
    std::lock_guard lock(mutex_);
    const auto it = calendars_.find(calendarId);
    if (it == calendars_.end()) throw std::invalid_argument("no calendar " + calendarId);
    QDateTime start, end;
    // Applies the same check as the routes, so a test cannot store an event the server would
    // refuse. Here the message is thrown instead of sent as a 400.
    if (const std::string e = checkEvent(body, start, end); !e.empty()) throw std::invalid_argument(e);
    return newEventLocked(it->second, calendarId, body, std::move(id));
}

std::string FakeGoogleCalendar::addTaskList(const Json &body, std::string id)
{
    std::lock_guard lock(mutex_);
    return newTaskListLocked(body, std::move(id));
}

std::string FakeGoogleCalendar::addTask(const std::string &listId, const Json &body, std::string id)
{
    std::lock_guard lock(mutex_);
    const auto it = taskLists_.find(listId);
    if (it == taskLists_.end()) throw std::invalid_argument("no task list " + listId);
    if (const std::string e = checkTask(body); !e.empty()) throw std::invalid_argument(e);
    return newTaskLocked(it->second, listId, body, std::move(id));
}

// ---- reading the state ----

std::vector<std::string> FakeGoogleCalendar::calendarIds() const
{
    std::lock_guard lock(mutex_);
    return calendarOrder_;
}

std::optional<nlohmann::json> FakeGoogleCalendar::calendar(const std::string &id) const
{
    std::lock_guard lock(mutex_);
    const auto it = calendars_.find(id);
    if (it == calendars_.end()) return std::nullopt;
    return it->second.resource;
}

std::optional<nlohmann::json> FakeGoogleCalendar::calendarListEntry(const std::string &id) const
{
    std::lock_guard lock(mutex_);
    const auto it = calendars_.find(id);
    if (it == calendars_.end()) return std::nullopt;
    return it->second.entry;
}

// Gives the ids in the order of insertion. An unknown calendar gives an empty list, the same as
// one without events.
std::vector<std::string> FakeGoogleCalendar::eventIds(const std::string &calendarId) const
{
    std::lock_guard lock(mutex_);
    const auto it = calendars_.find(calendarId);
    return it == calendars_.end() ? std::vector<std::string>{} : it->second.order;
}

std::optional<nlohmann::json> FakeGoogleCalendar::event(const std::string &calendarId, const std::string &eventId) const
{
    std::lock_guard lock(mutex_);
    const auto c = calendars_.find(calendarId);
    if (c == calendars_.end()) return std::nullopt;
    const auto e = c->second.events.find(eventId);
    if (e == c->second.events.end()) return std::nullopt;
    return e->second.body;
}

std::optional<QDateTime> FakeGoogleCalendar::eventStart(const std::string &calendarId, const std::string &eventId) const
{
    std::lock_guard lock(mutex_);
    const auto c = calendars_.find(calendarId);
    if (c == calendars_.end()) return std::nullopt;
    const auto e = c->second.events.find(eventId);
    // An all-day event has no moment, so its answer is the same as for an unknown event; event()
    // tells the two apart.
    if (e == c->second.events.end() || !e->second.startUtc.isValid()) return std::nullopt;
    return e->second.startUtc;
}

std::optional<QDateTime> FakeGoogleCalendar::eventEnd(const std::string &calendarId, const std::string &eventId) const
{
    std::lock_guard lock(mutex_);
    const auto c = calendars_.find(calendarId);
    if (c == calendars_.end()) return std::nullopt;
    const auto e = c->second.events.find(eventId);
    if (e == c->second.events.end() || !e->second.endUtc.isValid()) return std::nullopt;
    return e->second.endUtc;
}

std::vector<std::string> FakeGoogleCalendar::taskListIds() const
{
    std::lock_guard lock(mutex_);
    return taskListOrder_;
}

std::optional<nlohmann::json> FakeGoogleCalendar::taskList(const std::string &id) const
{
    std::lock_guard lock(mutex_);
    const auto it = taskLists_.find(id);
    if (it == taskLists_.end()) return std::nullopt;
    return it->second.resource;
}

std::vector<std::string> FakeGoogleCalendar::taskIds(const std::string &listId) const
{
    std::lock_guard lock(mutex_);
    const auto it = taskLists_.find(listId);
    return it == taskLists_.end() ? std::vector<std::string>{} : it->second.order;
}

std::optional<nlohmann::json> FakeGoogleCalendar::task(const std::string &listId, const std::string &taskId) const
{
    std::lock_guard lock(mutex_);
    const auto l = taskLists_.find(listId);
    if (l == taskLists_.end()) return std::nullopt;
    const auto t = l->second.tasks.find(taskId);
    if (t == l->second.tasks.end()) return std::nullopt;
    return t->second;
}

const nlohmann::json &FakeGoogleCalendar::calendarPalette()
{
    // Built on first use and then shared, so the reference stays good for the whole run and the
    // colours are the same in each run.
    static const Json palette = [] {
        Json p = Json::object();
        for (int i = 1; i <= 24; ++i) {
            // Seven characters and the closing zero fill this exactly. For i = 1 the parts are 53,
            // 97 and 93, which gives #35615d.
            char bg[8];
            std::snprintf(bg, sizeof bg, "#%02x%02x%02x", (i * 53) % 256, (i * 97) % 256, (i * 29 + 64) % 256);
            p[std::to_string(i)] = {{"background", bg}, {"foreground", "#1d1d1d"}};
        }
        return p;
    }();
    return palette;
}

const nlohmann::json &FakeGoogleCalendar::eventPalette()
{
    static const Json palette = [] {
        Json p = Json::object();
        for (int i = 1; i <= 11; ++i) {
            char bg[8];
            // For i = 1 the parts are 71, 137 and 13, which gives #47890d. The ids run from 1 to
            // 11, so a calendar colour id such as 14 has no entry here.
            std::snprintf(bg, sizeof bg, "#%02x%02x%02x", (i * 71) % 256, (i * 37 + 100) % 256, (i * 13) % 256);
            p[std::to_string(i)] = {{"background", bg}, {"foreground", "#1d1d1d"}};
        }
        return p;
    }();
    return palette;
}

// ---- the server side ----

void FakeGoogleCalendar::on(const std::string &method, const std::string &path,
                            std::function<FakeReply(const RecordedRequest &)> route)
{
    // Insert routes create resources and so come back here from inside a running request, with
    // mutex_ held. handle() therefore has to accept new routes at that time.
    handle(method, path, [this, route = std::move(route)](const RecordedRequest &r) { return serve(r, route); });
}

// Expects mutex_ to be held, as it reads the token and the check function. The prefix is compared
// with its case, so "bearer x" is refused.
bool FakeGoogleCalendar::authorized(const RecordedRequest &request) const
{
    const std::string header = request.header("Authorization");
    const std::string prefix = "Bearer ";
    if (header.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string token = header.substr(prefix.size());
    // Stops an empty token before the comparison, where it would match a token_ that is empty.
    if (token.empty()) return false;
    return tokenCheck_ ? tokenCheck_(token) : token == token_;
}

FakeReply FakeGoogleCalendar::serve(const RecordedRequest &request,
                                    const std::function<FakeReply(const RecordedRequest &)> &route)
{
    // Held until the route returns, so each request sees and leaves a whole state. Routes work on
    // the maps directly and use the Locked helpers, which do not lock again.
    std::lock_guard lock(mutex_);
    if (!authorized(request)) return error(401, "authError", "Invalid Credentials");
    return route(request);
}

// Cuts one page out of the full list that the caller builds for each request. With five items and
// a size of 2 the replies carry positions p2 and p4, and the third page has one item and no token.
FakeReply FakeGoogleCalendar::page(const RecordedRequest &r, const Json &head, const std::vector<Json> &items) const
{
    bool bad = false;
    const int max = intParam(r, "maxResults", pageSize_, bad);
    if (bad || max < 1) return error(400, "invalid", "Invalid value for maxResults");
    // A client may ask for fewer items than the page size but not for more: 100 with a page size
    // of 2 gives 2.
    const std::size_t size = static_cast<std::size_t>(std::min(max, pageSize_));
    // Tokens name the position in this one list only.
    const std::string tag = std::to_string(std::hash<std::string>{}(r.path) % 1000003);
    std::size_t offset = 0;
    if (r.hasParam("pageToken")) {
        const std::string token = r.param("pageToken");
        const std::size_t dot = token.find('.');
        const std::string number = token.substr(0, dot);
        // A token reads p, digits, a dot and the tag, such as p2.417. The size check asks for at
        // least one digit, so the number after the p is never empty.
        if (dot == std::string::npos || token.substr(dot + 1) != tag || number.size() < 2 || number[0] != 'p' ||
            number.find_first_not_of("0123456789", 1) != std::string::npos)
            return error(400, "invalid", "Invalid page token");
        offset = std::stoul(number.substr(1));
        // A position equal to the number of items is allowed and gives an empty last page, which
        // can happen when items were deleted since the token was given.
        if (offset > items.size()) return error(400, "invalid", "Invalid page token");
    }
    Json reply = head;
    reply["items"] = Json::array();
    for (std::size_t i = offset; i < items.size() && i < offset + size; ++i) reply["items"].push_back(items[i]);
    if (offset + size < items.size()) reply["nextPageToken"] = "p" + std::to_string(offset + size) + "." + tag;
    return ok(reply);
}

// Makes ids that look random but depend only on the counter, so the same sequence of calls yields
// the same ids in each run.
std::string FakeGoogleCalendar::nextId(const char *kind)
{
    static constexpr char base32hex[] = "0123456789abcdefghijklmnopqrstuv";
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const long long n = ++counter_;
    // Must not be 0, since both the shifts and the multiplications below would keep it 0. The
    // factor is odd, so a positive counter cannot give 0.
    unsigned long long x = 0x9E3779B97F4A7C15ULL * static_cast<unsigned long long>(n);
    const auto next = [&x] {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 29;
        return x;
    };
    // Turned into a string so that the comparisons below look at the text and not at the pointer.
    const std::string k = kind;
    std::string id;
    if (k == "event") {
        while (id.size() < 52) id += base32hex[next() % 32];
    } else if (k == "calendar") {
        // The prefix counts towards the 28 characters, so 26 digits follow. The remainder by 16
        // uses only the first 16 characters of the alphabet, which are the hexadecimal digits.
        id = "c_";
        while (id.size() < 28) id += base32hex[next() % 16];
        id += "@group.calendar.google.com";
    } else {
        while (id.size() < 32) id += letters[next() % 62];
    }
    return id;
}

// Builds the two views of a calendar, the resource and the list entry. Summary, description,
// location and time zone stand in both and have to agree. Nothing is stored until both are
// complete, so a throw leaves the maps unchanged.
std::string FakeGoogleCalendar::newCalendarLocked(const Json &body, std::string id)
{
    if (id.empty()) id = nextId("calendar");
    if (calendars_.count(id)) throw std::invalid_argument("calendar " + id + " exists");
    Calendar c;
    c.resource = {{"kind", "calendar#calendar"}, {"etag", etag(++counter_)}, {"id", id}};
    copyFields(body, c.resource, std::begin(CalendarFields), std::end(CalendarFields));
    if (!c.resource.contains("timeZone")) c.resource["timeZone"] = DefaultZone;

    c.entry = {{"kind", "calendar#calendarListEntry"}, {"etag", etag(++counter_)}, {"id", id},
               {"accessRole", "owner"}, {"colorId", DefaultCalendarColor}, {"selected", false},
               {"defaultReminders", Json::array()},
               {"notificationSettings",
                {{"notifications", Json::array({{{"type", "eventCreation"}, {"method", "email"}}})}}}};
    copyFields(body, c.entry, std::begin(EntryFields), std::end(EntryFields));
    if (body.value("primary", false)) c.entry["primary"] = true;
    // The colours come from the palette after the body's fields were copied, so here colorId
    // decides them. at() throws for an id that the palette lacks.
    const std::string color = c.entry["colorId"].get<std::string>();
    c.entry["backgroundColor"] = calendarPalette().at(color)["background"];
    c.entry["foregroundColor"] = calendarPalette().at(color)["foreground"];
    copyFields(c.resource, c.entry, std::begin(CalendarFields), std::end(CalendarFields));

    // Each id must be in both the order list and the map: the list routes walk the order and read
    // the map with at(), which throws for a missing id. Events, task lists and tasks keep the same
    // rule.
    calendarOrder_.push_back(id);
    calendars_.emplace(id, std::move(c));
    routeCalendar(id);
    return id;
}

std::string FakeGoogleCalendar::newEventLocked(Calendar &calendar, const std::string &calendarId, const Json &body,
                                               std::string id)
{
    // The id is chosen in this order: the argument, a string id in the body, a generated one.
    if (id.empty()) id = body.contains("id") && body["id"].is_string() ? body["id"].get<std::string>() : nextId("event");
    Event e;
    // Called for the two moments. The result is dropped because both callers have already checked
    // the body.
    checkEvent(body, e.startUtc, e.endUtc);
    e.body = body;
    const std::string now = nowText();
    // The lines below overwrite what the body says, so a client cannot set these fields. Sequence
    // and reminders are filled in only where the body has none.
    e.body["kind"] = "calendar#event";
    e.body["etag"] = etag(++counter_);
    e.body["id"] = id;
    e.body["status"] = "confirmed";
    e.body["htmlLink"] = "https://calendar.example/event?eid=" + id;
    e.body["created"] = now;
    e.body["updated"] = now;
    e.body["creator"] = {{"email", account_}};
    e.body["organizer"] = {{"email", calendarId}, {"self", true}};
    e.body["iCalUID"] = id + "@google.com";
    if (!e.body.contains("sequence")) e.body["sequence"] = 0;
    if (!e.body.contains("reminders")) e.body["reminders"] = {{"useDefault", true}};
    calendar.order.push_back(id);
    calendar.events[id] = std::move(e);
    routeEvent(calendarId, id);
    return id;
}

std::string FakeGoogleCalendar::newTaskListLocked(const Json &body, std::string id)
{
    if (id.empty()) id = nextId("list");
    if (taskLists_.count(id)) throw std::invalid_argument("task list " + id + " exists");
    TaskList l;
    // The title must be text if it is there, because value() throws for another type; the insert
    // route checks it beforehand.
    l.resource = {{"kind", "tasks#taskList"}, {"etag", etag(++counter_)}, {"id", id},
                  {"title", body.value("title", "")}, {"updated", nowText()},
                  {"selfLink", "https://tasks.example/lists/" + id}};
    taskListOrder_.push_back(id);
    taskLists_.emplace(id, std::move(l));
    routeTaskList(id);
    return id;
}

std::string FakeGoogleCalendar::newTaskLocked(TaskList &list, const std::string &listId, const Json &body,
                                              std::string id)
{
    if (id.empty()) id = nextId("task");
    // The large base gives each position 18 digits, so sorting them as text agrees with sorting
    // them as numbers. A task added to a list of two gets 100000000000000002.
    Json t = {{"kind", "tasks#task"}, {"etag", etag(++counter_)}, {"id", id}, {"updated", nowText()},
              {"selfLink", "https://tasks.example/lists/" + listId + "/tasks/" + id},
              {"position", std::to_string(100000000000000000LL + static_cast<long long>(list.order.size()))}};
    copyFields(body, t, std::begin(TaskUserFields), std::end(TaskUserFields));
    settleTask(t);
    list.order.push_back(id);
    list.tasks[id] = std::move(t);
    routeTask(listId, id);
    return id;
}

// Registers exact paths for this one id. They are not taken away when the calendar is deleted, so
// each handler looks the id up again and answers 404 once it is gone.
void FakeGoogleCalendar::routeCalendar(const std::string &id)
{
    for (const char *m : {"GET", "PUT", "PATCH", "DELETE"})
        on(m, CalendarsPath + "/" + id, [this, id](const RecordedRequest &r) { return calendarRequest(r, id); });
    // No DELETE here: a calendar goes away through its own path, and its list entry goes with it.
    for (const char *m : {"GET", "PUT", "PATCH"})
        on(m, CalendarListPath + "/" + id, [this, id](const RecordedRequest &r) { return entryRequest(r, id); });
    for (const char *m : {"GET", "POST"})
        on(m, CalendarsPath + "/" + id + "/events", [this, id](const RecordedRequest &r) { return eventsRequest(r, id); });
}

void FakeGoogleCalendar::routeEvent(const std::string &calendarId, const std::string &eventId)
{
    for (const char *m : {"GET", "PUT", "PATCH", "DELETE"})
        on(m, CalendarsPath + "/" + calendarId + "/events/" + eventId,
           [this, calendarId, eventId](const RecordedRequest &r) { return eventRequest(r, calendarId, eventId); });
}

void FakeGoogleCalendar::routeTaskList(const std::string &id)
{
    for (const char *m : {"GET", "PUT", "PATCH", "DELETE"})
        on(m, TaskListsPath + "/" + id, [this, id](const RecordedRequest &r) { return taskListRequest(r, id); });
    for (const char *m : {"GET", "POST"})
        on(m, ListsPath + "/" + id + "/tasks", [this, id](const RecordedRequest &r) { return tasksRequest(r, id); });
}

void FakeGoogleCalendar::routeTask(const std::string &listId, const std::string &taskId)
{
    for (const char *m : {"GET", "PUT", "PATCH", "DELETE"})
        on(m, ListsPath + "/" + listId + "/tasks/" + taskId,
           [this, listId, taskId](const RecordedRequest &r) { return taskRequest(r, listId, taskId); });
}

// ---- calendars and the calendar list ----

FakeReply FakeGoogleCalendar::listCalendarList(const RecordedRequest &r)
{
    std::vector<Json> items;
    // Keeps the order in which the calendars were created, with the primary one first.
    for (const std::string &id : calendarOrder_) items.push_back(calendars_.at(id).entry);
    return page(r, {{"kind", "calendar#calendarList"}, {"etag", etag(counter_)}}, items);
}

FakeReply FakeGoogleCalendar::insertCalendar(const RecordedRequest &r)
{
    FakeReply failure;
    const auto body = objectBody(r, failure);
    if (!body) return failure;
    if (!body->contains("summary") || !(*body)["summary"].is_string()) return error(400, "required", "Missing title.");
    // Only the calendar's own fields are passed on, so a request cannot choose the id, mark the
    // calendar as primary or set its colour.
    Json fields = Json::object();
    copyFields(*body, fields, std::begin(CalendarFields), std::end(CalendarFields));
    const std::string id = newCalendarLocked(fields, {});
    return ok(calendars_.at(id).resource);
}

FakeReply FakeGoogleCalendar::calendarRequest(const RecordedRequest &r, const std::string &id)
{
    const auto it = calendars_.find(id);
    if (it == calendars_.end()) return notFound();
    Calendar &c = it->second;
    if (r.method == "GET") return ok(c.resource);
    if (r.method == "DELETE") {
        if (c.entry.value("primary", false))
            return error(400, "cannotDeletePrimaryCalendar", "Cannot delete primary calendar.");
        // Removes the id from both containers. The events go with the calendar, and their paths
        // then answer 404 because the calendar is looked up first.
        calendarOrder_.erase(std::remove(calendarOrder_.begin(), calendarOrder_.end(), id), calendarOrder_.end());
        calendars_.erase(it);
        return noContent();
    }
    FakeReply failure;
    const auto body = objectBody(r, failure);
    if (!body) return failure;
    // The change is made on a copy, so the early return below leaves the stored calendar as it
    // was.
    Json next = c.resource;
    if (r.method == "PUT") {
        if (!body->contains("summary")) return error(400, "required", "Missing title.");
        // PUT drops what the body leaves out, except for the time zone, which a calendar must
        // have. PUT with only a summary removes the description but keeps Asia/Seoul.
        for (const char *f : CalendarFields)
            if (std::string(f) != "timeZone") next.erase(f);
    }
    // Fields a calendar does not have (a list entry's colour, say) are ignored.
    copyFields(*body, next, std::begin(CalendarFields), std::end(CalendarFields));
    next["etag"] = etag(++counter_);
    c.resource = next;
    // Brings the list entry back in step. copyFields cannot remove anything, so a description
    // dropped from the resource has to be erased here first.
    for (const char *f : {"summary", "description", "location"}) c.entry.erase(f);
    copyFields(c.resource, c.entry, std::begin(CalendarFields), std::end(CalendarFields));
    return ok(c.resource);
}

// Changes the list entry only. Summary and time zone are not among its fields, so they are ignored
// here and have to be changed through the calendar path.
FakeReply FakeGoogleCalendar::entryRequest(const RecordedRequest &r, const std::string &id)
{
    const auto it = calendars_.find(id);
    if (it == calendars_.end()) return notFound();
    Calendar &c = it->second;
    if (r.method == "GET") return ok(c.entry);
    FakeReply failure;
    const auto body = objectBody(r, failure);
    if (!body) return failure;
    Json next = c.entry;
    if (r.method == "PUT") {
        // A replacement: what the body leaves out goes back to its default.
        for (const char *f : EntryFields) next.erase(f);
        next["colorId"] = DefaultCalendarColor;
        next["selected"] = false;
        next["hidden"] = false;
        next["defaultReminders"] = Json::array();
    }
    copyFields(*body, next, std::begin(EntryFields), std::end(EntryFields));
    // A patch that leaves out colorId keeps the present colours, or takes the ones it names
    // itself. PUT has just erased the colours, so it must always set them again.
    if (body->contains("colorId") || r.method == "PUT") {
        const Json colorId = next["colorId"];
        // Must come before the lookup below, because operator[] on a constant object needs the key
        // to exist.
        if (!colorId.is_string() || !calendarPalette().contains(colorId.get<std::string>()))
            return error(400, "invalid", "Invalid color id.");
        const Json &color = calendarPalette()[colorId.get<std::string>()];
        // A colour given in the body wins over the palette's colour for the id.
        if (!body->contains("backgroundColor")) next["backgroundColor"] = color["background"];
        if (!body->contains("foregroundColor")) next["foregroundColor"] = color["foreground"];
    }
    next["etag"] = etag(++counter_);
    c.entry = next;
    return ok(c.entry);
}

// ---- events ----

FakeReply FakeGoogleCalendar::eventsRequest(const RecordedRequest &r, const std::string &calendarId)
{
    const auto it = calendars_.find(calendarId);
    if (it == calendars_.end()) return notFound();
    Calendar &c = it->second;
    if (r.method == "GET") {
        // Gives all events of the calendar in the order of insertion, without expanding or
        // filtering them.
        std::vector<Json> items;
        for (const std::string &id : c.order) items.push_back(c.events.at(id).body);
        Json head = {{"kind", "calendar#events"}, {"etag", etag(counter_)}, {"summary", c.resource.value("summary", "")},
                     {"updated", nowText()}, {"timeZone", c.resource.value("timeZone", DefaultZone)},
                     {"accessRole", "owner"},
                     {"defaultReminders", c.entry["defaultReminders"]}};
        return page(r, head, items);
    }
    FakeReply failure;
    const auto body = objectBody(r, failure);
    if (!body) return failure;
    QDateTime start, end;
    if (const std::string e = checkEvent(*body, start, end); !e.empty()) return error(400, "invalid", e);
    if (body->contains("id")) {
        const Json &given = (*body)["id"];
        if (!given.is_string() || given.get<std::string>().empty())
            return error(400, "invalid", "Invalid resource id value.");
        // Ids of deleted events stay taken, so adding one again gives 409. Only this calendar is
        // searched; another may use the same id.
        if (c.events.count(given.get<std::string>()) ||
            std::count(c.deleted.begin(), c.deleted.end(), given.get<std::string>()))
            return error(409, "duplicate", "The requested identifier already exists.");
    }
    // The empty argument lets newEventLocked use the id from the body, which has just been
    // checked, or make one up.
    const std::string id = newEventLocked(c, calendarId, *body, {});
    return ok(c.events.at(id).body);
}

FakeReply FakeGoogleCalendar::eventRequest(const RecordedRequest &r, const std::string &calendarId,
                                           const std::string &eventId)
{
    const auto cit = calendars_.find(calendarId);
    if (cit == calendars_.end()) return notFound();
    Calendar &c = cit->second;
    const auto it = c.events.find(eventId);
    if (it == c.events.end()) {
        const bool wasDeleted = std::count(c.deleted.begin(), c.deleted.end(), eventId) > 0;
        // A second DELETE gets 410, while other methods on a deleted event get 404, as for an
        // event that never was.
        if (wasDeleted && r.method == "DELETE") return error(410, "deleted", "Resource has been deleted");
        return notFound();
    }
    Event &ev = it->second;
    if (r.method == "GET") return ok(ev.body);
    if (r.method == "DELETE") {
        c.events.erase(it);
        c.order.erase(std::remove(c.order.begin(), c.order.end(), eventId), c.order.end());
        // Remembered for the 410 above and for the duplicate check in eventsRequest.
        c.deleted.push_back(eventId);
        return noContent();
    }
    FakeReply failure;
    const auto body = objectBody(r, failure);
    if (!body) return failure;
    Json next;
    if (r.method == "PUT") {
        next = *body;
        // The server's fields are cut from the body and then taken from the stored event. A PUT
        // that sends back an edited copy of the event thus cannot change its id or creation time.
        for (const char *f : EventServerFields) next.erase(f);
        copyFields(ev.body, next, std::begin(EventServerFields), std::end(EventServerFields));
        if (!next.contains("reminders")) next["reminders"] = {{"useDefault", true}};
        if (!next.contains("status")) next["status"] = "confirmed";
    } else {
        next = ev.body;
        // The merge goes into nested objects, and a null removes a field. To turn an all-day event
        // into a timed one, the patch must send date as null inside start and end; a date left
        // there would still make it all-day.
        Json patch = *body;
        for (const char *f : EventServerFields) patch.erase(f);
        next.merge_patch(patch);
    }
    // The merged event is checked, not the body, so a patch that moves only the end is measured
    // against the stored start. On failure the stored event stays as it was.
    QDateTime start, end;
    if (const std::string e = checkEvent(next, start, end); !e.empty()) return error(400, "invalid", e);
    next["etag"] = etag(++counter_);
    next["updated"] = nowText();
    // Goes up by one from the stored value unless the body names its own, so an event at 0 that is
    // changed twice stands at 2.
    if (!body->contains("sequence")) next["sequence"] = ev.body.value("sequence", 0) + 1;
    // Body and moments are replaced together, so that eventStart() and eventEnd() agree with the
    // stored text.
    ev = {next, start, end};
    return ok(ev.body);
}

FakeReply FakeGoogleCalendar::colors(const RecordedRequest &r) const
{
    // Knows just two selections, calendar and event. Any other text adds nothing to the reply, and
    // the empty reply then becomes the 400 below.
    const std::string fields = r.param("fields");
    Json reply = Json::object();
    if (fields.empty()) {
        reply["kind"] = "calendar#colors";
        reply["updated"] = "2012-02-14T00:00:00.000Z";
    }
    if (fields.empty() || fields == "calendar") reply["calendar"] = calendarPalette();
    if (fields.empty() || fields == "event") reply["event"] = eventPalette();
    if (reply.empty()) return error(400, "invalidParameter", "Invalid field selection " + fields);
    return ok(reply);
}

// ---- task lists and tasks ----

FakeReply FakeGoogleCalendar::taskListsRequest(const RecordedRequest &r)
{
    if (r.method == "GET") {
        std::vector<Json> items;
        for (const std::string &id : taskListOrder_) items.push_back(taskLists_.at(id).resource);
        return page(r, {{"kind", "tasks#taskLists"}, {"etag", etag(counter_)}}, items);
    }
    FakeReply failure;
    const auto body = objectBody(r, failure);
    if (!body) return failure;
    if (!body->contains("title") || !(*body)["title"].is_string()) return error(400, "invalid", "Invalid task list title.");
    // Only the title is taken from the body, and the id is generated.
    const std::string id = newTaskListLocked(*body, {});
    return ok(taskLists_.at(id).resource);
}

FakeReply FakeGoogleCalendar::taskListRequest(const RecordedRequest &r, const std::string &id)
{
    const auto it = taskLists_.find(id);
    if (it == taskLists_.end()) return notFound();
    TaskList &l = it->second;
    if (r.method == "GET") return ok(l.resource);
    if (r.method == "DELETE") {
        taskListOrder_.erase(std::remove(taskListOrder_.begin(), taskListOrder_.end(), id), taskListOrder_.end());
        taskLists_.erase(it);
        return noContent();
    }
    FakeReply failure;
    const auto body = objectBody(r, failure);
    if (!body) return failure;
    // The checks come before the first write, so a refused request leaves the list unchanged. A
    // patch without a title is accepted and renews just the etag and the time.
    if (body->contains("title") && !(*body)["title"].is_string()) return error(400, "invalid", "Invalid task list title.");
    if (r.method == "PUT" && !body->contains("title")) return error(400, "invalid", "Invalid task list title.");
    if (body->contains("title")) l.resource["title"] = (*body)["title"];
    l.resource["etag"] = etag(++counter_);
    l.resource["updated"] = nowText();
    return ok(l.resource);
}

FakeReply FakeGoogleCalendar::tasksRequest(const RecordedRequest &r, const std::string &listId)
{
    const auto it = taskLists_.find(listId);
    if (it == taskLists_.end()) return notFound();
    TaskList &l = it->second;
    if (r.method == "GET") {
        std::vector<Json> items;
        for (const std::string &id : l.order) items.push_back(l.tasks.at(id));
        return page(r, {{"kind", "tasks#tasks"}, {"etag", etag(counter_)}}, items);
    }
    FakeReply failure;
    const auto body = objectBody(r, failure);
    if (!body) return failure;
    // This check is what newTaskLocked relies on, since it copies the fields without looking at
    // them.
    if (const std::string e = checkTask(*body); !e.empty()) return error(400, "invalid", e);
    const std::string id = newTaskLocked(l, listId, *body, {});
    return ok(l.tasks.at(id));
}

FakeReply FakeGoogleCalendar::taskRequest(const RecordedRequest &r, const std::string &listId,
                                          const std::string &taskId)
{
    const auto lit = taskLists_.find(listId);
    if (lit == taskLists_.end()) return notFound();
    TaskList &l = lit->second;
    const auto it = l.tasks.find(taskId);
    if (it == l.tasks.end()) return notFound();
    if (r.method == "GET") return ok(it->second);
    if (r.method == "DELETE") {
        l.tasks.erase(it);
        l.order.erase(std::remove(l.order.begin(), l.order.end(), taskId), l.order.end());
        return noContent();
    }
    FakeReply failure;
    auto body = objectBody(r, failure);
    if (!body) return failure;
    Json next = it->second;
    // PUT forgets the stored user fields, so notes that the body leaves out are gone and a missing
    // status becomes needsAction in settleTask.
    if (r.method == "PUT") {
        for (const char *f : TaskUserFields) next.erase(f);
    } else {
        // A patch: the fields it leaves out keep their values.
        for (const char *f : TaskUserFields)
            if (!body->contains(f) && next.contains(f)) (*body)[f] = next[f];
    }
    if (const std::string e = checkTask(*body); !e.empty()) return error(400, "invalid", e);
    copyFields(*body, next, std::begin(TaskUserFields), std::end(TaskUserFields));
    // Runs after the merge, because a patch back to needsAction has just taken over the old
    // completion time, which is dropped here.
    settleTask(next);
    next["etag"] = etag(++counter_);
    next["updated"] = nowText();
    it->second = next;
    return ok(it->second);
}
