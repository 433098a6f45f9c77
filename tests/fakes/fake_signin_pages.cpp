/*
 * Plays the browser side of two OAuth sign-ins: each request handler answers with a small HTML
 * page or a 302, and the browser carries the state onwards in a session cookie and in hidden form
 * fields. A signed-out authorization request is wrapped into the sign-in page's return address, so
 * a successful login lands on the same request again and goes on to consent and a fresh code. The
 * code is handed to the token endpoint with setCode() at the moment it is issued, which ties these
 * pages to the token exchange. Handlers, setters and getters share their state under one mutex per
 * class, which is not recursive: a helper that locks it must be called with the lock released.
 */
#include "fake_signin_pages.h"

#include "online/apiops.h"

#include <nlohmann/json.hpp>

#include <random>

namespace {

// Puts title and body in as they are, so callers pass text from a request through escapeHtml()
// first.
std::string page(const std::string &title, const std::string &body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
           "</body></html>";
}

// A script that presses the element a moment after the page has loaded, as a user would.
std::string pressSoon(const std::string &id)
{
    // The id goes into a JavaScript string unescaped, so it has to be a plain literal such as
    // "allow". The timer starts at the load event, when the element surely exists, even if the
    // script stands before it.
    return "<script>window.addEventListener('load', function () { setTimeout(function () { "
           "document.getElementById('" + id + "').click(); }, " + std::to_string(FakeUserPressMs) + "); });</script>";
}

// Answers 200 even for failed logins: the browser sees an ordinary page, and only its text tells
// of the failure.
FakeReply html(const std::string &title, const std::string &body, FakeReply::Headers headers = {})
{
    return {200, page(title, body), "text/html; charset=utf-8", std::move(headers)};
}

FakeReply redirectTo(const std::string &location, FakeReply::Headers headers = {})
{
    // The location joins the caller's headers, so one reply can set the session cookie and
    // redirect; the browser stores the cookie before it follows, and the next request is already
    // signed in.
    headers.emplace_back("Location", location);
    return {302, "", "text/html; charset=utf-8", std::move(headers)};
}

std::string newToken()
{
    // The engine is shared by all callers and is not thread-safe by itself, hence its own mutex.
    // Login handlers call this while holding m_, so the order is m_ first, then this one; nothing
    // here takes m_.
    static std::mt19937_64 random{std::random_device{}()};
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    return std::to_string(random());
}

// The value of a cookie the browser sent; empty when none.
std::string cookie(const RecordedRequest &r, const std::string &name)
{
    // The leading "; " gives the first cookie the same prefix as the others, so a name matches
    // only as a whole and not as the tail of a longer one. For "a=1; GSID=42; b=2" the key ";
    // GSID=" is found at 5, the value starts at 12 and ends before the ";" at 14, giving "42". The
    // last cookie has no ";" after it and runs to the end.
    const std::string all = "; " + r.header("Cookie");
    const std::string key = "; " + name + "=";
    const auto at = all.find(key);
    if (at == std::string::npos) return {};
    const auto start = at + key.size();
    const auto end = all.find(';', start);
    return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string field(const FakeTokenEndpoint::Fields &fields, const std::string &name)
{
    // The first field of that name wins; a missing field and an empty one both come back as an
    // empty string.
    for (const auto &[n, v] : fields)
        if (n == name) return v;
    return {};
}

constexpr const char *GoogleCookie = "GSID";
constexpr const char *DaumCookie = "DSID";

} // namespace

// ---- Google ----

FakeGooglePages::FakeGooglePages(std::string clientId, std::string clientSecret, std::string redirectUri,
                                 std::string account, std::string password, std::string displayName)
    : FakeGoogleSignIn(std::move(clientId), std::move(clientSecret), std::move(redirectUri)),
      account_(std::move(account)), password_(std::move(password)), displayName_(std::move(displayName))
{
    handle("GET", "/Logout", [this](const RecordedRequest &r) {
        std::lock_guard<std::mutex> lock(m_);
        // Without a cookie this erases the empty key, which does nothing, since tokens are never
        // empty. The removal cookie below repeats Path=/ because a browser replaces a cookie only
        // when name and path agree.
        sessions_.erase(cookie(r, GoogleCookie));
        return redirectTo("/ServiceLogin?elo=1", {{"Set-Cookie", std::string(GoogleCookie) + "=; Path=/; Max-Age=0"}});
    });
    handle("GET", "/ServiceLogin", [this](const RecordedRequest &r) {
        // The mere presence of "elo" picks the page after the sign-out, before any Email is looked
        // at.
        if (r.hasParam("elo")) {
            std::lock_guard<std::mutex> lock(m_);
            return html("Google 계정", chooser_ ? "<div id=\"accountchooser\">계정 선택</div>" : "<p>로그인하세요</p>");
        }
        const std::string email = r.param("Email");
        // The return address travels through the hidden field "continue", so the login post can
        // send the browser back without the server remembering it. The script rewrites "keys" on
        // every keydown except Shift, so typing "aB" sends ["a","B"], while a password set by
        // script leaves "[]".
        return html("로그인", R"(<p>)" + escapeHtml(email) + R"(</p>
<form name="gaia_loginform" id="gaia_loginform" method="post" action="/ServiceLoginAuth">
<input type="hidden" name="Email" value=")" + escapeHtml(email) + R"(">
<input type="hidden" name="continue" value=")" + escapeHtml(r.param("continue")) + R"(">
<input type="hidden" name="keys" id="keys" value="[]">
<input type="password" name="Passwd" id="Passwd" value="">
<input type="submit" value="로그인">
</form>
<script>
var pressed = [];
document.getElementById('Passwd').addEventListener('keydown', function (e) {
  if (e.key === 'Shift') return;
  pressed.push(e.key);
  document.getElementById('keys').value = JSON.stringify(pressed);
});
</script>)");
    });
    handle("POST", "/ServiceLoginAuth", [this](const RecordedRequest &r) {
        const Fields f = parseForm(r.body);
        Login login{field(f, "Email"), field(f, "Passwd"), {}};
        // Text that is not JSON, or an element that is not a string, ends the loop with the keys
        // read so far; the attempt is still recorded and checked.
        try {
            for (const auto &k : nlohmann::json::parse(field(f, "keys"))) login.keys.push_back(k.get<std::string>());
        } catch (const std::exception &) {
        }
        std::lock_guard<std::mutex> lock(m_);
        // Recorded before the check, so logins() lists failed attempts too.
        logins_.push_back(login);
        if (login.email != account_ || login.password != password_)
            return html("로그인 실패", "<p>비밀번호가 올바르지 않습니다.</p>");
        // Each login gets its own token, so a second login does not end an earlier session of
        // another browser.
        const std::string token = newToken();
        sessions_[token] = account_;
        return redirectTo(field(f, "continue"), {{"Set-Cookie", std::string(GoogleCookie) + "=" + token + "; Path=/"}});
    });
    // The form body and the query string have the same encoding, so both methods share
    // authorize(): the program posts the request, and the browser repeats it as a GET after the
    // sign-in.
    handle("POST", "/o/oauth2/auth", [this](const RecordedRequest &r) { return authorize(r, r.body); });
    handle("GET", "/o/oauth2/auth", [this](const RecordedRequest &r) { return authorize(r, r.query); });
    handle("GET", "/o/oauth2/approval", [this](const RecordedRequest &r) {
        // Asked before the lock is taken, because sessionAccount() locks m_ itself.
        const std::string account = sessionAccount(r);
        if (account.empty()) return html("오류", "<p>로그인이 필요합니다.</p>");
        std::lock_guard<std::mutex> lock(m_);
        // Numbered from 1 under the lock, so codes do not repeat: "4/google-code-1", then
        // "4/google-code-2". Reloading the approval page issues another one.
        const std::string code = "4/google-code-" + std::to_string(++codeCount_);
        codes_.push_back(code);
        setCode(code);
        const std::string shown = approvalAccount_.empty() ? account : approvalAccount_;
        std::string spans;
        // Six filler spans, s0 to s5, put the display name at index 6 counted from zero; a change
        // in their number moves it away from where a reader by index looks.
        for (int i = 0; i < 6; ++i) spans += "<span>s" + std::to_string(i) + "</span>";
        return html("승인",
                    spans + "<span>" + escapeHtml(displayName_) + "</span><p>" + escapeHtml(shown) +
                        "</p><input id=\"code\" type=\"text\" value=\"" + escapeHtml(code) + "\" readonly>");
    });
}

// Shows the consent page to a signed-in browser, and sends any other one to the sign-in page with
// this very request as its return address. The lock is taken in short scopes so that
// sessionAccount() can take it in between.
FakeReply FakeGooglePages::authorize(const RecordedRequest &r, const std::string &query)
{
    const Fields f = parseForm(query);
    {
        std::lock_guard<std::mutex> lock(m_);
        // Only the POST is recorded, so the GET that repeats the request after a sign-in does not
        // count it twice.
        if (r.method == "POST") auth_.push_back(f);
    }
    if (sessionAccount(r).empty()) {
        // The query is already encoded, and encoding the whole address once more keeps its "&" and
        // "=" inside the single "continue" parameter; otherwise everything after the first "&"
        // would be split off as parameters of the sign-in page.
        const std::string continueAt = "/o/oauth2/auth?" + query;
        return redirectTo("/ServiceLogin?service=lso&Email=" + EncodeFormValue(account_) +
                          "&continue=" + EncodeFormValue(continueAt));
    }
    bool allows = false;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Read when the page is built, so a consent page already open in the browser is not
        // affected by a later setUserAllows().
        allows = userAllows_;
    }
    return html("권한 요청", "<p>" + escapeHtml(account_) + R"(</p><p>캘린더, 연락처, 할일</p>
<form method="get" action="/o/oauth2/approval"><input type="hidden" name="as" value="1">
<button id="submit_approve_access" type="submit">허용</button></form>)" + (allows ? pressSoon("submit_approve_access") : ""));
}

