/*
 * Drives one TNavigateClient against fake servers and checks both ends of each exchange: the
 * request a server recorded, and what the client kept in its data folder, response fields and
 * completion messages. The tests that call SendOperationRequest directly first set ApiOp, and
 * where needed ContactsPhase, ItemsRequest and the tokens in state, because the client works from
 * that shared state. Other tests register an operation and go through RunOperation, so the token
 * check, request, completion message and window closing happen in order. Posted messages reach the
 * received list once fakes::runPending has run, so it comes before a look at that list.
 */
#include "navigate_fixture.h"

#include "online/apiops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <set>
#include <sys/stat.h>

using namespace navtest;

namespace {

// Value of one hex digit in either case, so 'E' and 'e' both give 14. Any other character gives
// -1, which lets the caller tell a real escape from a stray percent sign.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string percentDecoded(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string and be valid before they are used. A cut-off "%4"
        // at the end or a "%zz" is therefore copied literally.
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            // Skips the two digits just used; the loop's own increment passes the percent sign.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Whole file as raw bytes. A file that can't be opened gives "<missing>" and not an empty string,
// so a comparison can tell an absent file from an empty one.
std::string readAll(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    const QByteArray bytes = f.readAll();
    // The length is passed explicitly, so a zero byte in the file does not cut the text short.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Names of the plain files in a folder, hidden ones included, so that a leftover dot file would
// also show up as a difference between two snapshots. Subfolders are not listed.
std::set<std::string> filesIn(const std::string &folder)
{
    std::set<std::string> names;
    for (const QString &n : QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden))
        names.insert(n.toStdString());
    return names;
}

enum class Host { Contacts, Api, Daum };

// Ids that need encoding in a path: a blank, "@", "/", "?", "#" and a bare "..".
const TPathValues Ids = {{"calendar", "team cal@group.calendar.google.com"},
                         {"event", "ev/1"},
                         {"list", ".."},
                         {"task", "t?1"},
                         {"cafeCode", "cafe#1"},
                         {"boardId", "B 1"}};

// One expected request: the operation code and the index into its request list choose what is
// sent, and the remaining fields say what must arrive and where the reply is saved.
struct WireCase {
    std::uint8_t op;
    std::size_t request;
    const char *method;
    Host host;
    const char *target; // path and query as sent
    const char *contentType;
    // True where the request must carry "If-Match: *": in the rows these are the two batch POSTs
    // and the DELETEs.
    bool ifMatch;
    const char *file; // "" = not saved
    // Left out in rows where phase 0 will do. Row 1/1 needs 1, because the phase and not the
    // request index turns "groupfeed.txt" into "contactfeed.txt".
    std::uint8_t contactsPhase = 0;
};

// What goes on the wire for every request of every operation.
const WireCase WireCases[] = {
    {1, 0, "GET", Host::Contacts, "/m8/feeds/groups/me%40gmail.com/full?max-results=999999", "", false, "groupfeed.txt"},
    {1, 1, "GET", Host::Contacts, "/m8/feeds/contacts/me%40gmail.com/full?max-results=999999", "", false,
     "contactfeed.txt", 1},
    {2, 0, "POST", Host::Contacts, "/m8/feeds/groups/me%40gmail.com/full/batch", AtomContentType, true, "batch.txt",
     1},
    {2, 1, "GET", Host::Contacts, "/m8/feeds/groups/me%40gmail.com/full?max-results=999999", "", false, "batch.txt"},
    {3, 0, "POST", Host::Contacts, "/m8/feeds/contacts/me%40gmail.com/full/batch", AtomContentType, true,
     "batch.txt"},
    {4, 0, "GET", Host::Api, "/calendar/v3/users/me/calendarList?maxResults=999999", "", false, "calendar.txt"},
    {5, 0, "GET", Host::Api, "/tasks/v1/users/@me/lists?maxResults=999999", "", false, "tasklist.txt"},
    {6, 0, "GET", Host::Api, "/calendar/v3/calendars/team%20cal%40group.calendar.google.com/events?maxResults=999999",
     "", false, "detail3.txt"},
    {6, 1, "GET", Host::Api, "/tasks/v1/lists/%2E%2E/tasks?maxResults=999999", "", false, "detail3.txt"},
    {7, 0, "GET", Host::Api, "/calendar/v3/colors?fields=calendar", "", false, "clr_calendar.txt"},
    {8, 0, "GET", Host::Api, "/calendar/v3/colors?fields=event", "", false, "clr_event.txt"},
    {9, 0, "POST", Host::Api, "/calendar/v3/calendars", JsonContentType, false, "action.txt"},
    {9, 1, "GET", Host::Api, "/calendar/v3/users/me/calendarList/team%20cal%40group.calendar.google.com?", "", false,
     "action.txt"},
    {9, 2, "PATCH", Host::Api, "/calendar/v3/users/me/calendarList/team%20cal%40group.calendar.google.com",
     JsonContentType, false, "action.txt"},
    {10, 0, "PATCH", Host::Api, "/calendar/v3/calendars/team%20cal%40group.calendar.google.com", JsonContentType, false,
     "action.txt"},
    {10, 1, "PATCH", Host::Api, "/calendar/v3/users/me/calendarList/team%20cal%40group.calendar.google.com",
     JsonContentType, false, "action.txt"},
    {11, 0, "DELETE", Host::Api, "/calendar/v3/calendars/team%20cal%40group.calendar.google.com/events/ev%2F1", "",
     true, ""},
    {11, 1, "DELETE", Host::Api, "/tasks/v1/lists/%2E%2E/tasks/t%3F1", "", true, ""},
    {11, 2, "DELETE", Host::Api, "/calendar/v3/calendars/team%20cal%40group.calendar.google.com", "", true, ""},
    {11, 3, "DELETE", Host::Api, "/tasks/v1/users/@me/lists/%2E%2E", "", true, ""},
    {12, 0, "POST", Host::Api, "/tasks/v1/users/@me/lists", JsonContentType, false, "action.txt"},
    {13, 0, "PATCH", Host::Api, "/tasks/v1/users/@me/lists/%2E%2E", JsonContentType, false, "action.txt"},
    {14, 0, "POST", Host::Api, "/calendar/v3/calendars/team%20cal%40group.calendar.google.com/events",
     JsonContentType, false, "action.txt"},
    {15, 0, "PATCH", Host::Api, "/calendar/v3/calendars/team%20cal%40group.calendar.google.com/events/ev%2F1",
     JsonContentType, false, "action.txt"},
    {16, 0, "DELETE", Host::Api, "/calendar/v3/calendars/team%20cal%40group.calendar.google.com/events/ev%2F1", "",
     true, ""},
    {16, 1, "DELETE", Host::Api, "/tasks/v1/lists/%2E%2E/tasks/t%3F1", "", true, ""},
    {17, 0, "POST", Host::Api, "/tasks/v1/lists/%2E%2E/tasks", JsonContentType, false, "action.txt"},
    {18, 0, "PATCH", Host::Api, "/tasks/v1/lists/%2E%2E/tasks/t%3F1", JsonContentType, false, "action.txt"},
    {19, 0, "POST", Host::Api, "/calendar/v3/calendars/team%20cal%40group.calendar.google.com/events",
     JsonContentType, false, "mail.txt"},
    {20, 0, "DELETE", Host::Api, "/calendar/v3/calendars/team%20cal%40group.calendar.google.com/events/ev%2F1", "",
     true, ""},
    {21, 0, "GET", Host::Daum, "/cafe/v1/favorite_cafes.json?", "", false, "daum.txt"},
    {22, 0, "GET", Host::Daum, "/cafe/v1/boards/cafe%231.json?", "", false, "daum.txt"},
    {23, 0, "GET", Host::Daum, "/cafe/v1/alimis.json?", "", false, "daum.txt"},
    {24, 0, "GET", Host::Daum, "/cafe/v1/recent_articles/cafe%231.json?", "", false, "daum.txt"},
    {25, 0, "GET", Host::Daum, "/cafe/v1/articles/cafe%231/B%201.json?", "", false, "daum.txt"},
    {26, 0, "POST", Host::Daum, "/cafe/v1/write_article/cafe%231/_memo.json", MemoContentType, false, "daum.txt"},
};

} // namespace

