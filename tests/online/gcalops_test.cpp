/*
 * Runs TGoogleCalendarOps against a fake Google calendar and task service over HTTP and checks
 * what the operations leave behind: the account, the data files, the posted messages and the
 * pauses. The fixture aims the client at the fake and gives it a token the fake takes. An insert
 * or update reads its body from a data file that the test writes first, and draining the messages
 * after a step keeps later expectations to later steps. Alarm tests move the clock and supply the
 * schedule entries themselves. Tests of a pending sign-in expire the token, so the operation has
 * to wait for a grant.
 */
#include "navigate_fixture.h"

#include "core/appstate.h"
#include "core/data.h"
#include "fakes/fake_google_calendar.h"
#include "online/gcalops.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>

using namespace navtest;
using Json = nlohmann::json;
using Ids = std::vector<std::string>;

namespace {

// The address is also the id of the account's own calendar, so it heads the calendar lists below
// and takes events without being added first.
constexpr const char *Account = "me@gmail.com";

// Packs a civil date and time into the double the program works with. The result of encode is
// dereferenced straight away, so the arguments must form a real date.
double when(int y, int mo, int d, int h = 0, int mi = 0)
{
    return *dt::encode({y, mo, d, h, mi, 0, 0});
}

// A timed event body with an explicit offset.
Json timedEvent(const std::string &summary, const std::string &start = "2026-03-05T10:00:00+09:00",
                const std::string &end = "2026-03-05T11:00:00+09:00")
{
    return {{"summary", summary}, {"start", {{"dateTime", start}}}, {"end", {{"dateTime", end}}}};
}

Ids itemIds(const Json &list)
{
    Ids ids;
    for (const Json &item : list.at("items")) ids.push_back(item.at("id").get<std::string>());
    return ids;
}

// The machine's zone for the life of the object (TZ and tzset), put back afterwards.
class ZoneGuard {
public:
    // qgetenv gives an empty value both for an unset and for an empty TZ, so had_ keeps the two
    // apart for the destructor.
    explicit ZoneGuard(const char *zone) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // tzset makes the C library read TZ anew; without it local-time conversions could go on
        // with the zone in force before.
        tzset();
    }
    ~ZoneGuard()
    {
        if (had_) qputenv("TZ", old_);
        else qunsetenv("TZ");
        tzset();
    }
    ZoneGuard(const ZoneGuard &) = delete;
    ZoneGuard &operator=(const ZoneGuard &) = delete;

private:
    bool had_;
    QByteArray old_;
};

// A moment of the fake in UTC as "yyyy-MM-ddThh:mm:ssZ"; "none" when it has none.
std::string utcText(const std::optional<QDateTime> &moment)
{
    return moment ? moment->toUTC().toString(Qt::ISODate).toStdString() : "none";
}

} // namespace

class GoogleOpsTest : public NavigateFixture {
protected:
    void SetUp() override
    {
        NavigateFixture::SetUp();
        client->Hosts.GoogleApi = google.baseUrl();
        haveGoogleTokens(clock.now(), google.accessToken());
        ops = std::make_unique<TGoogleCalendarOps>(*client);
        // Pauses are noted instead of waited out, which keeps the tests quick and lets them count
        // the pauses between deletes.
        ops->Pause = [this](int ms) { pauses.push_back(ms); };
        // A key without an entry yields nullopt, which stands for an alarm whose schedule entry
        // does not exist. The entry is copied out at the time of the call, so a test can change
        // the map between two bookings.
        ops->AlarmEntryOf = [this](const TSmsAlarmItem &item) -> std::optional<TAlarmEntry> {
            const auto it = entries.find(item.Key.str());
            if (it == entries.end()) return std::nullopt;
            return it->second;
        };
        // A marker that matches no id in these tests, so an id that was left alone can be told
        // from one that was set.
        ops->LastChangedId = "before";
    }

    void TearDown() override
    {
        // ops was built on the client, so it goes before the base class takes its fixture down.
        ops.reset();
        NavigateFixture::TearDown();
    }

    // The clock at that moment, with a token obtained just then.
    void setNow(double t)
    {
        clock.set(t);
        // The token is renewed together with the clock, since a jump of days could otherwise let
        // it expire and turn the next call into a sign-in.
        haveGoogleTokens(t, google.accessToken());
    }

    void writeAction(const Json &body) { WriteBodyFile(*client, ActionFile, body.dump(1)); }
    Json dataJson(const std::string &name) const { return Json::parse(client->ReadDataFile(name)); }
    bool hasDataFile(const std::string &name) const { return std::filesystem::exists(client->DataFile(name)); }

    // The messages delivered since the last call.
    std::vector<Received> messages()
    {
        // Pending deliveries are run first, so a message that was only posted counts too; the
        // exchange leaves the list empty for the next call.
        fakes::runPending();
        return std::exchange(received, {});
    }

    // The list holds pointers, so the reference returned stays good when more alarms are added,
    // but not after the item is removed or the list is cleared.
    TSmsAlarmItem &addAlarm(const std::string &key, std::string eventId = {})
    {
        auto item = std::make_unique<TSmsAlarmItem>();
        item->Key = key;
        item->EventId = std::move(eventId);
        state.Data.SmsAlarmList.push_back(std::move(item));
        return *state.Data.SmsAlarmList.back();
    }

