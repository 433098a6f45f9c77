#pragma once
// What the tests of the Google editors share: the fake Google calendar over real HTTP, the client
// and the calendar operations, and the data folder holding the lists as the view leaves them
// (the calendar list, the task lists and each list's items), so that an editor opens an item
// exactly as it would from the view.

#include "calendar/gcache.h"
#include "calendar/geditor.h"
#include "core/appstate.h"
#include "fakes/fake_google_calendar.h"
#include "fakes/temp_home.h"
#include "online/gcalops.h"
#include "online/navigate.h"
#include "platform/datetime.h"
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

class GoogleEditorTest : public ::testing::Test {
protected:
    using Json = nlohmann::json;
    static constexpr const char *Account = "me@gmail.com";

    static double when(int y, int mo, int d, int h = 0, int mi = 0) { return *dt::encode({y, mo, d, h, mi, 0, 0}); }

    void SetUp() override
    {
        ASSERT_TRUE(home_.ok());
        // With the program's pictures, as the editors are seen.
        ASSERT_TRUE(resources::openBundle(MIRELLON_BUNDLE));
        dt::setClock(&clock);
        state.Data.Settings.GoogleId = Account;
        state.Data.Install.ConnectTimeoutMs = 5000;
        state.Data.Install.TotalTimeoutMs = 5000;
        client = std::make_unique<TNavigateClient>(state);
        client->Hosts.GoogleApi = google.baseUrl();
        client->SetClock(&clock);
        state.Google.Code = "4/code";
        state.Google.AccessToken = google.accessToken();
        state.Google.RefreshToken = "refresh";
        state.Google.Expiry = dt::addDays(clock.now(), 30);
        ops = std::make_unique<TGoogleCalendarOps>(*client);
        ops->Pause = [](int) {};
    }

    void TearDown() override
    {
        ops.reset();
        client.reset();
        dt::setClock(nullptr);
        resources::closeBundle();
    }

    // The data folder as the view leaves it after its reading.
    void writeLists()
    {
        Json calendars = Json::array();
        for (const std::string &id : google.calendarIds()) {
            calendars.push_back(*google.calendarListEntry(id));
            Json items = Json::array();
            for (const std::string &ev : google.eventIds(id)) items.push_back(*google.event(id, ev));
            client->WriteDataFile(ListCacheFile(id), Json{{"items", items}}.dump());
        }
        client->WriteDataFile(CalendarListFile, Json{{"items", calendars}}.dump());
        Json lists = Json::array();
        for (const std::string &id : google.taskListIds()) {
            lists.push_back(*google.taskList(id));
            Json items = Json::array();
            for (const std::string &t : google.taskIds(id)) items.push_back(*google.task(id, t));
            client->WriteDataFile(ListCacheFile(id), Json{{"items", items}}.dump());
        }
        client->WriteDataFile(TaskListFile, Json{{"items", lists}}.dump());
        client->WriteDataFile("clr_event.txt", Json{{"event", FakeGoogleCalendar::eventPalette()}}.dump());
    }

    static TPlanNode planNode(bool isTaskList, int colorIndex, const char *title, const std::string &id)
    {
        TPlanNode n;
        n.IsTaskList = isTaskList;
        n.ColorIndex = colorIndex;
        n.Title = title;
        n.Id = id;
        return n;
    }

    GoogleEditContext context(double newItemDate = 0)
    {
        GoogleEditContext c{*client, *ops, Account, "나", newItemDate ? newItemDate : clock.now(), {}};
        c.ReportError = [this](const std::string &e) { errors.push_back(e); };
        return c;
    }

    // The bodies the fake received for a method and path, parsed.
    std::vector<Json> bodies(const std::string &method, const std::string &path) const
    {
        std::vector<Json> out;
        for (const RecordedRequest &r : google.requests(method, path)) out.push_back(Json::parse(r.body));
        return out;
    }

    // A resource without what the service changes at every write.
    static Json withoutStamps(Json j)
    {
        for (const char *f : {"etag", "updated", "sequence"}) j.erase(f);
        return j;
    }

    TempHome home_;
    dt::ManualClock clock{when(2027, 3, 3, 9)};
    FakeGoogleCalendar google{Account};
    TAppState state;
    std::unique_ptr<TNavigateClient> client;
    std::unique_ptr<TGoogleCalendarOps> ops;
    std::vector<std::string> errors;
};