// Adds a lookup from a row's Host to the fixture's fake server, so table rows can stay constant
// data without references to objects that exist only during a test.
class NavigateTest : public NavigateFixture {
protected:
    FakeHttpServer &server(Host host)
    {
        switch (host) {
        case Host::Contacts:
            return contacts;
        case Host::Api:
            return googleApi;
        case Host::Daum:
            return daum;
        }
        // Reached only for a value outside the enum; it gives the function a result on each path.
        return googleApi;
    }
};

// Sends each row's request by itself, then compares what the right server recorded and what the
// client stored. The last check compares the rows walked with the client's own table, so an
// operation or request added there without a row here fails the test.
TEST_F(NavigateTest, EveryOperationRequestGoesOnTheWireAsTheTableSays)
{
    // The two tokens differ so that the Authorization header shows which service's token was
    // picked. They are put straight into state because no Begin step runs here to obtain them.
    state.Google.AccessToken = "g-token";
    state.Daum.AccessToken = "d-token";
    // Index 3 is what makes the rows of operation 6 expect "detail3.txt". The client is given a
    // pointer to this local, so it has to outlive the loop.
    TItemsRequest items{3, nullptr};
    client->ItemsRequest = &items;
    // XML with text after the last ">", blanks at both ends, line breaks and characters CP949 lacks.
    const std::string reply = "  <feed><entry>표 😀 ✓</entry></feed>\r\n{\"id\":\"x\"} tail  \n";

    std::set<std::pair<int, std::size_t>> walked;
    for (const WireCase &c : WireCases) {
        SCOPED_TRACE(std::to_string(c.op) + "/" + std::to_string(c.request) + " " + c.target);
        walked.insert({c.op, c.request});
        FakeHttpServer &srv = server(c.host);
        const std::string target = c.target;
        // The fake's reply is registered under the decoded path without the query:
        // "/tasks/v1/lists/%2E%2E/tasks?maxResults=999999" is registered as
        // "/tasks/v1/lists/../tasks". A target without "?" gives npos, and substr then takes all
        // of it.
        const std::string path = percentDecoded(target.substr(0, target.find('?')));
        // The operation code at the end makes replies differ between operations. Operations 2 and
        // 3 both save "batch.txt", so a file left by one can't pass as the other's.
        srv.reply(c.method, path, {200, reply + std::to_string(c.op), "application/json"});
        // Clears all three hosts, so that the later checks for exactly one request here and none
        // elsewhere count this row alone.
        for (Host h : {Host::Contacts, Host::Api, Host::Daum}) server(h).clearRequests();
        // Taken before the send, for the rows that must leave the folder's file list unchanged.
        const std::set<std::string> before = filesIn(client->DataFolder());

        // The operation and phase have to be set before the send, since the client derives the
        // token and the file name from them.
        client->ApiOp = c.op;
        client->ContactsPhase = c.contactsPhase;
        const std::string method = c.method;
        // GET and DELETE rows send an empty body. The others include a Korean letter, so the
        // comparison also covers multi-byte text.
        const std::string body = method == "POST" || method == "PUT" || method == "PATCH" ? "{\"a\":\"가\"}" : "";
        client->SendOperationRequest(client->IdHTTP(), c.request, Ids, body);

        // Stops the test here if nothing arrived, so the last request is not read from an empty
        // record.
        ASSERT_EQ(srv.requests().size(), 1u);
        const RecordedRequest r = srv.lastRequest();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.header("Content-Type"), c.contentType);
        EXPECT_EQ(r.hasHeader("If-Match"), c.ifMatch);
        if (c.ifMatch) {
            EXPECT_EQ(r.header("If-Match"), "*");
        }
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.header("Authorization"), c.host == Host::Daum ? "Bearer d-token" : "Bearer g-token");
        EXPECT_EQ(r.header("GData-Version"), "3.0");
        EXPECT_EQ(r.header("Accept"), ApiAcceptHeader);
        EXPECT_EQ(r.header("User-Agent"), ApiUserAgent);
        for (Host h : {Host::Contacts, Host::Api, Host::Daum})
            if (h != c.host) {
                EXPECT_TRUE(server(h).requests().empty());
            }

        EXPECT_EQ(client->ResponseFileName(), c.file);
        if (*c.file) {
            EXPECT_EQ(readAll(client->DataFile(c.file)), reply + std::to_string(c.op)) << "kept whole, byte for byte";
        } else {
            EXPECT_EQ(filesIn(client->DataFolder()), before) << "a delete saves no file";
        }
        // The reply stays available in memory even for a delete, which writes no file.
        EXPECT_EQ(client->ResponseStream(), reply + std::to_string(c.op));
        EXPECT_TRUE(client->RequestSucceeded());
    }

    std::set<std::pair<int, std::size_t>> table;
    for (const TApiOpInfo &info : ApiOpTable())
        for (std::size_t i = 0; i < info.Requests.size(); ++i) table.insert({info.Code, i});
    EXPECT_EQ(walked, table) << "every request of every operation is walked";
}