std::string FakeGooglePages::sessionAccount(const RecordedRequest &r) const
{
    // An absent, unknown or logged-out cookie gives an empty string, which callers take as signed
    // out.
    std::lock_guard<std::mutex> lock(m_);
    const auto it = sessions_.find(cookie(r, GoogleCookie));
    return it == sessions_.end() ? std::string() : it->second;
}

void FakeGooglePages::setAccountChooser(bool on)
{
    std::lock_guard<std::mutex> lock(m_);
    chooser_ = on;
}

void FakeGooglePages::setApprovalAccount(std::string account)
{
    std::lock_guard<std::mutex> lock(m_);
    // An empty account brings back the signed-in one.
    approvalAccount_ = std::move(account);
}

std::vector<FakeGooglePages::Login> FakeGooglePages::logins() const
{
    std::lock_guard<std::mutex> lock(m_);
    return logins_;
}

std::vector<FakeTokenEndpoint::Fields> FakeGooglePages::authRequests() const
{
    std::lock_guard<std::mutex> lock(m_);
    return auth_;
}

std::vector<std::string> FakeGooglePages::codesIssued() const
{
    std::lock_guard<std::mutex> lock(m_);
    return codes_;
}

// ---- Daum ----

FakeDaumPages::FakeDaumPages(std::string clientId, std::string clientSecret, std::string redirectUri)
    : api(clientId, std::move(clientSecret), redirectUri), clientId_(std::move(clientId)),
      redirectUri_(std::move(redirectUri))
{
    login.handle("GET", "/accounts/logout.do", [this](const RecordedRequest &r) {
        std::lock_guard<std::mutex> lock(m_);
        sessions_.erase(cookie(r, DaumCookie));
        return html("로그아웃", "<p>로그아웃 되었습니다.</p>",
                    {{"Set-Cookie", std::string(DaumCookie) + "=; Path=/; Max-Age=0"}});
    });
    login.handle("GET", "/accounts/loginform.do", [](const RecordedRequest &r) {
        // No session is looked up: the form is shown to signed-in browsers as well, and "url" is
        // passed through to the login post.
        return html("Daum 로그인", R"(<form name="loginForm" id="loginForm" method="post" action="/accounts/login.do">
<input type="hidden" name="url" value=")" + escapeHtml(r.param("url")) + R"(">
<input type="text" id="id" name="id" value="">
<input type="password" id="inputPwd" name="pw" value="">
<button type="submit">로그인</button>
</form>)");
    });
    login.handle("POST", "/accounts/login.do", [this](const RecordedRequest &r) {
        const auto f = FakeTokenEndpoint::parseForm(r.body);
        Login l{field(f, "id"), field(f, "pw")};
        std::lock_guard<std::mutex> lock(m_);
        // Failed attempts are kept too, as the check comes after.
        logins_.push_back(l);
        const auto it = accounts_.find(l.id);
        // An unknown id and a wrong password get the same page, and neither sets a cookie.
        if (it == accounts_.end() || it->second != l.password)
            return html("Daum 로그인", "<p>아이디 또는 비밀번호가 맞지 않습니다.</p>");
        const std::string token = newToken();
        sessions_[token] = l.id;
        return redirectTo(field(f, "url"), {{"Set-Cookie", std::string(DaumCookie) + "=" + token + "; Path=/"}});
    });
    api.handle("GET", "/oauth2/authorize", [this](const RecordedRequest &r) { return authorize(r); });
    api.handle("GET", "/oauth2/authorize/grant", [this](const RecordedRequest &r) { return grant(r); });
}