    // Signs in anew: the next operation runs the code grant, whose token the fake then takes.
    void needCodeGrant()
    {
        // An expiry of 0 makes the token in hand count as run out, and the code is set both in the
        // program's state and at the sign-in fake so that the two agree. The check asks for the
        // last token at the time of a request, as the new one does not exist yet here.
        state.Google.Code = "4/code";
        state.Google.Expiry = 0;
        signIn.setCode("4/code");
        google.setTokenCheck([this](const std::string &token) { return token == signIn.lastAccessToken(); });
    }

    std::size_t requestsTo(const std::string &method, const std::string &path) const
    {
        return google.requests(method, path).size();
    }

    FakeGoogleCalendar google{Account};
    std::unique_ptr<TGoogleCalendarOps> ops;
    std::vector<int> pauses;
    std::map<std::string, TAlarmEntry> entries;

private:
};

// ---- reads ----

TEST_F(GoogleOpsTest, ReadsFollowEveryPageIntoOneFileAndTellTheView)
{
    // Three to a page splits 7 calendars into 3 + 3 + 1, 5 task lists into 3 + 2 and 7 tasks into
    // 3 + 3 + 1, so the three list reads all have to follow a page token.
    google.setPageSize(3);
    Ids calendars = {Account};
    for (int i = 0; i < 6; ++i) calendars.push_back(google.addCalendar({{"summary", "달력 " + std::to_string(i)}}));
    Ids lists;
    for (int i = 0; i < 4; ++i) lists.push_back(google.addTaskList({{"title", "목록 " + std::to_string(i)}}));
    // Ids that only arrive whole when encoded: a slash, a blank, a question mark, "#" and Hangul.
    const std::string oddList = google.addTaskList({{"title", "이상한"}}, "list/가 b?#");
    lists.push_back(oddList);
    Ids tasks;
    for (int i = 0; i < 7; ++i) tasks.push_back(google.addTask(oddList, {{"title", "할일 " + std::to_string(i)}}));

    ops->ReadCalendarList();
    EXPECT_EQ(itemIds(dataJson("calendar.txt")), calendars);
    EXPECT_FALSE(dataJson("calendar.txt").contains("nextPageToken"));
    const auto pages = google.requests("GET", "/calendar/v3/users/me/calendarList");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_FALSE(pages[0].hasParam("pageToken"));
    EXPECT_EQ(pages[1].param("maxResults"), "999999");
    EXPECT_TRUE(pages[2].hasParam("pageToken"));
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_CALENDARS_READ, 0}}));

    ops->ReadTaskLists();
    EXPECT_EQ(itemIds(dataJson("tasklist.txt")), lists);
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_TASKLISTS_READ, 0}}));

    TPlanNode listNode;
    listNode.IsTaskList = true;
    listNode.Id = oddList;
    // The 2 comes back twice: in the file name detail2.txt and as the parameter of WM_ITEMS_READ.
    TItemsRequest request{2, &listNode};
    ops->ReadCalendarItems(request);
    EXPECT_EQ(itemIds(dataJson("detail2.txt")), tasks);
    // Unencoded, the slash would split the path and ? or # would end it. Here / is %2F, 가 is
    // %EA%B0%80, the blank %20, ? %3F and # %23.
    EXPECT_EQ(google.requests().back().target.rfind("/tasks/v1/lists/list%2F%EA%B0%80%20b%3F%23/tasks?", 0), 0u);
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_ITEMS_READ, 2}}));

    ops->ReadCalendarColors();
    EXPECT_EQ(dataJson("clr_calendar.txt"), Json({{"calendar", FakeGoogleCalendar::calendarPalette()}}));
    ops->ReadEventColors();
    EXPECT_EQ(dataJson("clr_event.txt"), Json({{"event", FakeGoogleCalendar::eventPalette()}}));
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_CALENDAR_COLORS_READ, 0}, {"plan", WM_EVENT_COLORS_READ, 0}}));
}

TEST_F(GoogleOpsTest, ACalendarOfSixHundredEventsIsReadWhole)
{
    const std::string cal = google.addCalendar({{"summary", "큰 달력"}});
    Ids events;
    for (int i = 0; i < 600; ++i) events.push_back(google.addEvent(cal, timedEvent("일정 " + std::to_string(i))));

    TPlanNode node;
    node.Id = cal;
    TItemsRequest request{4, &node};
    ops->ReadCalendarItems(request);

    const Json whole = dataJson("detail4.txt");
    EXPECT_EQ(itemIds(whole), events);
    EXPECT_EQ(whole.at("kind"), "calendar#events");
    EXPECT_FALSE(whole.contains("nextPageToken"));
    // The division gives the number of requests only while the fake's default page size divides
    // 600 evenly; a new default has to keep to that.
    EXPECT_EQ(requestsTo("GET", "/calendar/v3/calendars/" + cal + "/events"), 600u / google.pageSize());
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_ITEMS_READ, 4}}));
}

