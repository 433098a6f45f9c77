#pragma once
// The operations of the web-services client: their codes and, as data, what each one sends,
// which token it carries, where its reply is saved and which window it tells when done.
//
// Codes 1 to 20 are Google operations and carry the Google token; 21 to 26 are Daum operations
// and carry the Daum token. A path is a pattern whose "{name}" parts are filled with values the
// operation gives (ids, codes, the account); every value is percent-encoded as one path segment.

#include "platform/http.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Operation codes (`ApiOp`).
enum TApiOp : std::uint8_t {
    opNone = 0,
    opReadGoogleContacts = 1,
    opUploadGroupBatch = 2,
    opUploadContactBatch = 3,
    opReadCalendarList = 4,
    opReadTaskLists = 5,
    opReadCalendarItems = 6,
    opReadCalendarColors = 7,
    opReadEventColors = 8,
    opInsertCalendar = 9,
    opUpdateCalendar = 10,
    opDeleteItems = 11,
    opInsertTaskList = 12,
    opUpdateTaskList = 13,
    opInsertEvent = 14,
    opUpdateEvent = 15,
    opDeleteEvents = 16,
    opInsertTask = 17,
    opUpdateTask = 18,
    opPostAlertEvent = 19,
    opDeleteQueuedEvents = 20,
    opReadFavoriteCafes = 21,
    opReadBoards = 22,
    opReadAlimis = 23,
    opReadRecentArticles = 24,
    opReadBoardArticles = 25,
    opWriteMemo = 26,
};
inline constexpr std::uint8_t LastApiOp = opWriteMemo;

struct TInstallSettings;

// Whose token an operation carries.
enum class TApiToken { None, Google, Daum };
// Google for 1..20, Daum for 21..26, None otherwise.
TApiToken TokenOfOp(std::uint8_t op);

// The services the requests go to; each is a base URL setting.
enum class TApiHost { GoogleContacts, GoogleApi, DaumApi };

// Base URLs of the services, without a trailing "/".
struct TApiHosts {
    std::string GoogleSignIn;   // token endpoint of Google
    std::string GoogleApi;      // Calendar and Tasks
    std::string GoogleContacts; // Contacts feeds
    std::string DaumApi;        // Cafe API and the Daum token endpoint

    // The hosts from the settings ("GoogleSignIn", "GoogleApi", "GoogleContacts", "DaumApi").
    static TApiHosts FromSettings(const TInstallSettings &install);
    const std::string &Base(TApiHost host) const;
};

// Content types of request bodies.
inline constexpr const char *AtomContentType = "application/atom+xml; charset=utf-8";
inline constexpr const char *JsonContentType = "application/json; charset=utf-8";
inline constexpr const char *MemoContentType = "application/x-www-form-urlencoded; charset=utf-8";
inline constexpr const char *FormContentType = "application/x-www-form-urlencoded";

// Header lines every request of the client carries.
inline constexpr const char *ApiAcceptHeader = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
inline constexpr const char *ApiUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr const char *GDataVersion = "3.0";

// Windows told of a finished operation, found by class name and caption when the message is
// posted. An empty caption matches any (the main window is found by its class alone).
inline constexpr const char *GooglePlanClass = "TFrmGooglePlan";
inline constexpr const char *GooglePlanCaption = "구글캘린더";
inline constexpr const char *AddressBookClass = "TFrmAddress";
inline constexpr const char *AddressBookCaption = "주소록";

using TParamList = std::vector<std::pair<std::string, std::string>>;

// One request an operation sends.
struct TApiRequestSpec {
    HttpMethod Method;
    TApiHost Host;
    const char *Path;  // pattern, e.g. "/calendar/v3/calendars/{calendar}/events"
    TParamList Query;  // parameters of a GET, in order
    const char *When;  // when it is sent, for readers of the table ("" = every time)
};

// When the completion message is posted.
enum class TCompletion {
    None,       // never
    OnSuccess,  // only when the (last) request answered 200
    Always,     // when the requests went through, whatever the status
};

struct TApiOpInfo {
    std::uint8_t Code;
    const char *Name; // the operation method of the connection window
    TApiToken Token;
    // Content type of POST and PUT bodies; empty for operations that send none.
    const char *ContentType;
    // POST and PUT carry "If-Match: *" (the Contacts batches). DELETE always carries it.
    bool IfMatchOnBody;
    std::vector<TApiRequestSpec> Requests;
    // Where the reply is saved in the data folder; empty = not saved. "detail%d.txt" takes the
    // request index of the items request.
    const char *ResponseFile;
    // For the Contacts codes: the file used instead while the contacts feed is read
    // (`ContactsPhase` 1); empty for all others.
    const char *ContactsPhaseFile;
    TCompletion Completion;
    unsigned Message;      // 0 = none
    unsigned FinalMessage; // after the last batch of an upload; 0 = the same as Message
    const char *WindowClass;
    const char *WindowCaption;
};

// Every operation, in code order (codes 1 to 26).
const std::vector<TApiOpInfo> &ApiOpTable();
// The entry of a code; throws std::out_of_range for a code outside 1..26.
const TApiOpInfo &ApiOpInfo(std::uint8_t op);

// The authorization headers of one request for the operation: "Authorization: Bearer <token>"
// with the token of the operation's own provider (never the other's; none for an operation of
// neither), then "GData-Version: 3.0".
HttpHeaders ApiAuthHeaders(std::uint8_t op, const std::string &googleToken, const std::string &daumToken);

// ---- encoding ----

// Percent-encodes text as one URL path segment: ASCII letters, digits and "-._~" stay, every
// other byte becomes "%XX". A segment "." or ".." is encoded whole, so it never walks up the path.
std::string EncodePathSegment(std::string_view value);
// Percent-encodes text as a query or form value: as above, but a blank becomes "+".
std::string EncodeFormValue(std::string_view value);

using TPathValues = std::map<std::string, std::string, std::less<>>;
// Fills the "{name}" parts of a path pattern with the encoded values. Throws std::logic_error for
// a name that has no value or an unclosed "{".
std::string ExpandPath(std::string_view pattern, const TPathValues &values);

// "name=value" lines with both parts encoded as form values (`ParamsToList`).
std::vector<std::string> ParamsToList(const TParamList &params);

// ---- errors ----

// A request of the client that failed. A server that answered with an error status gives
// "서버 요청 실패: <status> - <reply text>"; any other failure (no connection, TLS, time-out, a
// reply that cannot be read) gives "알 수 없는 오류가 발생하였습니다.".
class TApiError : public std::runtime_error {
public:
    static constexpr const char *UnknownText = "알 수 없는 오류가 발생하였습니다.";

    // The server answered with this status and reply text.
    TApiError(int status, std::string body);
    // No usable answer; detail says why (for logs, never shown with the message).
    explicit TApiError(std::string detail);

    int Status() const { return status_; } // 0 when no status came
    const std::string &Body() const { return body_; }
    const std::string &Detail() const { return detail_; }
    bool IsStatusError() const { return status_ != 0; }

private:
    int status_ = 0;
    std::string body_;
    std::string detail_;
};

// "서버 요청 실패: %d - %s" filled in.
std::string StatusErrorText(int status, std::string_view body);
