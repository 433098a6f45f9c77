/*
 * Describes each web-service operation as a table row and supplies the pieces for turning a row
 * into a request: ApiOpInfo finds the row, TApiHosts::Base gives the host's address, ExpandPath
 * fills the path, ParamsToList encodes the parameters and ApiAuthHeaders chooses the token. No
 * request is sent here; TApiError carries a failure, either as status and body or as a detail
 * text. The numeric order of the operation codes holds this together, since both the row lookup
 * and the token choice depend on it.
 */
#include "online/apiops.h"

#include "core/data.h"
#include "core/messageids.h"

namespace {

using M = HttpMethod;
using H = TApiHost;
using C = TCompletion;

// The same limit under two spellings: the calendar and task lists are asked with maxResults, the
// contacts feeds with max-results.
const TParamList AllResults = {{"maxResults", "999999"}};
const TParamList AllContacts = {{"max-results", "999999"}};

// Row order matters: ApiOpInfo looks a row up by position, so the operation with code n has to be
// the nth row, and a new one must go where its code puts it. An inner list with several requests
// can mean successive steps, as in InsertCalendar (post, get, patch), or alternatives by kind of
// item, as in DeleteEvents (event or task).
std::vector<TApiOpInfo> buildTable()
{
    // Names in braces are placeholders that ExpandPath needs a value for. Rows with C::None carry
    // no message and no window class. A second message code other than 0 is found just in the two
    // batch uploads, which have one message for the next batch and one for the end.
    return {
        {opReadGoogleContacts, "ReadGoogleContacts", TApiToken::Google, "", false,
         {{M::Get, H::GoogleContacts, "/m8/feeds/groups/{account}/full", AllContacts, "groups feed (ContactsPhase 0)"},
          {M::Get, H::GoogleContacts, "/m8/feeds/contacts/{account}/full", AllContacts,
           "contacts feed (ContactsPhase 1)"}},
         "groupfeed.txt", "contactfeed.txt", C::OnSuccess, WM_CONTACTS_READ, 0, AddressBookClass, AddressBookCaption},
        {opUploadGroupBatch, "UploadGroupBatch", TApiToken::Google, AtomContentType, true,
         {{M::Post, H::GoogleContacts, "/m8/feeds/groups/{account}/full/batch", {}, "body \"group.dat\""},
          {M::Get, H::GoogleContacts, "/m8/feeds/groups/{account}/full", AllContacts,
           "groups feed read again after the last batch"}},
         "batch.txt", "", C::Always, WM_GROUP_BATCH_NEXT, WM_GROUPS_SYNCED, AddressBookClass,
         AddressBookCaption},
        {opUploadContactBatch, "UploadContactBatch", TApiToken::Google, AtomContentType, true,
         {{M::Post, H::GoogleContacts, "/m8/feeds/contacts/{account}/full/batch", {}, "body \"contacts.dat\""}},
         "batch.txt", "", C::Always, WM_CONTACT_BATCH_NEXT, WM_CONTACTS_SYNCED, AddressBookClass,
         AddressBookCaption},
        {opReadCalendarList, "ReadCalendarList", TApiToken::Google, "", false,
         {{M::Get, H::GoogleApi, "/calendar/v3/users/me/calendarList", AllResults, ""}}, "calendar.txt", "",
         C::OnSuccess, WM_CALENDARS_READ, 0, GooglePlanClass, GooglePlanCaption},
        {opReadTaskLists, "ReadTaskLists", TApiToken::Google, "", false,
         {{M::Get, H::GoogleApi, "/tasks/v1/users/@me/lists", AllResults, ""}}, "tasklist.txt", "", C::OnSuccess,
         WM_TASKLISTS_READ, 0, GooglePlanClass, GooglePlanCaption},
        {opReadCalendarItems, "ReadCalendarItems", TApiToken::Google, "", false,
         {{M::Get, H::GoogleApi, "/calendar/v3/calendars/{calendar}/events", AllResults, "a calendar"},
          {M::Get, H::GoogleApi, "/tasks/v1/lists/{list}/tasks", AllResults, "a task list"}},
         "detail%d.txt", "", C::OnSuccess, WM_ITEMS_READ, 0, GooglePlanClass, GooglePlanCaption},
        {opReadCalendarColors, "ReadCalendarColors", TApiToken::Google, "", false,
         {{M::Get, H::GoogleApi, "/calendar/v3/colors", {{"fields", "calendar"}}, ""}}, "clr_calendar.txt", "",
         C::OnSuccess, WM_CALENDAR_COLORS_READ, 0, GooglePlanClass, GooglePlanCaption},
        {opReadEventColors, "ReadEventColors", TApiToken::Google, "", false,
         {{M::Get, H::GoogleApi, "/calendar/v3/colors", {{"fields", "event"}}, ""}}, "clr_event.txt", "",
         C::OnSuccess, WM_EVENT_COLORS_READ, 0, GooglePlanClass, GooglePlanCaption},
        {opInsertCalendar, "InsertCalendar", TApiToken::Google, JsonContentType, false,
         {{M::Post, H::GoogleApi, "/calendar/v3/calendars", {}, "body \"action.txt\""},
          {M::Get, H::GoogleApi, "/calendar/v3/users/me/calendarList/{calendar}", {}, "the new calendar's id"},
          {M::Patch, H::GoogleApi, "/calendar/v3/users/me/calendarList/{calendar}", {}, "colour and selection"}},
         "action.txt", "", C::OnSuccess, WM_CALENDAR_ADDED, 0, GooglePlanClass, GooglePlanCaption},
        {opUpdateCalendar, "UpdateCalendar", TApiToken::Google, JsonContentType, false,
         {{M::Patch, H::GoogleApi, "/calendar/v3/calendars/{calendar}", {}, "the calendar's members of \"action.txt\""},
          {M::Patch, H::GoogleApi, "/calendar/v3/users/me/calendarList/{calendar}", {}, "the entry's members"}},
         "action.txt", "", C::OnSuccess, WM_CALENDAR_CHANGED, 0, GooglePlanClass, GooglePlanCaption},
        {opDeleteItems, "DeleteItems", TApiToken::Google, "", false,
         {{M::Delete, H::GoogleApi, "/calendar/v3/calendars/{calendar}/events/{event}", {}, "each id of a calendar"},
          {M::Delete, H::GoogleApi, "/tasks/v1/lists/{list}/tasks/{task}", {}, "each id of a task list"},
          {M::Delete, H::GoogleApi, "/calendar/v3/calendars/{calendar}", {}, "the calendar, when asked"},
          {M::Delete, H::GoogleApi, "/tasks/v1/users/@me/lists/{list}", {}, "the task list, when asked"}},
         "", "", C::Always, WM_LIST_DELETED, 0, GooglePlanClass, GooglePlanCaption},
        {opInsertTaskList, "InsertTaskList", TApiToken::Google, JsonContentType, false,
         {{M::Post, H::GoogleApi, "/tasks/v1/users/@me/lists", {}, "body \"action.txt\""}}, "action.txt", "",
         C::OnSuccess, WM_TASKLIST_ADDED, 0, GooglePlanClass, GooglePlanCaption},
        {opUpdateTaskList, "UpdateTaskList", TApiToken::Google, JsonContentType, false,
         {{M::Patch, H::GoogleApi, "/tasks/v1/users/@me/lists/{list}", {}, "body \"action.txt\""}}, "action.txt", "",
         C::OnSuccess, WM_TASKLIST_CHANGED, 0, GooglePlanClass, GooglePlanCaption},
        {opInsertEvent, "InsertEvent", TApiToken::Google, JsonContentType, false,
         {{M::Post, H::GoogleApi, "/calendar/v3/calendars/{calendar}/events", {}, "body \"action.txt\""}},
         "action.txt", "", C::OnSuccess, WM_EVENT_ADDED, 0, GooglePlanClass, GooglePlanCaption},
        {opUpdateEvent, "UpdateEvent", TApiToken::Google, JsonContentType, false,
         {{M::Patch, H::GoogleApi, "/calendar/v3/calendars/{calendar}/events/{event}", {}, "body \"action.txt\""}},
         "action.txt", "", C::OnSuccess, WM_EVENT_CHANGED, 0, GooglePlanClass, GooglePlanCaption},
        {opDeleteEvents, "DeleteEvents", TApiToken::Google, "", false,
         {{M::Delete, H::GoogleApi, "/calendar/v3/calendars/{calendar}/events/{event}", {}, "each event"},
          {M::Delete, H::GoogleApi, "/tasks/v1/lists/{list}/tasks/{task}", {}, "each task"}},
         "", "", C::Always, WM_EVENTS_DELETED, 0, GooglePlanClass, GooglePlanCaption},
        {opInsertTask, "InsertTask", TApiToken::Google, JsonContentType, false,
         {{M::Post, H::GoogleApi, "/tasks/v1/lists/{list}/tasks", {}, "body \"action.txt\""}}, "action.txt", "",
         C::OnSuccess, WM_TASK_ADDED, 0, GooglePlanClass, GooglePlanCaption},
        {opUpdateTask, "UpdateTask", TApiToken::Google, JsonContentType, false,
         {{M::Patch, H::GoogleApi, "/tasks/v1/lists/{list}/tasks/{task}", {}, "body \"action.txt\""}}, "action.txt",
         "", C::OnSuccess, WM_TASK_CHANGED, 0, GooglePlanClass, GooglePlanCaption},
        {opPostAlertEvent, "PostAlertEvent", TApiToken::Google, JsonContentType, false,
         {{M::Post, H::GoogleApi, "/calendar/v3/calendars/{calendar}/events", {}, "body \"mail.txt\""}}, "mail.txt",
         "", C::None, 0, 0, "", ""},
        {opDeleteQueuedEvents, "DeleteQueuedEvents", TApiToken::Google, "", false,
         {{M::Delete, H::GoogleApi, "/calendar/v3/calendars/{calendar}/events/{event}", {},
           "each line of \"delevents.txt\", through IdSMS"}},
         "", "", C::None, 0, 0, "", ""},
        {opReadFavoriteCafes, "ReadFavoriteCafes", TApiToken::Daum, "", false,
         {{M::Get, H::DaumApi, "/cafe/v1/favorite_cafes.json", {}, ""}}, "daum.txt", "", C::OnSuccess,
         WM_NEXT_STAGE, 0, MainWindowClass, ""},
        {opReadBoards, "ReadBoards", TApiToken::Daum, "", false,
         {{M::Get, H::DaumApi, "/cafe/v1/boards/{cafeCode}.json", {}, ""}}, "daum.txt", "", C::OnSuccess,
         WM_BOARDS_READ, 0, MainWindowClass, ""},
        {opReadAlimis, "ReadAlimis", TApiToken::Daum, "", false,
         {{M::Get, H::DaumApi, "/cafe/v1/alimis.json", {}, ""}}, "daum.txt", "", C::OnSuccess, WM_ALIMIS_READ, 0,
         MainWindowClass, ""},
        {opReadRecentArticles, "ReadRecentArticles", TApiToken::Daum, "", false,
         {{M::Get, H::DaumApi, "/cafe/v1/recent_articles/{cafeCode}.json", {}, ""}}, "daum.txt", "", C::OnSuccess,
         WM_RECENT_ARTICLES_READ, 0, MainWindowClass, ""},
        {opReadBoardArticles, "ReadBoardArticles", TApiToken::Daum, "", false,
         {{M::Get, H::DaumApi, "/cafe/v1/articles/{cafeCode}/{boardId}.json", {}, ""}}, "daum.txt", "",
         C::OnSuccess, WM_ARTICLES_READ, 0, MainWindowClass, ""},
        {opWriteMemo, "WriteMemo", TApiToken::Daum, MemoContentType, false,
         {{M::Post, H::DaumApi, "/cafe/v1/write_article/{cafeCode}/_memo.json", {}, "form field \"content\""}},
         "daum.txt", "", C::Always, WM_MEMO_WRITTEN, 0, MainWindowClass, ""},
    };
}

// The characters that URLs allow unescaped. Plain range comparisons keep the answer independent of
// the locale, and bytes from 0x80 up, such as those of Korean text in UTF-8, come out false and
// get escaped.
bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The high four bits give the first digit and the low four the second: "/" is 0x2F and becomes
// "%2F". The parameter has to be unsigned, as a negative char would index outside the digits.
void appendEscaped(std::string &out, unsigned char c)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

} // namespace