// Checks each operation's token kind and the window and message of its completion. PostCompletion
// is called twice, with 7 as an ordinary step and 8 as the last batch. Only operations 2 and 3
// tell these apart: operation 2 gives WM_GROUP_BATCH_NEXT with 7, then WM_GROUPS_SYNCED with 8.
TEST_F(NavigateTest, TableCodesTokensAndCompletionMessages)
{
    struct Case {
        std::uint8_t op;
        TApiToken token;
        const char *window; // "" = posts nothing
        unsigned msg;
        unsigned lastBatchMsg;
    };
    const Case cases[] = {
        {1, TApiToken::Google, "address", WM_CONTACTS_READ, WM_CONTACTS_READ},
        {2, TApiToken::Google, "address", WM_GROUP_BATCH_NEXT, WM_GROUPS_SYNCED},
        {3, TApiToken::Google, "address", WM_CONTACT_BATCH_NEXT, WM_CONTACTS_SYNCED},
        {4, TApiToken::Google, "plan", 5200, 5200},
        {5, TApiToken::Google, "plan", 5201, 5201},
        {6, TApiToken::Google, "plan", 5232, 5232},
        {7, TApiToken::Google, "plan", 5216, 5216},
        {8, TApiToken::Google, "plan", 5217, 5217},
        {9, TApiToken::Google, "plan", 5248, 5248},
        {10, TApiToken::Google, "plan", 5249, 5249},
        {11, TApiToken::Google, "plan", 5250, 5250},
        {12, TApiToken::Google, "plan", 5264, 5264},
        {13, TApiToken::Google, "plan", 5265, 5265},
        {14, TApiToken::Google, "plan", 5251, 5251},
        {15, TApiToken::Google, "plan", 5252, 5252},
        {16, TApiToken::Google, "plan", 5253, 5253},
        {17, TApiToken::Google, "plan", 5266, 5266},
        {18, TApiToken::Google, "plan", 5267, 5267},
        {19, TApiToken::Google, "", 0, 0},
        {20, TApiToken::Google, "", 0, 0},
        {21, TApiToken::Daum, "main", 5280, 5280},
        {22, TApiToken::Daum, "main", 5296, 5296},
        {23, TApiToken::Daum, "main", 5297, 5297},
        {24, TApiToken::Daum, "main", 5298, 5298},
        {25, TApiToken::Daum, "main", 5299, 5299},
        {26, TApiToken::Daum, "main", 5300, 5300},
    };
    // Equal sizes, together with the code check in each pass, mean that an operation added to the
    // table needs a row here.
    ASSERT_EQ(ApiOpTable().size(), std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.op));
        EXPECT_EQ(ApiOpInfo(c.op).Code, c.op);
        EXPECT_EQ(TokenOfOp(c.op), c.token);
        client->ApiOp = c.op;
        received.clear();
        const bool posted = client->PostCompletion(7);
        const bool postedLast = client->PostCompletion(8, true);
        fakes::runPending();
        if (!*c.window) {
            EXPECT_FALSE(posted || postedLast);
            EXPECT_TRUE(received.empty());
        } else {
            EXPECT_TRUE(posted && postedLast);
            EXPECT_EQ(received, (std::vector<Received>{{c.window, c.msg, 7}, {c.window, c.lastBatchMsg, 8}}));
        }
    }
    // 0 and 27 lie just outside the codes 1 to 26. The token lookup answers None for them, while
    // the table lookup throws for 27.
    EXPECT_EQ(TokenOfOp(0), TApiToken::None);
    EXPECT_EQ(TokenOfOp(27), TApiToken::None);
    EXPECT_THROW(ApiOpInfo(27), std::out_of_range);
}

