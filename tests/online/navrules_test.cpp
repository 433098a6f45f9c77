/*
 * Checks the sign-in decisions without a window or a browser: a test fills in the facts of a page
 * and a sign-in state, passes both to DecidePage together with fixed site addresses, and compares
 * the rule, the ordered actions and the values that travel with them. The large table covers the
 * precedence between rules, and the approval test covers which code is taken and when the account
 * is stored. The remaining tests cover the helpers that compare addresses, extract the code, build
 * request data and keep account lines. States are built afresh from one complete sign-in, so a
 * case only has to name what differs.
 */
#include "online/navrules.h"

#include "fakes/fake_oauth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using A = TSignInAction;
using R = TSignInRule;

namespace {

// The values are positional: the Google sign-in host, the Daum login host, the Daum API host and
// the Daum redirect. The first three are bare sites, while the redirect carries a path, so another
// page on the redirect's own host must not count as the redirect.
const TSignInAddresses At{"https://accounts.g.test", "https://logins.d.test", "https://apis.d.test",
                          "http://maker.test/~vantrope/program/vantrope.php"};

// The typed account and password equal the stored ones, so an approval from this state has nothing
// to store. Startup stage, login step and the flags keep their defaults; the cases that need an
// account switch or an earlier login page set those themselves.
TSignInState googleState()
{
    TSignInState s;
    s.GoogleAccount = "me@gmail.com";
    s.Password = "secret";
    s.StoredGoogleAccount = "me@gmail.com";
    s.StoredGooglePassword = "secret";
    s.MailSuffix = "@gmail.com";
    s.DaumAccount = "daumer";
    return s;
}

// Turns a rule into text so that a failed comparison prints readable names. A new rule needs its
// own case here: two different rules without one would both become "?" and compare as equal.
std::string name(R r)
{
    switch (r) {
    case R::None: return "None";
    case R::GoogleNotSupported: return "GoogleNotSupported";
    case R::GoogleSettingsLight: return "GoogleSettingsLight";
    case R::GoogleServiceLogin: return "GoogleServiceLogin";
    case R::GoogleAccountPage: return "GoogleAccountPage";
    case R::GooglePersonalInfo: return "GooglePersonalInfo";
    case R::GoogleAuthorize: return "GoogleAuthorize";
    case R::GoogleApproval: return "GoogleApproval";
    case R::DaumGrantShortcut: return "DaumGrantShortcut";
    case R::DaumLoginForm: return "DaumLoginForm";
    case R::DaumError: return "DaumError";
    case R::DaumRedirect: return "DaumRedirect";
    case R::DaumLoginHost: return "DaumLoginHost";
    }
    return "?";
}

TEST(SignInRules, EachPageGetsTheFirstMatchingRuleAndItsActionsInOrder)
{
    struct Case {
        const char *what;
        std::string url;
        std::string location; // empty: the same as url
        std::string body;
        // An empty function leaves the state from googleState as it is.
        std::function<void(TSignInState &)> change;
        R rule;
        std::vector<A> actions;
        // Compared only when the expected actions contain SetDaumLoginStep; in other rows the
        // default of 0 claims nothing about the decision.
        int loginStep = 0; // of SetDaumLoginStep
    };
    // The redirect stands unescaped inside the authorize address below. A plain search for the
    // redirect text would therefore find it there, although the page belongs to the API host; the
    // consent page row depends on this.
    const std::string redirect = At.DaumRedirectUri;
    const std::string authorize = "https://apis.d.test/oauth2/authorize?client_id=1&redirect_uri=" + redirect +
                                  "&response_type=code";
    const std::string loginForm = "https://logins.d.test/accounts/loginform.do";
    const auto stage7 = [](TSignInState &s) { s.StartupStage = AccountSwitchStage; };
    // Rows that fit two rules fix their order. A login form page with an error in its query is
    // DaumLoginForm as long as the form can be filled, but DaumError once there is no Daum account
    // to fill in. The query often holds text of another rule or another site, which shows that it
    // is the site and path that place a page.
    const Case cases[] = {
        {"not supported, before everything", "https://accounts.g.test/not-supported?ServiceLogin?elo=1", {}, {}, {},
         R::GoogleNotSupported, {A::StartGoogleAuth}},
        {"settings light page", "https://accounts.g.test/b/0/general-light?ref=/settings", {}, {}, {},
         R::GoogleSettingsLight, {A::StartGoogleAuth}},
        {"sign-in after the sign-out", "https://accounts.g.test/ServiceLogin?elo=1", {}, "<form id=gaia_loginform>", {},
         R::GoogleServiceLogin, {A::SetGoogleRelogin, A::PressConnect, A::TypeGooglePasswordSoon}},
        {"sign-in with the account chooser waits for the user", "https://accounts.g.test/ServiceLogin?elo=1", {},
         "<div id=accountchooser>", {}, R::GoogleServiceLogin, {}},
        {"sign-in page of the account", "https://accounts.g.test/ServiceLogin?Email=me%40gmail.com", {}, {}, {},
         R::GoogleAccountPage, {A::ScrollToBottom, A::TypeGooglePasswordSoon}},
        {"the location decides, not the loaded address", "https://accounts.g.test/frame",
         "https://accounts.g.test/ServiceLogin?Email=me%40gmail.com", {}, {}, R::GoogleAccountPage,
         {A::ScrollToBottom, A::TypeGooglePasswordSoon}},
        {"account page wins over personal info", "https://accounts.g.test/settings/personalinfo?Email=me%40gmail.com", {},
         {}, {}, R::GoogleAccountPage, {A::ScrollToBottom, A::TypeGooglePasswordSoon}},
        {"the account on another host gets no password", "https://evil.test/ServiceLogin?Email=me%40gmail.com", {}, {},
         {}, R::None, {}},
        {"a host that only begins like the sign-in host", "https://accounts.g.test.evil.test/?Email=me%40gmail.com", {},
         {}, {}, R::None, {}},
        {"an empty account is in no address", "https://accounts.g.test/ServiceLogin?Email=", {}, {},
         [](TSignInState &s) { s.GoogleAccount.clear(); }, R::None, {}},
        {"personal info", "https://accounts.g.test/settings/personalinfo", {}, {}, {}, R::GooglePersonalInfo,
         {A::SetGoogleRelogin, A::PressConnect}},
        {"authorization page", "https://accounts.g.test/o/oauth2/auth?client_id=1", {}, {}, {}, R::GoogleAuthorize,
         {A::ScrollToBottom}},
        {"approval without a code", "https://accounts.g.test/o/oauth2/approval?as=1", {}, "me@gmail.com", {},
         R::GoogleApproval, {A::ClearGoogleCode, A::EnableConnect}},
        {"grant shortcut on the authorize page", authorize, {}, {}, [](TSignInState &s) { s.DaumGrantShortcut = true; },
         R::DaumGrantShortcut, {A::OpenDaumGrant, A::HideWindow}},
        {"a consent page naming the redirect in its query is no redirect", authorize, {}, "<form>allow</form>", {},
         R::None, {}},
        {"login form", loginForm + "?url=x", {}, "<form name=\"loginForm\">", {}, R::DaumLoginForm,
         {A::SetDaumLoginStep, A::FillDaumLogin}, 2},
        {"login form page without the form", loginForm, {}, "<p>busy</p>", {}, R::DaumLoginForm, {}},
        {"grant shortcut wins over the login form", loginForm + "?url=" + authorize, {}, "loginForm",
         [](TSignInState &s) { s.DaumGrantShortcut = true; }, R::DaumGrantShortcut, {A::OpenDaumGrant, A::HideWindow}},
        {"login form wins over an error", loginForm + "?error=1", {}, "loginForm", {}, R::DaumLoginForm,
         {A::SetDaumLoginStep, A::FillDaumLogin}, 2},
        {"login form with an empty password falls through to the login host", loginForm, {}, "loginForm",
         [](TSignInState &s) {
             // Two changes work together here: without a password the form cannot be filled, and a
             // login step of 1 lets the login host rule take the page instead. That rule then
             // counts this page, so 1 becomes 2.
             s.Password.clear();
             s.DaumLoginStep = 1;
         },
         R::DaumLoginHost, {A::SetDaumLoginStep}, 2},
        {"login form with no account falls through to the error", loginForm + "?error=x", {}, "loginForm",
         [](TSignInState &s) { s.DaumAccount.clear(); }, R::DaumError, {A::CloseWindow}},
        {"the login form address on another host", "https://evil.test/?next=" + loginForm, {}, "loginForm", {},
         R::None, {}},
        {"error at the first sign-in closes", redirect + "?error=access_denied", {}, {}, {}, R::DaumError,
         {A::CloseWindow}},
        {"error during an account switch", redirect + "?error=access_denied", {}, {}, stage7, R::DaumError,
         {A::WarnDaumError, A::AbandonDaumSignIn}},
        {"redirect with the code", redirect + "?code=abc", {}, {}, {}, R::DaumRedirect, {A::CompleteDaumSignIn}},
        {"another page of the redirect host", "http://maker.test/~vantrope/program/other.php?code=abc", {}, {}, {},
         R::None, {}},
        {"login host counts the steps", "https://logins.d.test/accounts/logout.do", {}, {},
         [](TSignInState &s) { s.DaumLoginStep = 1; }, R::DaumLoginHost, {A::SetDaumLoginStep}, 2},
        {"third login page of a switch without webkit", "https://logins.d.test/accounts/login.do", {}, "<p>failed</p>",
         [](TSignInState &s) {
             // Two login pages have been counted, so this one is the third. During a switch a
             // third page whose body does not mention webkit is reported to the user and the
             // window is shown.
             s.StartupStage = AccountSwitchStage;
             s.DaumLoginStep = 2;
         },
         R::DaumLoginHost, {A::SetDaumLoginStep, A::WarnDaumError, A::ShowWindow}, 3},
        {"third login page of a switch with webkit", "https://logins.d.test/accounts/login.do", {},
         "<script src=webkit.js>",
         [](TSignInState &s) {
             // The same stage and step as in the row before, so the body alone makes the
             // difference: with webkit in it the page is merely counted, 2 to 3.
             s.StartupStage = AccountSwitchStage;
             s.DaumLoginStep = 2;
         },
         R::DaumLoginHost, {A::SetDaumLoginStep}, 3},
        {"fourth login page of a switch", "https://logins.d.test/accounts/login.do", {}, "",
         [](TSignInState &s) {
             // The body lacks webkit here too, yet there is no warning: the report belongs to step
             // 3 exactly, and this page raises the count from 3 to 4. Testing for "3 or more"
             // would repeat the message on later pages.
             s.StartupStage = AccountSwitchStage;
             s.DaumLoginStep = 3;
         },
         R::DaumLoginHost, {A::SetDaumLoginStep}, 4},
        {"third login page outside a switch", "https://logins.d.test/accounts/login.do", {}, "",
         [](TSignInState &s) { s.DaumLoginStep = 2; }, R::DaumLoginHost, {A::SetDaumLoginStep}, 3},
        {"login host before any login step", "https://logins.d.test/accounts/logout.do", {}, {}, {}, R::None, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new state for every row, so that a change made by one row cannot reach the next.
        TSignInState state = googleState();
        if (c.change) c.change(state);
        TPageFacts page;
        page.Url = c.url;
        // Rows without a location of their own describe a page whose location and loaded address
        // agree. The one row that sets both proves that the location is what gets matched.
        page.Location = c.location.empty() ? c.url : c.location;
        page.BodyHtml = c.body;
        const TSignInDecision d = DecidePage(page, state, At);
        EXPECT_EQ(name(d.Rule), name(c.rule));
        // Vector comparison includes the order, which matters because the window is meant to carry
        // the actions out one after the other.
        EXPECT_EQ(d.Actions, c.actions);
        if (std::find(c.actions.begin(), c.actions.end(), A::SetDaumLoginStep) != c.actions.end()) {
            EXPECT_EQ(d.DaumLoginStep, c.loginStep);
        }
    }
}

TEST(SignInRules, ApprovalTakesTheCodeOnlyFromThePageOfTheTypedAccount)
{
    TPageFacts page;
    page.Url = "https://accounts.g.test/o/oauth2/approval?as=1";
    page.Location = page.Url;
    page.BodyHtml = "<span>me@gmail.com</span><input id=code value=4/abc>";
    page.HasCode = true;
    page.Code = "4/abc";
    page.SpanText = "Me Myself";

    TSignInDecision same = DecidePage(page, googleState(), At);
    // The account and password match the stored pair, so no StoreGoogleAccount appears between
    // taking the code and starting the timer.
    EXPECT_EQ(same.Actions, (std::vector<A>{A::TakeGoogleCode, A::StartTokenTimer}));
    EXPECT_EQ(same.Code, "4/abc");
    EXPECT_EQ(same.DisplayName, "Me Myself");

    // A changed password (or account) is stored, the account with its mail domain.
    TSignInState changed = googleState();
    // The account is still the stored one; a differing password alone is enough to have the pair
    // stored.
    changed.Password = "new secret";
    TSignInDecision store = DecidePage(page, changed, At);
    EXPECT_EQ(store.Actions, (std::vector<A>{A::TakeGoogleCode, A::StoreGoogleAccount, A::StartTokenTimer}));
    EXPECT_EQ(store.GoogleAccount, "me@gmail.com");
    // With nothing stored yet, the typed pair counts as changed and is stored as well.
    TSignInState firstStart = googleState();
    firstStart.StoredGoogleAccount.clear();
    firstStart.StoredGooglePassword.clear();
    EXPECT_EQ(DecidePage(page, firstStart, At).Actions,
              (std::vector<A>{A::TakeGoogleCode, A::StoreGoogleAccount, A::StartTokenTimer}));

    // The page of another account: its code is not kept; the topmost band is left only when the
    // window was brought up topmost.
    TSignInState other = googleState();
    other.GoogleAccount = "you@gmail.com";
    EXPECT_EQ(DecidePage(page, other, At).Actions, (std::vector<A>{A::ClearGoogleCode, A::WarnOtherAccount, A::EnableConnect}));
    other.TopmostShown = true;
    EXPECT_EQ(DecidePage(page, other, At).Actions,
              (std::vector<A>{A::ClearGoogleCode, A::DropTopmost, A::WarnOtherAccount, A::EnableConnect}));
    // An empty account is contained in no page.
    other.GoogleAccount.clear();
    // Only the first action is compared, as the point is that the code is cleared. A search that
    // accepted an empty part would find the empty account in this body and take the code.
    EXPECT_EQ(DecidePage(page, other, At).Actions[0], A::ClearGoogleCode);

    // An empty code counts as none.
    page.Code.clear();
    // The typed account is on the page again, so there is no WarnOtherAccount. HasCode is still
    // true, which shows that the flag alone does not make a code usable.
    EXPECT_EQ(DecidePage(page, googleState(), At).Actions, (std::vector<A>{A::ClearGoogleCode, A::EnableConnect}));
}

TEST(SignInRules, DaumCodeIsTheRedirectQueryValueUpToTheNextAmpersand)
{
    const std::string r = At.DaumRedirectUri;
    // The value is cut at the ampersand and percent-decoded: "a%2Fb%3D&x=1" gives "a/b=". A
    // missing code and an empty one both yield an empty string, so callers cannot tell these two
    // apart.
    const struct {
        std::string url;
        std::string code;
    } cases[] = {
        {r + "?code=AbC-12_x", "AbC-12_x"},
        {r + "?code=AbC&state=s1", "AbC"},
        {r + "?code=a%2Fb%3D&x=1", "a/b="},
        {r + "?code=", ""},
        {r, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(DaumCodeOf(c.url), c.code);
    }
    // The decision for the redirect page must carry the same cut value as the helper, without the
    // state parameter.
    TPageFacts page;
    page.Url = r + "?code=AbC&state=s1";
    page.Location = page.Url;
    EXPECT_EQ(DecidePage(page, googleState(), At).Code, "AbC");
}

TEST(SignInRules, ContainsNeverMatchesAnEmptyPartAndAddressesCompareBySiteAndPath)
{
    EXPECT_TRUE(Contains("abc", "b"));
    // A plain std::string::find reports an empty part at position 0. Here it must count as absent,
    // or an account not yet typed would match every page.
    EXPECT_FALSE(Contains("abc", ""));
    EXPECT_FALSE(Contains("", ""));

    EXPECT_TRUE(IsPageOf("https://accounts.g.test/ServiceLogin?x=1", "https://accounts.g.test"));
    // Host names ignore case, and 443 is the default port of https, so both spellings name the
    // same site.
    EXPECT_TRUE(IsPageOf("https://ACCOUNTS.g.test:443/x", "https://accounts.g.test"));
    // The scheme is part of the site: the same host over plain http is a different one.
    EXPECT_FALSE(IsPageOf("http://accounts.g.test/x", "https://accounts.g.test"));
    EXPECT_FALSE(IsPageOf("https://accounts.g.test:8443/x", "https://accounts.g.test"));
    // What stands before the @ is user information, so the host is evil.test; the expected host in
    // the query does not help.
    EXPECT_FALSE(IsPageOf("https://user@evil.test/?accounts.g.test", "https://accounts.g.test"));
    // A base with a path matches whole path segments: /base covers /base/page but not /basement,
    // although the text of the latter begins the same way.
    EXPECT_TRUE(IsPageOf("http://127.0.0.1:5000/base/page", "http://127.0.0.1:5000/base"));
    EXPECT_FALSE(IsPageOf("http://127.0.0.1:5000/basement", "http://127.0.0.1:5000/base"));

    // IsAddress is stricter than IsPageOf: the query is ignored, but the path must be equal, so a
    // further segment makes it another address.
    EXPECT_TRUE(IsAddress("https://logins.d.test/accounts/loginform.do?url=x", "https://logins.d.test/accounts/loginform.do"));
    EXPECT_FALSE(IsAddress("https://logins.d.test/accounts/loginform.do/x", "https://logins.d.test/accounts/loginform.do"));
}

TEST(SignInRules, RequestBodiesCarryEveryValueAsData)
{
    // Values that would add fields or break the query come back exactly as given.
    const std::string clientId = "id&scope=evil";
    const std::string redirect = "urn:ietf:wg:oauth:2.0:oob";
    const auto fields = FakeTokenEndpoint::parseForm(GoogleAuthBody(clientId, redirect, GoogleAuthScope));
    EXPECT_EQ(fields, (FakeTokenEndpoint::Fields{{"client_id", clientId},
                                                 {"redirect_uri", redirect},
                                                 {"scope", GoogleAuthScope},
                                                 {"response_type", "code"}}));
    // The same check for the authorize query, with a space in the id and a query inside the
    // redirect. Passing true is what adds the allow field.
    const auto query = FakeTokenEndpoint::parseForm(DaumAuthorizeQuery("1 2", At.DaumRedirectUri + "?a=b&c", true));
    EXPECT_EQ(query, (FakeTokenEndpoint::Fields{{"client_id", "1 2"},
                                                {"redirect_uri", At.DaumRedirectUri + "?a=b&c"},
                                                {"response_type", "code"},
                                                {"allow", "1"}}));
}

TEST(SignInRules, MailDomainAndAccountLines)
{
    EXPECT_EQ(WithMailSuffix("me", "@gmail.com"), "me@gmail.com");
    EXPECT_EQ(WithMailSuffix("me@gmail.com", "@gmail.com"), "me@gmail.com");
    // An address that already has a domain keeps it, even when it differs from the suffix.
    EXPECT_EQ(WithMailSuffix("me@company.kr", "@gmail.com"), "me@company.kr");
    // An empty account stays empty; adding the suffix would turn "nothing typed" into the account
    // "@gmail.com".
    EXPECT_EQ(WithMailSuffix("", "@gmail.com"), "");

    // kimchi stands before kim on purpose of the search: matching by prefix would stop at the
    // wrong line. The name has to be compared up to the equals sign.
    std::vector<std::string> lines = {"kimchi=1", "kim=2"};
    // The first call replaces the line of a known name in place, the second appends an unknown
    // one. A password may contain an equals sign, so only the first one in a line separates name
    // and password.
    PutDaumAccount(lines, "kim", "new=pw");
    PutDaumAccount(lines, "lee", "3");
    EXPECT_EQ(lines, (std::vector<std::string>{"kimchi=1", "kim=new=pw", "lee=3"}));
    EXPECT_EQ(DaumAccountIndex(lines, "kim"), 1);
    // A name that is merely the beginning of stored names is not found, and -1 says so.
    EXPECT_EQ(DaumAccountIndex(lines, "ki"), -1);
}

} // namespace