// Decides by code range, so a code added inside a range takes on that range's token. The table's
// token column states the same per row and has to agree. Unlike ApiOpInfo, an unknown code does
// not throw here but gives None.
TApiToken TokenOfOp(std::uint8_t op)
{
    if (op >= opReadGoogleContacts && op <= opDeleteQueuedEvents) return TApiToken::Google;
    if (op >= opReadFavoriteCafes && op <= opWriteMemo) return TApiToken::Daum;
    return TApiToken::None;
}

TApiHosts TApiHosts::FromSettings(const TInstallSettings &install)
{
    // The four addresses are passed by position, so their order has to match what TApiHosts
    // expects. Base has no case for the sign-in address.
    return {install.HostUrl("GoogleSignIn"), install.HostUrl("GoogleApi"), install.HostUrl("GoogleContacts"),
            install.HostUrl("DaumApi")};
}

// Returns a reference into this object, so it must not be used after the TApiHosts is gone.
const std::string &TApiHosts::Base(TApiHost host) const
{
    switch (host) {
    case TApiHost::GoogleContacts:
        return GoogleContacts;
    case TApiHost::GoogleApi:
        return GoogleApi;
    case TApiHost::DaumApi:
        return DaumApi;
    }
    // Reached only with a value outside the three cases above; the function still has to return
    // something.
    return GoogleApi;
}

