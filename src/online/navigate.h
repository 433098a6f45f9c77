#pragma once
// The web-services client of the connection window: every Google and Daum operation runs
// through it.
//
// An operation records its code in ApiOp, makes sure a valid token exists (signing in or
// refreshing first, and then running again from the start), sends its requests through
// SendRequest, finds the reply saved in a file of the data folder, and tells the waiting window
// with a posted message. The program block creates one client and hands it to the windows; the
// connection window gives it the few window actions it needs as callbacks; nothing here touches a
// widget. The tokens live in the program's state (TAppState::Google and ::Daum).
//
// All of it runs on the GUI thread; a request blocks until its reply or an error.

#include "core/appstate.h"
#include "online/apiops.h"
#include "platform/datetime.h"
#include "platform/http.h"
#include "platform/messages.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TSmsAlarmItem;
struct TPlanNode;

// The registration of the program with one OAuth provider (from the installation's "Clients").
struct TOAuthClient {
    std::string Id;
    std::string Secret;
    std::string RedirectUri;
};

// The items request of the Google calendar view: which request (its index names the reply file
// "detail%d.txt") and for which calendar or task list.
struct TItemsRequest {
    int Index = 0;
    TPlanNode *Node = nullptr; // owned by the view
};

// The HTTP client of the operations, built from the installation's time-outs and CA file.
std::unique_ptr<HttpClient> MakeApiHttpClient(const TInstallSettings &install);

class TNavigateClient {
public:
    // The window actions the client needs; each may be left empty.
    struct WindowHooks {
        // Shows the connection window in front of everything, topmost (the sign-in).
        std::function<void()> ShowForSignIn;
        // Takes the window out of the topmost band without moving, sizing or activating it.
        std::function<void()> DropTopmost;
        // Closes (hides) the connection window at the end of an operation.
        std::function<void()> Hide;
    };

    // The two clients (every operation and token request; the deletion of queued events at
    // exit); null means MakeApiHttpClient(). Sets the client registration values and the hosts
    // from the state's installation settings, and creates the data folder.
    explicit TNavigateClient(TAppState &state, std::unique_ptr<HttpClient> http = nullptr,
                             std::unique_ptr<HttpClient> sms = nullptr);
    // Removes the data folder with everything in it and clears the tokens.
    virtual ~TNavigateClient();

    TAppState &State() const { return state_; }
    TNavigateClient(const TNavigateClient &) = delete;
    TNavigateClient &operator=(const TNavigateClient &) = delete;

    HttpClient &IdHTTP() { return *http_; }
    HttpClient &IdSMS() { return *sms_; }

    // The private working folder ("google" in the home folder, mode 0700), with a trailing "/".
    const std::string &DataFolder() const { return dataFolder_; }
    // DataFolder plus the name made safe as one file name.
    std::string DataFile(const std::string &name) const;
    // The bytes of a file of the data folder; throws std::runtime_error when it cannot be read.
    std::string ReadDataFile(const std::string &name) const;
    // Replaces a file of the data folder atomically (mode 0600); throws std::runtime_error on failure.
    void WriteDataFile(const std::string &name, const std::string &bytes) const;

    // ---- state of the operation in progress, kept so that a replay can repeat the call ----

    std::uint8_t ApiOp = opNone;
    std::string TargetId; // calendar or task-list id; the cafe code of the memo post
    std::string SubId;    // event or task id; the memo text
    std::string RequestBody; // the body of the operation's request (see WriteBodyFile)
    std::string AlertCalendarId;
    std::vector<std::string> IdList; // ids to delete
    int IdsAreTasks = 0;
    std::uint8_t DeleteContainer = 0;
    std::uint8_t AlarmSmsMode = 0;
    TSmsAlarmItem *AlarmItem = nullptr;     // not owned
    TItemsRequest *ItemsRequest = nullptr;  // not owned
    int CafeIndex = 0;                      // into CafeList
    int BoardIndex = 0;                     // into BoardList
    std::uint8_t ContactsPhase = 0;         // 0 groups feed, 1 contacts feed
    std::uint8_t TopmostShown = 0;

    // The client registrations (Install).
    TOAuthClient GoogleClient;
    TOAuthClient DaumClient;

    TApiHosts Hosts;
    WindowHooks Hooks;

    // The clock of the token expiry checks; null = dt::now(). Not owned.
    void SetClock(const dt::Clock *clock) { clock_ = clock; }
    double Now() const;

    // ---- operations ----

    // The body of an operation, run again after the token it waited for has come. The window
    // registers one per code (with the arguments kept above); tests register their own.
    void RegisterOperation(std::uint8_t op, std::function<void()> run);
    // Runs the registered body of the code; throws std::logic_error when none is registered.
    void RunOperation(std::uint8_t op);

    // Records the code. True when Google is signed in (a Google code is held). Otherwise marks the
    // operation to run after the sign-in, sets TopmostShown, shows the connection window and
    // returns false: the operation stops there.
    bool EnsureConnected(std::uint8_t op);

    // The token checks. True: the token of ApiOp's provider may be used. False: it had expired;
    // the grant has run (and with it the operation again, when it succeeded); the caller stops.
    // After the grant of an operation, its repeated run passes its check once without another
    // grant, so an operation never starts a second grant of its own. A grant error propagates.
    bool CheckGoogleToken(HttpClient &client);
    bool CheckDaumToken();