std::string FakeDaumPages::sessionAccount(const RecordedRequest &r) const
{
    std::lock_guard<std::mutex> lock(m_);
    const auto it = sessions_.find(cookie(r, DaumCookie));
    return it == sessions_.end() ? std::string() : it->second;
}

// The common end of consent: records who got which code, passes the code to the token endpoint and
// redirects with it. The redirect address must have no query of its own, since "?" is appended. It
// locks m_, so it is called without the lock.
FakeReply FakeDaumPages::toRedirect(const std::string &account)
{
    std::lock_guard<std::mutex> lock(m_);
    // Checked before anything is issued, so a denied grant uses up no number and does not mark the
    // account as allowed. It also hits accounts that allowed the program earlier.
    if (deny_) return redirectTo(redirectUri_ + "?error=access_denied");
    const std::string code = "daum-code-" + std::to_string(++issued_);
    codes_.push_back({account, code});
    api.setCode(code);
    // From now on authorize() skips the consent page for this account.
    allowed_[account] = true;
    return redirectTo(redirectUri_ + "?code=" + code);
}

FakeReply FakeDaumPages::authorize(const RecordedRequest &r)
{
    // A wrong client or redirect address gets a plain 400 instead of a redirect, so the test sees
    // the bad request where it was made.
    if (r.param("client_id") != clientId_ || r.param("redirect_uri") != redirectUri_ || r.param("response_type") != "code")
        return {400, "bad request", "text/plain"};
    const std::string account = sessionAccount(r);
    // The full address of this request goes into "url", so login.do on the other host sends the
    // browser back here.
    if (account.empty())
        return redirectTo(login.baseUrl() + "/accounts/loginform.do?url=" + EncodeFormValue(api.baseUrl() + r.target));
    {
        std::lock_guard<std::mutex> lock(m_);
        // A first look inserts false for the account, which means the same as no entry. The scope
        // ends the lock before toRedirect() takes it again.
        if (!allowed_[account]) {
            const std::string query = "client_id=" + EncodeFormValue(clientId_) +
                                      "&redirect_uri=" + EncodeFormValue(redirectUri_) + "&response_type=code";
            // The query is encoded for the URL and then escaped for the attribute, so its "&" is
            // written as "&amp;", which the browser turns back before it follows the link.
            return html("동의", "<p>" + escapeHtml(account) + "</p><a id=\"allow\" href=\"/oauth2/authorize/grant?" +
                                    escapeHtml(query) + "&amp;allow=1\">동의</a> <a id=\"deny\" href=\"/oauth2/authorize/grant?" +
                                    escapeHtml(query) + "&amp;allow=0\">취소</a>" +
                                    (userAllows_ ? pressSoon("allow") : ""));
        }
    }
    return toRedirect(account);
}