TEST_F(GoogleOpsTest, AListThatBreaksOffLeavesNoFileAndNoMessage)
{
    google.setPageSize(2);
    for (int i = 0; i < 5; ++i) google.addTaskList({{"title", "목록 " + std::to_string(i)}});
    // The first page is answered, the second is refused.
    int asked = 0;
    // The counter lets the first page through and refuses from the second on. 5 lists at 2 to a
    // page need 3 requests, so the refusal falls in the middle of the read.
    google.setTokenCheck([&asked](const std::string &) { return ++asked == 1; });

    try {
        ops->ReadTaskLists();
        FAIL() << "the refused page must raise";
    } catch (const TApiError &e) {
        EXPECT_EQ(e.Status(), 401);
    }
    EXPECT_FALSE(hasDataFile("tasklist.txt")) << "a part of the list must not pass for all of it";
    EXPECT_TRUE(messages().empty());
}

TEST_F(GoogleOpsTest, AWrongTokenIsRefusedAndNothingIsSaved)
{
    // Only the client's copy of the token is changed, so the fake goes on expecting its own. The
    // token still counts as unexpired, so no sign-in steps in and the refusal reaches the caller.
    state.Google.AccessToken = "someone-else";
    try {
        ops->ReadCalendarList();
        FAIL() << "a refused token must raise";
    } catch (const TApiError &e) {
        EXPECT_EQ(e.Status(), 401);
    }
    EXPECT_FALSE(hasDataFile("calendar.txt"));
    EXPECT_TRUE(messages().empty());
}

// ---- changes ----

TEST_F(GoogleOpsTest, CalendarInsertUpdateAndDeleteChangeTheAccount)
{
    // Insert: the calendar, then its list entry gets the chosen colour and the selection; the
    // rest of the entry stays as the service made it.
    ops->PendingColorId = 6;
    writeAction({{"summary", "팀 일정"}, {"description", "매주 회의"}, {"timeZone", "Asia/Seoul"}});
    ops->InsertCalendar();
    ASSERT_EQ(google.calendarIds().size(), 2u);
    const std::string cal = google.calendarIds()[1];
    EXPECT_EQ(google.calendar(cal)->at("summary"), "팀 일정");
    Json entry = *google.calendarListEntry(cal);
    EXPECT_EQ(entry.at("colorId"), "6");
    EXPECT_EQ(entry.at("backgroundColor"), FakeGoogleCalendar::calendarPalette()["6"]["background"]);
    EXPECT_EQ(entry.at("selected"), true);
    EXPECT_FALSE(entry.at("notificationSettings").at("notifications").empty());
    const std::string entryPath = "/calendar/v3/users/me/calendarList/" + cal;
    EXPECT_EQ(requestsTo("GET", entryPath), 1u);
    EXPECT_EQ(requestsTo("PUT", entryPath), 0u);
    ASSERT_EQ(requestsTo("PATCH", entryPath), 1u);
    // PATCH sends these two fields alone, so the notification settings the service gave the entry
    // stay; a PUT would replace the entry with just what is sent.
    EXPECT_EQ(Json::parse(google.requests("PATCH", entryPath)[0].body), Json({{"colorId", "6"}, {"selected", true}}));
    EXPECT_EQ(dataJson(ActionFile).at("id"), cal) << "the entry is the answer the view reads";
    EXPECT_EQ(dataJson(ActionFile).at("backgroundColor"), entry.at("backgroundColor"));
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_CALENDAR_ADDED, 0}}));

    // Update: both get the same body; the entry keeps what the body does not carry.
    const std::string mine = google.addCalendar(
        {{"summary", "개인"}, {"colorId", "2"}, {"summaryOverride", "내 달력"},
         {"defaultReminders", Json::array({{{"method", "popup"}, {"minutes", 30}}})}});
    writeAction({{"summary", "개인 일정"}, {"location", "서울"}, {"colorId", "3"}, {"selected", true},
                 {"timeZone", "Asia/Seoul"}});
    ops->UpdateCalendar(mine);
    EXPECT_EQ(google.calendar(mine)->at("summary"), "개인 일정");
    EXPECT_EQ(google.calendar(mine)->at("location"), "서울");
    entry = *google.calendarListEntry(mine);
    EXPECT_EQ(entry.at("colorId"), "3");
    EXPECT_EQ(entry.at("summaryOverride"), "내 달력");
    EXPECT_EQ(entry.at("defaultReminders"), Json::array({{{"method", "popup"}, {"minutes", 30}}}));
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_CALENDAR_CHANGED, 0}}));

    // Delete: its events one by one, then the calendar.
    const std::string a = google.addEvent(mine, timedEvent("하나"));
    const std::string b = google.addEvent(mine, timedEvent("둘"));
    // The first flag says whether the calendar or list itself goes too, the second whether the ids
    // are tasks rather than events.
    ops->DeleteItems(true, false, {a, b}, mine);
    EXPECT_FALSE(google.calendar(mine));
    EXPECT_EQ(requestsTo("DELETE", "/calendar/v3/calendars/" + mine + "/events/" + a), 1u);
    EXPECT_EQ(requestsTo("DELETE", "/calendar/v3/calendars/" + mine + "/events/" + b), 1u);
    EXPECT_EQ(pauses, (std::vector<int>{DeletePauseMs, DeletePauseMs}));
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_LIST_DELETED, 0}}));
    EXPECT_EQ(google.calendarIds(), (Ids{Account, cal}));
}