// PostCompletion finds its target by class and caption and returns false when none fits. One
// window here is destroyed at the end of its block, and the fixture's plan window is still alive
// but renamed, so neither may receive anything.
TEST_F(NavigateTest, CompletionMessageOfAClosedWindowIsLost)
{
    client->ApiOp = opReadCalendarList;
    {
        messages::MessageWindow gone("TFrmGooglePlan", "다른 제목", [](unsigned, messages::WParam, messages::LParam) {
            return messages::LResult(0);
        });
    }
    plan.setCaption("닫힌 창");
    EXPECT_FALSE(client->PostCompletion());
    fakes::runPending();
    EXPECT_TRUE(received.empty());
}

// A reply such as 201, 204 or 302 does not raise an error, yet it is no success either. Callers
// therefore have to ask RequestSucceeded before posting completion, as the fixture's common frame
// does.
TEST_F(NavigateTest, SuccessIsStatus200Only)
{
    struct Case {
        int status;
        const char *body;
        bool success;
    };
    const Case cases[] = {
        {200, "{}", true},
        {200, "", true},
        {201, "HTTP/1.1 200 OK", false}, // "200" in the text does not count
        {204, "", false},
        {302, "moved: 200", false},
        {299, "", false},
    };
    client->ApiOp = opReadCalendarList;
    state.Google.AccessToken = "g";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        googleApi.reply("GET", "/calendar/v3/users/me/calendarList", {c.status, c.body});
        client->SendOperationRequest(client->IdHTTP(), 0);
        EXPECT_EQ(client->ResponseStatus(), c.status);
        EXPECT_EQ(client->RequestSucceeded(), c.success);
        // rfind with start position 0 can match only at the beginning, so this is a "starts with"
        // test on the status line.
        EXPECT_EQ(client->ResponseText().rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << client->ResponseText();
    }
}