const std::vector<TApiOpInfo> &ApiOpTable()
{
    // Built on the first call, once even with several threads, and kept to the end of the program,
    // so references to rows stay valid. The build copies AllResults and AllContacts, so the first
    // call must not come from another file's static initialiser, which could run before those two
    // are set.
    static const std::vector<TApiOpInfo> table = buildTable();
    return table;
}

const TApiOpInfo &ApiOpInfo(std::uint8_t op)
{
    const auto &table = ApiOpTable();
    // Codes start at 1, so code 1 is row 0. Code 0 has to be caught here, because op - 1 would
    // turn into a huge index.
    if (op < 1 || op > table.size()) throw std::out_of_range("no operation with code " + std::to_string(op));
    return table[op - 1];
}

// The caller passes both tokens and the operation decides which one is sent, so a Google token
// does not reach a Daum request or the reverse. An unknown code gets no Authorization header. An
// empty token is not checked for: the header is then "Bearer " with nothing after it.
HttpHeaders ApiAuthHeaders(std::uint8_t op, const std::string &googleToken, const std::string &daumToken)
{
    HttpHeaders headers;
    switch (TokenOfOp(op)) {
    case TApiToken::Google:
        headers.emplace_back("Authorization", "Bearer " + googleToken);
        break;
    case TApiToken::Daum:
        headers.emplace_back("Authorization", "Bearer " + daumToken);
        break;
    case TApiToken::None:
        break;
    }
    // Added for whatever operation was given, the Daum ones included.
    headers.emplace_back("GData-Version", GDataVersion);
    return headers;
}