TEST_F(GoogleOpsTest, TaskListAndTaskChangesAndDeletes)
{
    writeAction({{"title", "장보기"}});
    ops->InsertTaskList();
    ASSERT_EQ(google.taskListIds().size(), 1u);
    const std::string list = google.taskListIds()[0];
    EXPECT_EQ(dataJson(ActionFile).at("id"), list);
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_TASKLIST_ADDED, 0}}));
    EXPECT_EQ(ops->LastChangedId, "before") << "a task-list insert changes no id";

    writeAction({{"title", "장보기 목록"}});
    ops->UpdateTaskList(list);
    EXPECT_EQ(google.taskList(list)->at("title"), "장보기 목록");
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_TASKLIST_CHANGED, 0}}));

    writeAction({{"title", "우유"}, {"due", "2026-03-05T00:00:00.000Z"}});
    ops->InsertTask(list);
    ASSERT_EQ(google.taskIds(list).size(), 1u);
    const std::string task = google.taskIds(list)[0];
    EXPECT_EQ(google.task(list, task)->at("status"), "needsAction");
    EXPECT_EQ(ops->LastChangedId, list);
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_TASK_ADDED, 0}}));

    writeAction({{"id", task}, {"title", "우유"}, {"due", "2026-03-05T00:00:00.000Z"}, {"status", "completed"},
                 {"completed", "2026-03-02T00:00:00.000Z"}});
    ops->UpdateTask(list, task);
    EXPECT_EQ(google.task(list, task)->at("status"), "completed");
    EXPECT_EQ(ops->LastChangedId, task);
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_TASK_CHANGED, 0}}));

    // Tasks alone, then the emptied list itself.
    const std::string other = google.addTask(list, {{"title", "빵"}});
    ops->DeleteItems(false, true, {task}, list);
    EXPECT_EQ(google.taskIds(list), Ids{other});
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_LIST_DELETED, 0}}));
    ops->DeleteItems(true, true, {other}, list);
    EXPECT_TRUE(google.taskListIds().empty());
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_LIST_DELETED, 0}}));
}

TEST_F(GoogleOpsTest, EventInsertUpdateAndDeleteByItem)
{
    // The blank and the # in this id would break or cut an unencoded path, so the event operations
    // have to encode calendar ids as well.
    const std::string cal = google.addCalendar({{"summary", "팀"}}, "team #1@group.calendar.google.com");
    writeAction(timedEvent("회의"));
    ops->InsertEvent(cal);
    ASSERT_EQ(google.eventIds(cal).size(), 1u);
    const std::string ev = google.eventIds(cal)[0];
    EXPECT_EQ(ops->LastChangedId, cal);
    EXPECT_EQ(dataJson(ActionFile).at("id"), ev);
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_EVENT_ADDED, 0}}));

    writeAction(timedEvent("회의 (변경)", "2026-03-06T14:00:00+09:00", "2026-03-06T15:00:00+09:00"));
    ops->UpdateEvent(cal, ev);
    EXPECT_EQ(google.event(cal, ev)->at("summary"), "회의 (변경)");
    EXPECT_EQ(utcText(google.eventStart(cal, ev)), "2026-03-06T05:00:00Z");
    EXPECT_EQ(ops->LastChangedId, ev);
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_EVENT_CHANGED, 0}}));

    // Items of the view, each under its own calendar or task list; an id the view does not know
    // is skipped.
    const std::string list = google.addTaskList({{"title", "할일"}});
    const std::string task = google.addTask(list, {{"title", "전화"}});
    TPlanNode calNode, listNode;
    calNode.Id = cal;
    listNode.IsTaskList = true;
    listNode.Id = list;
    // The operation learns from the returned node which calendar or list an id belongs to and
    // whether it is a task. A null result makes it skip the id without a pause, so the three ids
    // passed below give two pauses.
    ops->FindItemList = [&](const std::string &id) -> const TPlanNode * {
        if (id == ev) return &calNode;
        if (id == task) return &listNode;
        return nullptr;
    };
    ops->DeleteEvents({ev, "unknown", task});
    EXPECT_TRUE(google.eventIds(cal).empty());
    EXPECT_TRUE(google.taskIds(list).empty());
    EXPECT_EQ(pauses, (std::vector<int>{DeletePauseMs, DeletePauseMs}));
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_EVENTS_DELETED, 0}}));
}

