/*
 * Decides what the sign-in window does after a page has loaded, and answers with a rule and an
 * ordered list of actions without carrying any out. DecidePage tests the page against the Google
 * rules, then the Daum rules, and returns at the first match. Addresses are compared either as
 * plain text with Contains or as parsed URLs with IsPageOf and IsAddress. Nothing is remembered
 * between calls: the login step comes in with the state and its new value goes back in the
 * decision. The remaining functions build request texts and keep the list of "account=password"
 * lines.
 */
#include "online/navrules.h"

#include "core/data.h"
#include "online/apiops.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

using A = TSignInAction;
using R = TSignInRule;

namespace {

QUrl parse(std::string_view url)
{
    // The length is passed along because a string_view need not end in a null character.
    return QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::TolerantMode);
}

int portOf(const QUrl &u)
{
    if (u.port() != -1) return u.port();
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("https")) return 443;
    if (scheme == QLatin1String("http")) return 80;
    return -1;
}

// An invalid address or one without a host matches nothing, not even itself, so an empty
// configured address never matches a page. Testing the host of a is enough, since b's must equal
// it.
bool sameSite(const QUrl &a, const QUrl &b)
{
    return a.isValid() && b.isValid() && !a.host().isEmpty() &&
           a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

TSignInDecision rule(R r, std::vector<A> actions = {})
{
    TSignInDecision d;
    d.Rule = r;
    d.Actions = std::move(actions);
    return d;
}

TSignInDecision approval(const TPageFacts &page, const TSignInState &state)
{
    TSignInDecision d = rule(R::GoogleApproval);
    // A page without a code, or with an empty one, gives nothing to exchange.
    if (!page.HasCode || page.Code.empty()) {
        d.Actions = {A::ClearGoogleCode, A::EnableConnect};
        return d;
    }
    // An empty typed account also ends up here, because Contains never holds for an empty part.
    if (!Contains(page.BodyHtml, state.GoogleAccount)) {
        // The code of another account is never kept.
        d.Actions = {A::ClearGoogleCode};
        if (state.TopmostShown) d.Actions.push_back(A::DropTopmost);
        d.Actions.push_back(A::WarnOtherAccount);
        d.Actions.push_back(A::EnableConnect);
        return d;
    }
    d.Code = page.Code;
    d.DisplayName = page.SpanText;
    d.Actions = {A::TakeGoogleCode};
    if (state.GoogleAccount != state.StoredGoogleAccount || state.Password != state.StoredGooglePassword) {
        d.GoogleAccount = WithMailSuffix(state.GoogleAccount, state.MailSuffix);
        d.Actions.push_back(A::StoreGoogleAccount);
    }
    d.Actions.push_back(A::StartTokenTimer);
    return d;
}

} // namespace

TSignInAddresses TSignInAddresses::FromSettings(const TInstallSettings &Install)
{
    TSignInAddresses a;
    a.GoogleSignIn = Install.HostUrl("GoogleSignIn");
    a.DaumLogin = Install.HostUrl("DaumLogin");
    a.DaumApi = Install.HostUrl("DaumApi");
    a.DaumRedirectUri = Install.DaumRedirectUri;
    return a;
}

std::string AccountInAddress(const std::string &account)
{
    std::string out;
    for (char c : account) {
        if (c == '@') out += "%40";
        else out += c;
    }
    return out;
}

bool Contains(std::string_view text, std::string_view part)
{
    // find reports a hit at position 0 for an empty part; without the first test an unset account
    // or address would match every page.
    return !part.empty() && text.find(part) != std::string_view::npos;
}

std::string WithMailSuffix(const std::string &account, const std::string &suffix)
{
    // An account that names any mail domain keeps it (an account of another domain stays usable).
    if (account.empty() || account.find('@') != std::string::npos) return account;
    return account + suffix;
}

bool IsPageOf(std::string_view url, std::string_view base)
{
    const QUrl u = parse(url);
    const QUrl b = parse(base);
    if (!sameSite(u, b)) return false;
    // Trailing slashes go so that "/a/" and "/a" are the same base; a base of "/" becomes empty
    // and takes in the whole site.
    QString basePath = b.path();
    while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
    const QString path = u.path();
    // The added slash keeps the match on whole path segments: base "/a" accepts "/a/b" but not
    // "/ab".
    return basePath.isEmpty() || path == basePath || path.startsWith(basePath + QLatin1Char('/'));
}

// Unlike scheme and host, the path is compared with regard to case and to a trailing slash: "/cb"
// and "/cb/" differ.
bool IsAddress(std::string_view url, std::string_view address)
{
    const QUrl u = parse(url);
    const QUrl a = parse(address);
    return sameSite(u, a) && u.path() == a.path();
}

std::string DaumCodeOf(std::string_view redirectUrl)
{
    const auto query = redirectUrl.find('?');
    if (query == std::string_view::npos) return {};
    std::string_view rest = redirectUrl.substr(query + 1);
    const auto hash = rest.find('#');
    if (hash != std::string_view::npos) rest = rest.substr(0, hash);
    const auto eq = rest.find('=');
    if (eq == std::string_view::npos) return {};
    rest = rest.substr(eq + 1);
    const auto amp = rest.find('&');
    if (amp != std::string_view::npos) rest = rest.substr(0, amp);
    QByteArray raw(rest.data(), static_cast<qsizetype>(rest.size()));
    // Must come before the percent-decoding; afterwards a real plus sign sent as "%2B" would turn
    // into a space.
    raw.replace('+', ' ');
    return QByteArray::fromPercentEncoding(raw).toStdString();
}