// Makes a value fit into one path segment: "a/b@c" becomes "a%2Fb%40c", so its slash does not
// start a new segment. A blank becomes "%20", not "+" as in EncodeFormValue.
std::string EncodePathSegment(std::string_view value)
{
    std::string out;
    // Dots are unreserved, so the loop below would let these two through unchanged, and as whole
    // segments they mean "here" and "one level up" in a URL. They become "%2E" and "%2E%2E"; dots
    // inside longer values stay.
    if (value == "." || value == "..") {
        for (const char c : value) appendEscaped(out, static_cast<unsigned char>(c));
        return out;
    }
    for (const char ch : value) {
        // char may be signed; the cast keeps a byte such as 0xEA at 234 for the comparisons and
        // the digit lookup. Text is escaped byte by byte, so "가" in UTF-8 gives "%EA%B0%80".
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) out += ch;
        else appendEscaped(out, c);
    }
    return out;
}

// Form encoding, where "+" stands for a blank. A real plus sign is therefore escaped: "a b+c"
// becomes "a+b%2Bc".
std::string EncodeFormValue(std::string_view value)
{
    std::string out;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) out += ch;
        else if (c == ' ') out += '+';
        else appendEscaped(out, c);
    }
    return out;
}

// Copies literal text and encoded values in turn. "/tasks/v1/lists/{list}/tasks" with "a/b" for
// list gives "/tasks/v1/lists/a%2Fb/tasks": the pattern's own slashes stay, those of the value are
// escaped.
std::string ExpandPath(std::string_view pattern, const TPathValues &values)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const std::size_t open = pattern.find('{', pos);
        if (open == std::string_view::npos) {
            out += pattern.substr(pos);
            break;
        }
        const std::size_t close = pattern.find('}', open);
        if (close == std::string_view::npos)
            throw std::logic_error("unclosed \"{\" in the path " + std::string(pattern));
        out += pattern.substr(pos, open - pos);
        const std::string_view name = pattern.substr(open + 1, close - open - 1);
        const auto it = values.find(name);
        // A missing value throws instead of leaving a gap, since a path with an empty segment
        // could address something else. logic_error fits because the caller's values do not match
        // the table's pattern.
        if (it == values.end())
            throw std::logic_error("no value for {" + std::string(name) + "} in " + std::string(pattern));
        out += EncodePathSegment(it->second);
        // Goes on behind the brace in the pattern, so an inserted value is not searched for
        // placeholders.
        pos = close + 1;
    }
    return out;
}

std::vector<std::string> ParamsToList(const TParamList &params)
{
    std::vector<std::string> lines;
    lines.reserve(params.size());
    // Name and value are encoded before they are joined, so "=" or "&" inside a value cannot be
    // read as a separator. AllResults gives the single line "maxResults=999999".
    for (const auto &[name, value] : params) lines.push_back(EncodeFormValue(name) + "=" + EncodeFormValue(value));
    return lines;
}

// The body is appended whole, so the message is as long as the server's answer.
std::string StatusErrorText(int status, std::string_view body)
{
    return "서버 요청 실패: " + std::to_string(status) + " - " + std::string(body);
}

// The base class is initialised before the members, so the message is built from body while it
// still has its text; only then is it moved into body_.
TApiError::TApiError(int status, std::string body)
    : std::runtime_error(StatusErrorText(status, body)), status_(status), body_(std::move(body))
{
}

// For failures described by a text instead of a status: what() returns the fixed UnknownText, and
// the particulars go to detail_, so code that shows only what() does not reveal them.
TApiError::TApiError(std::string detail) : std::runtime_error(UnknownText), detail_(std::move(detail)) {}
