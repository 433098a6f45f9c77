/*
 * Runs the Google and Daum web operations, from the token check to the saved reply and the message
 * posted to the waiting window. An operation first passes BeginGoogleOperation or
 * BeginDaumOperation, which record its code in ApiOp; the URL, headers, body type, reply file and
 * completion message are then looked up from that code, so it must be set before a request is
 * made. When the sign-in or a valid token is missing, the code is parked in pendingOp_ and the
 * caller gets false and must stop. HTTP failures leave here as TApiError, file failures as
 * std::runtime_error. The data folder lives as long as the client.
 */
#include "online/navigate.h"

#include "core/data.h"
#include "platform/paths.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

std::unique_ptr<HttpClient> MakeApiHttpClient(const TInstallSettings &Install)
{
    HttpSettings settings;
    settings.connectTimeoutMs = Install.ConnectTimeoutMs;
    settings.totalTimeoutMs = Install.TotalTimeoutMs;
    settings.caFile = Install.CaFile;
    settings.userAgent = ApiUserAgent;
    return std::make_unique<CurlHttpClient>(settings);
}

namespace {

// Stops at one character, so the root "/" survives; "/a//" becomes "/a" and an empty path stays
// empty.
std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

} // namespace

// The installation settings are read here, so they must be loaded before the client is built. The
// state is held by reference and is used again in the destructor, so it has to outlive the client.
TNavigateClient::TNavigateClient(TAppState &state, std::unique_ptr<HttpClient> http, std::unique_ptr<HttpClient> sms)
    : state_(state), http_(http ? std::move(http) : MakeApiHttpClient(state.Data.Install)),
      sms_(sms ? std::move(sms) : MakeApiHttpClient(state.Data.Install))
{
    const TInstallSettings &Install = state.Data.Install;
    GoogleClient = {Install.GoogleClientId, Install.GoogleClientSecret, Install.GoogleRedirectUri};
    DaumClient = {Install.DaumClientId, Install.DaumClientSecret, Install.DaumRedirectUri};
    Hosts = TApiHosts::FromSettings(Install);

    // DataFile joins folder and name by plain concatenation and relies on this trailing slash.
    dataFolder_ = paths::googleFolder() + "/";
    // A folder that cannot be made shows up as the error of the first file written there.
    (void)paths::ensureGoogleFolder();
}

TNavigateClient::~TNavigateClient()
{
    // Only the folder itself and what lies below it, never through a symbolic link.
    const std::string folder = withoutTrailingSlash(dataFolder_);
    (void)paths::removeTreeWithin(folder, folder);
    state_.Google.Clear();
    state_.Daum.Clear();
}

// Reading and writing both come through here, so a name altered by the sanitizing still leads both
// to the same file.
std::string TNavigateClient::DataFile(const std::string &name) const
{
    return dataFolder_ + paths::sanitizeFileName(name);
}