// Query values use form encoding, where a blank becomes "+" and a real "+" becomes "%2B"; path
// parts in the wire table write a blank as "%20". Reading the parameters back shows that nothing
// is lost.
TEST_F(NavigateTest, QueryValuesAreEncodedAndAGetWithoutThemEndsInAQuestionMark)
{
    client->ApiOp = opReadCalendarItems;
    googleApi.reply("GET", "/p", {200, "{}"});
    // An items operation takes its reply's file name from ItemsRequest, and ResponseFileName
    // throws when that is null, so it is set even though this test checks only the target.
    TItemsRequest items{0, nullptr};
    client->ItemsRequest = &items;
    client->SendRequest(client->IdHTTP(), HttpMethod::Get, "", {{"q", "a b&c=d"}, {"timeMin", "2026-03-02T10:00:00+09:00"}},
                        googleApi.baseUrl() + "/p");
    RecordedRequest r = googleApi.lastRequest();
    EXPECT_EQ(r.target, "/p?q=a+b%26c%3Dd&timeMin=2026-03-02T10%3A00%3A00%2B09%3A00");
    EXPECT_EQ(r.param("q"), "a b&c=d");
    EXPECT_EQ(r.param("timeMin"), "2026-03-02T10:00:00+09:00");

    client->SendRequest(client->IdHTTP(), HttpMethod::Get, "", {}, googleApi.baseUrl() + "/p");
    EXPECT_EQ(googleApi.lastRequest().target, "/p?");
}