FakeReply FakeDaumPages::grant(const RecordedRequest &r)
{
    const std::string account = sessionAccount(r);
    if (account.empty() || r.param("client_id") != clientId_ || r.param("redirect_uri") != redirectUri_)
        return {400, "bad request", "text/plain"};
    // A refusal leaves allowed_ as it was, so the next authorization request asks again.
    if (r.param("allow") != "1") return redirectTo(redirectUri_ + "?error=access_denied");
    return toRedirect(account);
}

void FakeDaumPages::addAccount(const std::string &id, const std::string &password)
{
    std::lock_guard<std::mutex> lock(m_);
    // Adding a known id replaces its password; its open sessions stay valid.
    accounts_[id] = password;
}

void FakeGooglePages::setUserAllows(bool on)
{
    std::lock_guard<std::mutex> lock(m_);
    userAllows_ = on;
}

void FakeDaumPages::setUserAllows(bool on)
{
    std::lock_guard<std::mutex> lock(m_);
    userAllows_ = on;
}

void FakeDaumPages::denyGrants(bool deny)
{
    std::lock_guard<std::mutex> lock(m_);
    deny_ = deny;
}

std::vector<FakeDaumPages::Login> FakeDaumPages::logins() const
{
    std::lock_guard<std::mutex> lock(m_);
    return logins_;
}

std::vector<FakeDaumPages::Issued> FakeDaumPages::codesIssued() const
{
    // A copy, so later grants do not change the list a test is holding.
    std::lock_guard<std::mutex> lock(m_);
    return codes_;
}

std::string FakeDaumPages::accountOf(const std::string &accessToken) const
{
    // Goes from token to code through the token endpoint, then from code to account through
    // codes_. Codes are numbered and do not repeat, so the first match is the only one.
    const std::string code = api.codeOf(accessToken);
    if (code.empty()) return {};
    std::lock_guard<std::mutex> lock(m_);
    for (const Issued &issued : codes_)
        if (issued.code == code) return issued.account;
    return {};
}