TEST_F(GoogleOpsTest, DeletesUseTheArgumentsOfEachCallAlsoWhenRunAgainAfterAGrant)
{
    const std::string cal = google.addCalendar({{"summary", "팀"}});
    Ids ev;
    for (const char *s : {"a", "b", "c", "d"}) ev.push_back(google.addEvent(cal, timedEvent(s)));

    ops->DeleteItems(false, false, {ev[0]}, cal);
    // Another operation on the same calendar in between leaves the calendar id behind.
    writeAction(timedEvent("new"));
    ops->InsertEvent(cal);
    const std::string added = google.eventIds(cal).back();
    ops->DeleteItems(false, false, {ev[1], ev[2]}, cal);
    EXPECT_EQ(google.eventIds(cal), (Ids{ev[3], added}));

    // The token has to be obtained first; the run after the grant deletes what this call named.
    needCodeGrant();
    // The delete has to wait until the code has been exchanged, so its arguments must be kept
    // until then and still be those of this call.
    ops->DeleteItems(false, false, {ev[3]}, cal);
    EXPECT_EQ(signIn.grants().size(), 1u);
    EXPECT_EQ(google.eventIds(cal), Ids{added});
    // One DELETE for each id shows that the run after the grant did not send the earlier deletes
    // again.
    for (const std::string &id : ev)
        EXPECT_EQ(requestsTo("DELETE", "/calendar/v3/calendars/" + cal + "/events/" + id), 1u) << id;
    const auto got = messages();
    EXPECT_EQ(std::count(got.begin(), got.end(), Received{"plan", WM_LIST_DELETED, 0}), 3);
}

TEST_F(GoogleOpsTest, AFailedDeleteStopsTheRestAndPostsNothing)
{
    const std::string cal = google.addCalendar({{"summary", "팀"}});
    const std::string a = google.addEvent(cal, timedEvent("a"));
    const std::string b = google.addEvent(cal, timedEvent("b"));
    try {
        // The ids are taken in order: a is deleted, missing answers 404, and b and the calendar
        // stay although the first flag asks for the calendar to go.
        ops->DeleteItems(true, false, {a, "missing", b}, cal);
        FAIL() << "the failed delete must raise";
    } catch (const TApiError &e) {
        EXPECT_EQ(e.Status(), 404);
    }
    EXPECT_EQ(google.eventIds(cal), Ids{b});
    EXPECT_TRUE(google.calendar(cal));
    EXPECT_TRUE(messages().empty());
}

// ---- the SMS to oneself and the deletes at exit ----