TEST_F(NavigateTest, ErrorReplyRaisesTheStatusTextSavesNothingAndPostsNothing)
{
    // Obtained at 9:30 for one hour, the token runs until 10:30. The clock stands at 10:00, so the
    // operation goes straight to its request.
    haveGoogleTokens(at(9, 30, 0));
    registerFrame(opReadCalendarList);
    googleApi.reply("GET", "/calendar/v3/users/me/calendarList", {404, "Not Found: calendarList"});
    // An earlier reply is put in place to show that a failed request leaves the old file as it
    // was.
    client->WriteDataFile("calendar.txt", "earlier reply");
    try {
        client->RunOperation(opReadCalendarList);
        FAIL() << "no error";
    } catch (const TApiError &e) {
        EXPECT_STREQ(e.what(), "서버 요청 실패: 404 - Not Found: calendarList");
        EXPECT_EQ(e.Status(), 404);
        EXPECT_EQ(e.Body(), "Not Found: calendarList");
        EXPECT_TRUE(e.IsStatusError());
    }
    fakes::runPending();
    EXPECT_TRUE(received.empty());
    // The error leaves the operation from inside the send, before the frame's PostCompletion and
    // CloseWindow, so no message is posted and the window is not hidden.
    EXPECT_EQ(hidden, 0) << "the operation stops where it was";
    EXPECT_EQ(client->ApiOp, opReadCalendarList);
    EXPECT_FALSE(client->RequestSucceeded());
    EXPECT_EQ(readAll(client->DataFile("calendar.txt")), "earlier reply");
}

// With no reply at all there is no status to report, so both SendRequest and PostForm raise the
// general text, and IsStatusError tells this case from a 404.
TEST_F(NavigateTest, NoAnswerRaisesTheUnknownErrorText)
{
    client->ApiOp = opReadAlimis;
    std::string deadUrl;
    {
        // The server lives only in this block. Its address is kept while it runs and used after it
        // is gone, so that nothing answers there.
        FakeHttpServer gone;
        deadUrl = gone.baseUrl();
    }
    try {
        client->SendRequest(client->IdHTTP(), HttpMethod::Get, "", {}, deadUrl + "/cafe/v1/alimis.json");
        FAIL() << "no error";
    } catch (const TApiError &e) {
        EXPECT_STREQ(e.what(), "알 수 없는 오류가 발생하였습니다.");
        EXPECT_FALSE(e.IsStatusError());
    }
    try {
        client->PostForm(client->IdHTTP(), deadUrl + "/oauth2/token", {{"a", "b"}});
        FAIL() << "no error";
    } catch (const TApiError &e) {
        EXPECT_STREQ(e.what(), TApiError::UnknownText);
    }
}

TEST_F(NavigateTest, AServerThatNeverAnswersFailsWithinTheInstalledTimeout)
{
    state.Data.Install.ConnectTimeoutMs = 300;
    state.Data.Install.TotalTimeoutMs = 300;
    // The client is built anew so that it takes up the 300 ms limits; the one from SetUp was made
    // with 5000.
    makeClient();
    daum.hold("GET", "/cafe/v1/alimis.json");
    client->ApiOp = opReadAlimis;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client->SendOperationRequest(client->IdHTTP(), 0), TApiError);
    const auto took = std::chrono::steady_clock::now() - start;
    // The bound is ten times the timeout, which leaves room for a slow machine but stays below the
    // fixture's usual 5 seconds.
    EXPECT_LT(took, std::chrono::seconds(3));
    daum.release();
}