    // The start of an operation: EnsureConnected and the Google token check (on the given client,
    // IdHTTP when null); ApiOp and the Daum token check. False: stop.
    bool BeginGoogleOperation(std::uint8_t op, HttpClient *client = nullptr);
    bool BeginDaumOperation(std::uint8_t op);

    // ---- requests ----

    // Empties the headers, then adds the bearer token of ApiOp's provider (Daum for codes above
    // 20, Google below) and "GData-Version: 3.0".
    void SetAuthHeaders(HttpHeaders &headers) const;

    // Sends one request for ApiOp: the auth headers, the accept header and the user agent; a GET
    // gets "?" and the encoded parameters; POST and PUT send the body with the operation's content
    // type (and "If-Match: *" for the Contacts batches); DELETE sends "If-Match: *" and no body.
    // Unless DELETE, the reply is saved (SaveResponse). Returns the reply text.
    // Throws TApiError (see there); nothing is saved then.
    std::string SendRequest(HttpClient &client, HttpMethod method, std::string body, const TParamList &params,
                            const std::string &url);

    // The URL of request number `request` of ApiOp's table entry, with the values filled in;
    // "{account}" is the Google account unless given.
    std::string OperationUrl(std::size_t request, const TPathValues &values = {}) const;
    // SendRequest of that table request with its method and parameters.
    std::string SendOperationRequest(HttpClient &client, std::size_t request, const TPathValues &values = {},
                                     std::string body = {});

    // Writes the reply text of the last request, whole and byte for byte, into ApiOp's response
    // file (ResponseFileName). Does nothing for an operation without a response file.
    void SaveResponse();
    // The response file of ApiOp now: the table's file; for the Contacts codes the contacts
    // file while ContactsPhase is 1; "detail%d.txt" with the items request's index. Empty: none.
    std::string ResponseFileName() const;

    // Form POST (the token requests): the fields encoded, in their order, as
    // "application/x-www-form-urlencoded". Carries no bearer token. Returns the reply text.
    // Throws TApiError like SendRequest.
    std::string PostForm(HttpClient &client, const std::string &url, const TParamList &params);

    // The last reply of SendRequest.
    const std::string &ResponseStream() const { return response_.body; }
    int ResponseStatus() const { return response_.status; }
    const std::string &ResponseText() const { return response_.statusLine; } // the status line
    // True when the last request was answered with status 200.
    bool RequestSucceeded() const { return response_.status == 200; }

    // Posts ApiOp's completion message (the final one after the last upload batch when asked)
    // with the wParam and lParam 0 to its window, looked up now. False when the operation posts
    // none or the window is not open.
    bool PostCompletion(messages::WParam wParam = 0, bool lastBatch = false) const;
    // Hides the connection window (Hooks.Hide).
    void CloseWindow();

    // ---- tokens (grant requests run on the given client) ----

    // The grants, one routine over the provider (Google on the given client, Daum on IdHTTP).
    // The code grant exchanges the provider's code and replaces its three token values; the
    // refresh grant replaces the access token (and the refresh token when a new one comes); for
    // Google the refresh is a code grant while no token was ever obtained (expiry 0). Then the
    // operation of that provider that was waiting for the grant runs, if any; a Daum sign-in on its
    // own (an account switch) runs nothing. A failed grant changes no token and runs nothing.
    enum class TGrant { Code, Refresh };
    void Grant(TApiToken provider, TGrant grant, HttpClient &client);
    void ExchangeGoogleCode(HttpClient &client) { Grant(TApiToken::Google, TGrant::Code, client); }
    void RefreshGoogleToken(HttpClient &client) { Grant(TApiToken::Google, TGrant::Refresh, client); }
    void ExchangeDaumCode() { Grant(TApiToken::Daum, TGrant::Code, IdHTTP()); }
    void RefreshDaumToken() { Grant(TApiToken::Daum, TGrant::Refresh, IdHTTP()); }

    // The operation waiting for a grant or a sign-in; opNone when none.
    std::uint8_t PendingOperation() const { return pendingOp_; }

private:
    struct TokenReply {
        std::string AccessToken;
        std::string RefreshToken; // empty when the reply has none
        long long ExpiresIn = 0;
    };
    static TokenReply ParseTokenReply(const std::string &reply, bool needRefreshToken);
    double ExpiryFrom(long long expiresIn) const;
    bool Expired(double expiry) const;
    bool ConsumeGrant();
    std::uint8_t TakePending(TApiToken provider);
    void ReplayAfterGrant(std::uint8_t op);
    HttpResponse Perform(HttpClient &client, const HttpRequest &request);

    TAppState &state_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<HttpClient> sms_;
    std::string dataFolder_;
    const dt::Clock *clock_ = nullptr;
    HttpResponse response_;
    std::array<std::function<void()>, LastApiOp + 1> operations_;
    std::uint8_t pendingOp_ = opNone; // the operation a grant or the sign-in will run again
    std::uint8_t grantedOp_ = opNone; // the operation whose grant has just been made
};