std::string GoogleAuthBody(const std::string &clientId, const std::string &redirectUri, const std::string &scope)
{
    return "client_id=" + EncodeFormValue(clientId) + "&redirect_uri=" + EncodeFormValue(redirectUri) +
           "&scope=" + EncodeFormValue(scope) + "&response_type=code";
}

// Has no leading "?", because DaumAuthorizeUrl and DaumGrantUrl already end with it.
std::string DaumAuthorizeQuery(const std::string &clientId, const std::string &redirectUri, bool allow)
{
    std::string q = "client_id=" + EncodeFormValue(clientId) + "&redirect_uri=" + EncodeFormValue(redirectUri) +
                    "&response_type=code";
    if (allow) q += "&allow=1";
    return q;
}

// The key is the text before the first "=", so a password may contain one: "kim=a=b" belongs to
// "kim". A line without "=" is compared whole. The first match wins.
int DaumAccountIndex(const std::vector<std::string> &lines, const std::string &account)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].substr(0, lines[i].find('=')) == account) return static_cast<int>(i);
    return -1;
}

void PutDaumAccount(std::vector<std::string> &lines, const std::string &account, const std::string &password)
{
    const std::string line = account + "=" + password;
    const int index = DaumAccountIndex(lines, account);
    // The line keeps its place in the list.
    if (index >= 0) lines[static_cast<std::size_t>(index)] = line;
    else lines.push_back(line);
}

// The order of the tests matters where addresses overlap. The login form page also contains the
// Daum login host, so its rule has to come before DaumLoginHost. The grant shortcut does not match
// the page it opens: DaumAuthorizeUrl ends in "authorize?", while the grant address goes on with
// "/grant?".
TSignInDecision DecidePage(const TPageFacts &page, const TSignInState &state, const TSignInAddresses &at)
{
    const std::string &url = page.Url;

    // ---- Google ----
    if (Contains(url, "not-supported")) return rule(R::GoogleNotSupported, {A::StartGoogleAuth});
    if (Contains(url, "general-light?ref=/settings")) return rule(R::GoogleSettingsLight, {A::StartGoogleAuth});
    if (Contains(url, "ServiceLogin?elo=1")) {
        // The account chooser still matches the rule but asks for no action, which keeps the later
        // rules from acting on it.
        if (Contains(page.BodyHtml, "accountchooser")) return rule(R::GoogleServiceLogin);
        return rule(R::GoogleServiceLogin, {A::SetGoogleRelogin, A::PressConnect, A::TypeGooglePasswordSoon});
    }
    // The password goes only to a page of the Google sign-in host.
    if (IsPageOf(page.Location, at.GoogleSignIn) && Contains(page.Location, AccountInAddress(state.GoogleAccount)))
        return rule(R::GoogleAccountPage, {A::ScrollToBottom, A::TypeGooglePasswordSoon});
    if (Contains(url, "/settings/personalinfo")) return rule(R::GooglePersonalInfo, {A::SetGoogleRelogin, A::PressConnect});
    if (Contains(url, at.GoogleAuthorizeUrl())) return rule(R::GoogleAuthorize, {A::ScrollToBottom});
    if (Contains(url, "oauth2/approval")) return approval(page, state);

    // ---- Daum ----
    if (state.DaumGrantShortcut && Contains(url, at.DaumAuthorizeUrl()))
        return rule(R::DaumGrantShortcut, {A::OpenDaumGrant, A::HideWindow});
    // The credentials go only into the login form page of the Daum login host.
    if (IsAddress(url, at.DaumLoginFormUrl()) && !state.DaumAccount.empty() && !state.Password.empty()) {
        // With an empty account or password the page falls through to the later rules. Without
        // "loginForm" in the body the rule matches but does nothing, and the login step stays as
        // it was.
        TSignInDecision d = rule(R::DaumLoginForm);
        if (Contains(page.BodyHtml, "loginForm")) {
            d.DaumLoginStep = 2;
            d.Actions = {A::SetDaumLoginStep, A::FillDaumLogin};
        }
        return d;
    }
    // Has to precede the redirect rule: DaumCodeOf would read "?error=denied" as the code "denied"
    // and the sign-in would be completed with it.
    if (Contains(url, "error=")) {
        if (state.StartupStage == AccountSwitchStage) return rule(R::DaumError, {A::WarnDaumError, A::AbandonDaumSignIn});
        return rule(R::DaumError, {A::CloseWindow});
    }
    // Only the redirect address itself carries the code; a page that merely names it in its
    // query (the consent page of the authorize address) is no redirect.
    if (!at.DaumRedirectUri.empty() && IsAddress(url, at.DaumRedirectUri)) {
        TSignInDecision d = rule(R::DaumRedirect, {A::CompleteDaumSignIn});
        d.Code = DaumCodeOf(url);
        return d;
    }
    // Pages are counted only once the login form has set the step to 2. The next page of the login
    // host makes it 3, the one step at which an account switch checks the body for "webkit".
    if (state.DaumLoginStep > 0 && Contains(url, at.DaumLogin)) {
        TSignInDecision d = rule(R::DaumLoginHost, {A::SetDaumLoginStep});
        d.DaumLoginStep = state.DaumLoginStep + 1;
        if (state.StartupStage == AccountSwitchStage && d.DaumLoginStep == 3 && !Contains(page.BodyHtml, "webkit")) {
            d.Actions.push_back(A::WarnDaumError);
            d.Actions.push_back(A::ShowWindow);
        }
        return d;
    }
    // No rule matched: the decision holds None and an empty action list.
    return {};
}