// The phase matters for operation 1 alone: operation 3 in phase 1 still gives "batch.txt".
// Operation 6 ignores the phase and puts its index in the name, so index 12 gives "detail12.txt".
TEST_F(NavigateTest, ContactsPhaseChoosesTheContactsFileAndItemsRequestsTheirIndex)
{
    struct Case {
        std::uint8_t op;
        std::uint8_t phase;
        int index;
        const char *file;
    };
    const Case cases[] = {
        {1, 0, 0, "groupfeed.txt"},  {1, 1, 0, "contactfeed.txt"}, {3, 1, 0, "batch.txt"}, {6, 0, 0, "detail0.txt"},
        {6, 1, 12, "detail12.txt"}, {19, 1, 0, "mail.txt"}, {9, 1, 0, "action.txt"}, {11, 0, 0, ""},
        {25, 1, 0, "daum.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.op));
        TItemsRequest items{c.index, nullptr};
        client->ItemsRequest = &items;
        client->ApiOp = c.op;
        client->ContactsPhase = c.phase;
        EXPECT_EQ(client->ResponseFileName(), c.file);
    }
    // The last pass's local request object is already gone, so the pointer is cleared first. An
    // items operation without a request can't name its file and throws.
    client->ItemsRequest = nullptr;
    client->ApiOp = opReadCalendarItems;
    EXPECT_THROW(client->ResponseFileName(), std::logic_error);
}

TEST_F(NavigateTest, DataFolderIsPrivateAndGoesWithTheClient)
{
    const std::string folder = client->DataFolder();
    EXPECT_EQ(folder, home_.path().toStdString() + "/google/");
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: 0700 lets only the owner in,
    // and 0600 below lets only the owner read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    client->WriteDataFile("delevents.txt", "a|b\r\n");
    client->WriteDataFile("../escape.txt", "x"); // a name is one file name, never a path
    ASSERT_EQ(stat(client->DataFile("delevents.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The data folder is "google" inside the home folder, so this is where "../escape.txt" would
    // land if it were taken as a path.
    EXPECT_FALSE(QFileInfo::exists(home_.path() + "/escape.txt"));
    EXPECT_EQ(client->ReadDataFile("delevents.txt"), "a|b\r\n");
    EXPECT_THROW(client->ReadDataFile("group.dat"), std::runtime_error);

    client.reset();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder)));
    EXPECT_TRUE(QFileInfo::exists(home_.path())) << "only the data folder goes";
}

TEST_F(NavigateTest, ALinkedDataFolderIsNeitherUsedNorEmptiedThroughTheLink)
{
    // The first client's folder holds the name "google", so that client has to go before the link
    // can take its place.
    client.reset();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), home_.path() + "/google"));
    QFile keep(elsewhere.path() + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("mine");
    keep.close();

    makeClient();
    client.reset();
    // Both making a client over the link and destroying it could empty the folder, so the file is
    // checked after both.
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + "/keep.txt"));
}

// With no code and no tokens, the first run shows the sign-in window and returns without sending,
// but ApiOp keeps the waiting operation. Exchanging the code then runs it again with the new
// token, which is why it counts two runs but one request.
TEST_F(NavigateTest, SignInNeededShowsTheWindowAndTheNextRequestDropsTheTopmostState)
{
    registerFrame(opReadTaskLists);
    googleApi.reply("GET", "/tasks/v1/users/@me/lists", {200, R"({"items":[]})"});
    client->RunOperation(opReadTaskLists);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(client->TopmostShown, 1);
    EXPECT_EQ(client->ApiOp, opReadTaskLists);
    EXPECT_TRUE(googleApi.requests().empty());
    EXPECT_TRUE(signIn.grants().empty());

    // The approval page brought the code: the exchange runs the waiting operation.
    state.Google.Code = "4/approved";
    // The fake sign-in is given the same code as state holds, so that the exchange succeeds.
    signIn.setCode("4/approved");
    client->ExchangeGoogleCode(client->IdHTTP());
    ASSERT_EQ(googleApi.requests().size(), 1u);
    EXPECT_EQ(googleApi.lastRequest().header("Authorization"), "Bearer " + signIn.lastAccessToken());
    EXPECT_EQ(droppedTopmost, 1);
    EXPECT_EQ(client->TopmostShown, 0);
    // One hide and not two: the first run returned before it reached CloseWindow.
    EXPECT_EQ(hidden, 1);
    fakes::runPending();
    EXPECT_EQ(received, (std::vector<Received>{{"plan", WM_TASKLISTS_READ, 0}}));
    EXPECT_EQ(runs[opReadTaskLists], 2);
}