std::string TNavigateClient::ReadDataFile(const std::string &name) const
{
    const std::string path = DataFile(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open the file " + path);
    std::ostringstream bytes;
    // An empty file sets the fail bit on the output stream only, so it comes back as an empty
    // string and not as an error.
    bytes << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read the file " + path);
    return bytes.str();
}

void TNavigateClient::WriteDataFile(const std::string &name, const std::string &bytes) const
{
    const std::string path = DataFile(name);
    std::string error;
    if (!paths::writeFileAtomic(path, bytes, 0600, &error))
        throw std::runtime_error("cannot write the file " + path + ": " + error);
}

double TNavigateClient::Now() const
{
    return clock_ ? clock_->now() : dt::now();
}

// ---- operations ----

void TNavigateClient::RegisterOperation(std::uint8_t op, std::function<void()> run)
{
    // The code is a byte and can exceed the array, which has LastApiOp + 1 slots; slot 0 is never
    // filled.
    if (op < 1 || op > LastApiOp) throw std::out_of_range("no operation with code " + std::to_string(op));
    operations_[op] = std::move(run);
}

void TNavigateClient::RunOperation(std::uint8_t op)
{
    if (op < 1 || op > LastApiOp || !operations_[op])
        throw std::logic_error("operation " + std::to_string(op) + " has no registered body");
    // A copy: the body may register operations anew while it runs.
    const std::function<void()> run = operations_[op];
    run();
}

// The code is recorded even when the answer is false. What counts as connected is the
// authorization code; the access token and its expiry are checked separately in CheckGoogleToken.
bool TNavigateClient::EnsureConnected(std::uint8_t op)
{
    ApiOp = op;
    if (!state_.Google.Code.empty()) return true;
    pendingOp_ = op; // runs again once the sign-in has brought the code
    // The next SendRequest sees this flag and takes the window out of the topmost band again.
    TopmostShown = 1;
    if (Hooks.ShowForSignIn) Hooks.ShowForSignIn();
    return false;
}

bool TNavigateClient::BeginGoogleOperation(std::uint8_t op, HttpClient *client)
{
    if (!EnsureConnected(op)) return false;
    return CheckGoogleToken(client ? *client : IdHTTP());
}

bool TNavigateClient::BeginDaumOperation(std::uint8_t op)
{
    ApiOp = op;
    return CheckDaumToken();
}

// The grant mark is tested before the expiry, so a repeated run goes on even if its new token
// already counts as expired; otherwise it would refresh again and again. pendingOp_ must be set
// before the refresh, because the grant looks there for the operation to repeat.
bool TNavigateClient::CheckGoogleToken(HttpClient &client)
{
    if (ConsumeGrant()) return true;
    if (!Expired(state_.Google.Expiry)) return true;
    pendingOp_ = ApiOp;
    RefreshGoogleToken(client);
    return false;
}

bool TNavigateClient::CheckDaumToken()
{
    if (ConsumeGrant()) return true;
    if (!Expired(state_.Daum.Expiry)) return true;
    pendingOp_ = ApiOp;
    RefreshDaumToken();
    return false;
}

// Works once per grant and only for the operation it was made for. With grantedOp_ 5 and ApiOp 3
// it returns false and keeps the 5 for its own operation.
bool TNavigateClient::ConsumeGrant()
{
    if (grantedOp_ == opNone || grantedOp_ != ApiOp) return false;
    grantedOp_ = opNone;
    return true;
}

bool TNavigateClient::Expired(double expiry) const
{
    // No safety margin: a token is used up to its expiry moment itself.
    return expiry == 0 || dt::toMilliseconds(Now()) > dt::toMilliseconds(expiry);
}

// ---- requests ----

void TNavigateClient::SetAuthHeaders(HttpHeaders &headers) const
{
    headers = ApiAuthHeaders(ApiOp, state_.Google.AccessToken, state_.Daum.AccessToken);
}

// Turns the client's errors into TApiError, so callers handle one type. An error with a positive
// HTTP status keeps the status and the reply body; others carry only their text.
HttpResponse TNavigateClient::Perform(HttpClient &client, const HttpRequest &request)
{
    try {
        return client.send(request);
    } catch (const HttpError &e) {
        if (e.status() > 0) throw TApiError(e.status(), e.body());
        throw TApiError(std::string(e.what()));
    } catch (const std::invalid_argument &e) {
        // A header value the client refused to send (a token with a line break, say).
        throw TApiError(std::string(e.what()));
    }
}

std::string TNavigateClient::SendRequest(HttpClient &client, HttpMethod method, std::string body,
                                         const TParamList &params, const std::string &url)
{
    const TApiOpInfo &info = ApiOpInfo(ApiOp);
    if (TopmostShown) {
        // Cleared before the hook is called, so one sign-in drops the window once, however many
        // requests follow.
        TopmostShown = 0;
        if (Hooks.DropTopmost) Hooks.DropTopmost();
    }

    HttpRequest request;
    request.method = method;
    SetAuthHeaders(request.headers);
    request.headers.emplace_back("Accept", ApiAcceptHeader);
    request.headers.emplace_back("User-Agent", ApiUserAgent);
    // Emptied before sending, so after a failed request the accessors do not show the reply of an
    // earlier one.
    response_ = {};

    const std::string query = formBody(ParamsToList(params));
    request.url = url;
    // A GET gets its "?" even without parameters. Other methods add a query only when there is
    // one: "/x?a=1" with "b=2" becomes "/x?a=1&b=2".
    if (method == HttpMethod::Get) request.url += "?" + query;
    else if (!query.empty()) request.url += (url.find('?') == std::string::npos ? "?" : "&") + query;

    switch (method) {
    case HttpMethod::Get:
        break;
    case HttpMethod::Post:
    case HttpMethod::Put:
    case HttpMethod::Patch:
        // An empty content type marks an operation without a body; the throw comes before anything
        // is sent.
        if (!*info.ContentType)
            throw std::logic_error(std::string("the operation ") + info.Name + " sends no request body");
        request.contentType = info.ContentType;
        if (info.IfMatchOnBody) request.headers.emplace_back("If-Match", "*");
        request.body = std::move(body);
        break;
    case HttpMethod::Delete:
        // In HTTP, "*" matches whatever version the server holds, so the deletion needs no known
        // ETag.
        request.headers.emplace_back("If-Match", "*");
        break;
    }

    // If Perform throws, the save is skipped and the reply file keeps its former content. A DELETE
    // leaves that file alone too.
    response_ = Perform(client, request);
    if (method != HttpMethod::Delete) SaveResponse();
    return response_.body;
}

// A request index outside the table entry throws std::out_of_range. try_emplace keeps an "account"
// the caller has passed and fills in the signed-in one only when it is absent.
std::string TNavigateClient::OperationUrl(std::size_t request, const TPathValues &values) const
{
    const TApiRequestSpec &spec = ApiOpInfo(ApiOp).Requests.at(request);
    TPathValues all = values;
    all.try_emplace("account", state_.Data.Settings.GoogleId);
    return Hosts.Base(spec.Host) + ExpandPath(spec.Path, all);
}

std::string TNavigateClient::SendOperationRequest(HttpClient &client, std::size_t request,
                                                  const TPathValues &values, std::string body)
{
    const TApiRequestSpec &spec = ApiOpInfo(ApiOp).Requests.at(request);
    return SendRequest(client, spec.Method, std::move(body), spec.Query, OperationUrl(request, values));
}

std::string TNavigateClient::ResponseFileName() const
{
    const TApiOpInfo &info = ApiOpInfo(ApiOp);
    // The contacts file is used only if the operation has one and the phase is 1; otherwise the
    // ordinary name applies. With an items index of 2, "detail%d.txt" becomes "detail2.txt".
    std::string name = *info.ContactsPhaseFile && ContactsPhase == 1 ? info.ContactsPhaseFile : info.ResponseFile;
    if (const auto at = name.find("%d"); at != std::string::npos) {
        if (!ItemsRequest) throw std::logic_error(std::string("the operation ") + info.Name + " has no items request");
        name.replace(at, 2, std::to_string(ItemsRequest->Index));
    }
    return name;
}

void TNavigateClient::SaveResponse()
{
    const std::string name = ResponseFileName();
    if (!name.empty()) WriteDataFile(name, response_.body);
}

// Leaves response_ and the data folder untouched: the reply with the tokens goes to the caller
// alone, and ResponseStream still gives the last operation's reply.
std::string TNavigateClient::PostForm(HttpClient &client, const std::string &url, const TParamList &params)
{
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = url;
    // Headers of this request only: no bearer token of any service goes with a grant.
    request.headers = {{"Accept", ApiAcceptHeader}, {"User-Agent", ApiUserAgent}};
    request.body = formBody(ParamsToList(params));
    request.contentType = FormContentType;
    return Perform(client, request).body;
}

bool TNavigateClient::PostCompletion(messages::WParam wParam, bool lastBatch) const
{
    const TApiOpInfo &info = ApiOpInfo(ApiOp);
    if (info.Completion == TCompletion::None || info.Message == 0) return false;
    // An operation without a final message posts its ordinary one after the last batch as well.
    const unsigned message = lastBatch && info.FinalMessage ? info.FinalMessage : info.Message;
    const messages::WindowHandle window = messages::FindWindow(info.WindowClass, info.WindowCaption);
    return window && messages::PostMessage(window, message, wParam, 0);
}

void TNavigateClient::CloseWindow()
{
    if (Hooks.Hide) Hooks.Hide();
}