TEST_F(GoogleOpsTest, AlertEventIsPostedToTheOwnCalendarAndQueuedOnce)
{
    // Without a body there is no request at all.
    EXPECT_THROW(ops->PostAlertEvent(Account, ""), std::runtime_error);
    EXPECT_TRUE(google.requests().empty());

    // Quotes, a backslash and a line break in the summary come through only if the body is sent as
    // the JSON it already is, without being escaped a second time or cut at a line.
    const Json body = {{"summary", "새 글: \"공지\" \\ 확인\n둘째 줄"},
                       {"start", {{"dateTime", "2026-03-02T10:02:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
                       {"end", {{"dateTime", "2026-03-02T11:00:00+09:00"}, {"timeZone", "Asia/Seoul"}}},
                       {"reminders", {{"useDefault", false}, {"overrides", {{{"method", "sms"}, {"minutes", "1"}}}}}}};
    ops->PostAlertEvent(Account, body.dump(1));
    ASSERT_EQ(google.eventIds(Account).size(), 1u);
    const std::string ev = google.eventIds(Account)[0];
    EXPECT_EQ(google.event(Account, ev)->at("summary"), body["summary"]);
    EXPECT_EQ(dataJson(MailFile).at("id"), ev) << "the answer replaces the body";
    EXPECT_EQ(ops->QueuedEventDeletions(), (std::vector<std::pair<std::string, std::string>>{{Account, ev}}));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(hidden, 1);

    // Queued twice, an empty id, a second pair: one line each for the two pairs, in order.
    EXPECT_TRUE(ops->QueueEventDeletion(Account, ev));
    EXPECT_FALSE(ops->QueueEventDeletion(Account, ""));
    // The file separates calendar and event with a |, so a calendar id that contains one could not
    // be split off again and is refused.
    EXPECT_FALSE(ops->QueueEventDeletion("a|b", "x"));
    EXPECT_TRUE(ops->QueueEventDeletion("other@group.calendar.google.com", "ev2"));
    EXPECT_EQ(client->ReadDataFile(QueuedDeletesFile),
              std::string(Account) + "|" + ev + "\r\nother@group.calendar.google.com|ev2\r\n");
}

TEST_F(GoogleOpsTest, ExitDeletesGoOnPastFailuresThroughTheirOwnClient)
{
    TQueuedDeleteResult none = ops->DeleteQueuedEvents();
    EXPECT_FALSE(none.Ran);
    EXPECT_TRUE(google.requests().empty());

    const std::string team = google.addCalendar({{"summary", "팀"}});
    const std::string first = google.addEvent(Account, timedEvent("알림 1"));
    const std::string second = google.addEvent(team, timedEvent("알림 2"));
    const std::string gone = google.addEvent(Account, timedEvent("지운 것"));
    // The user removed one by hand meanwhile; another never existed.
    ops->DeleteItems(false, false, {gone}, Account);
    // Takes the message of the delete just made, so that the empty check at the end speaks for the
    // deletes at exit alone.
    messages();
    // Two of the four events exist and two do not. The missing ones stand before second, so second
    // can only go if the run continues past them.
    for (const auto &[cal, ev] : std::vector<std::pair<std::string, std::string>>{
             {Account, first}, {Account, "never-there"}, {Account, gone}, {team, second}})
        ASSERT_TRUE(ops->QueueEventDeletion(cal, ev));
    // The deletes at exit have a client of their own: its cookie shows which one sent them.
    client->IdSMS().setCookie({"127.0.0.1", false, "/", false, 0, "client", "sms"});
    google.clearRequests();
    pauses.clear();
    const int hiddenBefore = hidden;

    const TQueuedDeleteResult result = ops->DeleteQueuedEvents();
    EXPECT_TRUE(result.Ran);
    EXPECT_EQ(result.Deleted, 2);
    // An event that is already absent counts as Gone, not Failed, and a pause goes with it all the
    // same, which gives four pauses.
    EXPECT_EQ(result.Gone, 2);
    EXPECT_EQ(result.Failed, 0);
    EXPECT_TRUE(google.eventIds(Account).empty());
    EXPECT_TRUE(google.eventIds(team).empty());
    const auto sent = google.requests();
    ASSERT_EQ(sent.size(), 4u);
    for (const auto &r : sent) {
        EXPECT_EQ(r.method, "DELETE");
        EXPECT_EQ(r.header("Cookie"), "client=sms") << r.target;
    }
    EXPECT_EQ(pauses, std::vector<int>(4, DeletePauseMs));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(hidden, hiddenBefore) << "the deletes at exit leave the window as it is";
}

TEST_F(GoogleOpsTest, ExitDeletesStopAtTheFirstThatGetsNoAnswer)
{
    for (const char *ev : {"ev1", "ev2", "ev3"})
        ASSERT_TRUE(ops->QueueEventDeletion(Account, ev));
    client->Hosts.GoogleApi = "http://127.0.0.1:9"; // nothing listens there
    pauses.clear();
    const TQueuedDeleteResult result = ops->DeleteQueuedEvents();
    EXPECT_TRUE(result.Ran);
    EXPECT_EQ(result.Deleted + result.Gone + result.Failed, 0);
    // Left counts the queued deletes that were not settled, including the one that was tried: 3 of
    // 3. No pause follows a try without an answer.
    EXPECT_EQ(result.Left, 3) << "one try, then the exit goes on";
    EXPECT_TRUE(pauses.empty());
}

TEST_F(GoogleOpsTest, ExitDeletesWaitingForATokenRunAfterTheGrantOnTheirOwnClient)
{
    const std::string ev = google.addEvent(Account, timedEvent("알림"));
    ASSERT_TRUE(ops->QueueEventDeletion(Account, ev));
    client->IdSMS().setCookie({"127.0.0.1", false, "/", false, 0, "client", "sms"});
    needCodeGrant();

    const TQueuedDeleteResult result = ops->DeleteQueuedEvents();
    // Ran is true although the grant came in between: the call returns only after the sign-in and
    // the deletes are done.
    EXPECT_TRUE(result.Ran);
    EXPECT_EQ(result.Deleted, 1);
    EXPECT_TRUE(google.eventIds(Account).empty());
    EXPECT_EQ(signIn.grants().size(), 1u);

    // A grant that fails ends the run without an exception.
    const std::string other = google.addEvent(Account, timedEvent("알림 2"));
    ASSERT_TRUE(ops->QueueEventDeletion(Account, other));
    // The first part left a valid token behind, so it has to be expired once more for the failing
    // grant to be asked for at all.
    needCodeGrant();
    signIn.failWith(400, R"({"error":"invalid_grant"})");
    TQueuedDeleteResult failed;
    EXPECT_NO_THROW(failed = ops->DeleteQueuedEvents());
    EXPECT_FALSE(failed.Ran);
    EXPECT_FALSE(failed.Error.empty());
    EXPECT_EQ(google.eventIds(Account), Ids{other});
}

// ---- the alarm SMS of a schedule entry ----

TEST_F(GoogleOpsTest, AlarmLandsTheDayBeforeAtTheSameTimeWhateverTheMachinesZone)
{
    struct ZoneCase {
        const char *zone;
        const char *start; // the intended moments in UTC
        const char *end;
    };
    // The alarm is due on 9 March at 15:30 by the machine's clock: in Seoul 15:30 - 9 h = 06:30
    // UTC, in New York 15:30 + 4 h = 19:30 UTC, as summer time began on 8 March. The event ends at
    // the entry's own time a day later.
    const ZoneCase cases[] = {
        {"UTC", "2026-03-09T15:30:00Z", "2026-03-10T15:30:00Z"},
        {"Asia/Seoul", "2026-03-09T06:30:00Z", "2026-03-10T06:30:00Z"},
        {"America/New_York", "2026-03-09T19:30:00Z", "2026-03-10T19:30:00Z"}, // after the switch to summer time
    };
    const std::string title = "회의 \"A\" \\ 끝\n둘째 줄";
    for (const ZoneCase &c : cases) {
        SCOPED_TRACE(c.zone);
        const ZoneGuard zone(c.zone);
        // A fresh item has no EventId, so each pass inserts an event rather than moving that of
        // the pass before.
        state.Data.SmsAlarmList.clear();
        TSmsAlarmItem &item = addAlarm("sc00001");
        entries["sc00001"] = {when(2026, 3, 10, 15, 30), true, title, "본사 3층", "자료 준비"};
        setNow(when(2026, 3, 1, 10, 0));
        const std::size_t before = google.eventIds(Account).size();

        ops->ArmScheduleAlarm(item);

        EXPECT_EQ(dt::toMilliseconds(item.AlarmTime), dt::toMilliseconds(when(2026, 3, 9, 15, 30)));
        ASSERT_EQ(google.eventIds(Account).size(), before + 1);
        const std::string ev = google.eventIds(Account).back();
        EXPECT_EQ(item.EventId, ev) << "kept whole";
        EXPECT_GT(ev.size(), 30u);
        EXPECT_EQ(utcText(google.eventStart(Account, ev)), c.start);
        EXPECT_EQ(utcText(google.eventEnd(Account, ev)), c.end);
        const Json stored = *google.event(Account, ev);
        EXPECT_EQ(stored.at("summary"), "2026.03.10 15:30\n" + title + "\n장소: 본사 3층\n자료 준비");
        // The zone named here does not follow the machine's; the moment itself is fixed by the
        // offset in dateTime.
        EXPECT_EQ(stored.at("start").at("timeZone"), "Asia/Seoul");
        EXPECT_EQ(stored.at("reminders"),
                  Json({{"useDefault", false}, {"overrides", {{{"method", "sms"}, {"minutes", "1"}}}}}));
        EXPECT_EQ(ops->LastChangedId, "before");
        // The alarm mode must not outlast the booking, or a later ordinary insert could be taken
        // for an alarm. The item pointer must go as well, since it would dangle once the list is
        // cleared at the top of the next pass.
        EXPECT_EQ(client->AlarmSmsMode, 0);
        EXPECT_EQ(client->AlarmItem, nullptr);
        EXPECT_TRUE(messages().empty());
    }
}

TEST_F(GoogleOpsTest, AlarmBookingCases)
{
    struct Case {
        const char *name;
        double next;     // the entry's next occurrence
        bool timed;
        double now;
        bool booked;
        const char *summary; // of the booked event
    };
    // The border is exact: with the alarm due on 9 March at 15:30, 15:29 still books and 15:30
    // does not. An entry without a time of day counts from midnight, so its alarm is due on 9
    // March at 0:00, an hour after the clock's 23:00. One day before 1 March 2026 is 28 February.
    const Case cases[] = {
        {"ahead", when(2026, 3, 10, 15, 30), true, when(2026, 3, 9, 15, 29), true, "2026.03.10 15:30\n제목"},
        {"passed", when(2026, 3, 10, 15, 30), true, when(2026, 3, 9, 15, 30), false, ""},
        {"no time of day", when(2026, 3, 10), false, when(2026, 3, 8, 23, 0), true, "2026.03.10\n제목"},
        {"across a month", when(2026, 3, 1, 8, 0), true, when(2026, 2, 27), true, "2026.03.01 08:00\n제목"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.Data.SmsAlarmList.clear();
        TSmsAlarmItem &item = addAlarm("sc00002");
        entries["sc00002"] = {c.next, c.timed, "제목", "", ""};
        setNow(c.now);
        const std::size_t before = google.eventIds(Account).size();

        ops->ArmScheduleAlarm(item);

        EXPECT_EQ(dt::toMilliseconds(item.AlarmTime), dt::toMilliseconds(dt::addDays(c.next, -1)));
        EXPECT_EQ(google.eventIds(Account).size(), before + (c.booked ? 1 : 0));
        EXPECT_EQ(item.EventId.empty(), !c.booked);
        if (c.booked) {
            EXPECT_EQ(google.event(Account, item.EventId)->at("summary"), c.summary);
        }
    }

    // No schedule entry: nothing at all.
    TSmsAlarmItem &orphan = addAlarm("sc09999");
    google.clearRequests();
    ops->ArmScheduleAlarm(orphan);
    EXPECT_EQ(orphan.AlarmTime, 0);
    EXPECT_TRUE(google.requests().empty());
}

TEST_F(GoogleOpsTest, AnAlarmWithAnEventMovesThatEvent)
{
    TSmsAlarmItem &item = addAlarm("sc00003");
    entries["sc00003"] = {when(2026, 3, 10, 9, 0), true, "주간 회의", "", ""};
    ops->ArmScheduleAlarm(item);
    const std::string ev = item.EventId;
    ASSERT_FALSE(ev.empty());

    // A week later the entry's next occurrence has moved on.
    entries["sc00003"].NextTime = when(2026, 3, 17, 9, 0);
    setNow(when(2026, 3, 10, 9, 30));
    // The item still has its EventId, so this booking patches that event: the alarm moves from 9
    // to 16 March at 09:00, which lies ahead of the clock's 10 March.
    ops->ArmScheduleAlarm(item);
    EXPECT_EQ(google.eventIds(Account), Ids{ev});
    EXPECT_EQ(item.EventId, ev);
    EXPECT_EQ(requestsTo("PATCH", std::string("/calendar/v3/calendars/") + Account + "/events/" + ev), 1u);
    EXPECT_EQ(google.event(Account, ev)->at("summary"), "2026.03.17 09:00\n주간 회의");
    EXPECT_EQ(ops->LastChangedId, "before");
    EXPECT_TRUE(messages().empty());
}

TEST_F(GoogleOpsTest, AFailedAlarmLeavesNoIdAndTheNextEditorInsertIsAnOrdinaryOne)
{
    TSmsAlarmItem &item = addAlarm("sc00004");
    entries["sc00004"] = {when(2026, 3, 10, 9, 0), true, "회의", "", ""};
    state.Monitor.CalendarTimeZone = "Nowhere/Atlantis"; // refused by the service
    EXPECT_THROW(ops->ArmScheduleAlarm(item), TApiError);
    EXPECT_TRUE(item.EventId.empty());
    // The mode has to be reset on the way out through the exception too; the insert below depends
    // on it, as its id goes to LastChangedId and not into the item.
    EXPECT_EQ(client->AlarmSmsMode, 0);
    EXPECT_TRUE(google.eventIds(Account).empty());

    state.Monitor.CalendarTimeZone = "Asia/Seoul";
    writeAction(timedEvent("편집기에서"));
    ops->InsertEvent(Account);
    EXPECT_EQ(google.eventIds(Account).size(), 1u);
    EXPECT_TRUE(item.EventId.empty());
    EXPECT_EQ(ops->LastChangedId, Account);
    EXPECT_EQ(messages(), (std::vector<Received>{{"plan", WM_EVENT_ADDED, 0}}));
}

TEST_F(GoogleOpsTest, AnAlarmWaitingForTheSignInIsBookedAsAnAlarmAfterIt)
{
    state.Google.Code.clear();
    TSmsAlarmItem &item = addAlarm("sc00005");
    entries["sc00005"] = {when(2026, 3, 10, 9, 0), true, "회의", "", ""};
    // Without a code the operation cannot run: the sign-in is shown and the booking kept, so no
    // request is sent yet.
    ops->ArmScheduleAlarm(item);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(google.requests().empty());

    needCodeGrant();
    // The exchange brings the token and runs the kept booking, which has to come back in alarm
    // mode: the id lands in the item and no message is posted.
    client->ExchangeGoogleCode(client->IdHTTP());
    ASSERT_EQ(google.eventIds(Account).size(), 1u);
    EXPECT_EQ(item.EventId, google.eventIds(Account)[0]);
    EXPECT_EQ(ops->LastChangedId, "before");
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(client->AlarmSmsMode, 0);
}

TEST_F(GoogleOpsTest, RemovedAlarmsQueueTheirEventsAndTheExitDeletesThem)
{
    TSmsAlarmItem &booked = addAlarm("sc00006");
    entries["sc00006"] = {when(2026, 3, 10, 9, 0), true, "회의", "", ""};
    ops->ArmScheduleAlarm(booked);
    // Copied, since the item that booked refers to is destroyed when the alarm is removed further
    // down.
    const std::string ev = booked.EventId;
    ASSERT_FALSE(ev.empty());
    addAlarm("sc00007"); // never booked
    addAlarm("sc00008", "kept");

    ops->RemoveScheduleAlarm("sc00007");
    EXPECT_FALSE(hasDataFile(QueuedDeletesFile)) << "an alarm without an event queues nothing";
    ops->RemoveScheduleAlarm("sc00006");
    ops->RemoveScheduleAlarm("sc00099");
    ASSERT_EQ(state.Data.SmsAlarmList.size(), 1u);
    EXPECT_EQ(state.Data.SmsAlarmList[0]->Key.str(), "sc00008");
    EXPECT_EQ(ops->QueuedEventDeletions(), (std::vector<std::pair<std::string, std::string>>{{Account, ev}}));

    EXPECT_EQ(ops->DeleteQueuedEvents().Deleted, 1);
    EXPECT_TRUE(google.eventIds(Account).empty());
}

// ---- body texts ----

TEST(GoogleDateTimeTest, CarriesTheOffsetOfTheMachinesZoneAtThatMoment)
{
    struct Case {
        const char *zone;
        double local;
        const char *text;
    };
    // UTC is written as +00:00 and not as Z, and Kolkata brings a half-hour offset. New York
    // changes its clocks on 8 March 2026, so two moments two days apart differ, -05:00 and then
    // -04:00: the offset belongs to the moment given, not to the day the test runs.
    const Case cases[] = {
        {"UTC", when(2026, 3, 9, 15, 30), "2026-03-09T15:30:00+00:00"},
        {"Asia/Seoul", when(2026, 3, 9, 15, 30), "2026-03-09T15:30:00+09:00"},
        {"America/New_York", when(2026, 3, 7, 12, 0), "2026-03-07T12:00:00-05:00"},
        {"America/New_York", when(2026, 3, 9, 12, 0), "2026-03-09T12:00:00-04:00"},
        {"Asia/Kolkata", when(2026, 1, 1, 0, 0), "2026-01-01T00:00:00+05:30"},
    };
    for (const Case &c : cases) {
        const ZoneGuard zone(c.zone);
        EXPECT_EQ(GoogleDateTime(c.local), c.text) << c.zone;
    }
}
