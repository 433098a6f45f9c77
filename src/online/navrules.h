#pragma once
// What the connection window does when a page of the sign-in has loaded.
//
// The window tells the providers' pages apart by their addresses and a few facts read from the
// page. DecidePage takes those facts and the window's sign-in state and answers with the first
// rule that matches and the actions it asks for, in the order they are to be carried out. It
// does nothing itself; the window gathers the facts (one call into the page) and carries out the
// actions.
//
// The rules, first match wins:
//   GoogleNotSupported   address contains "not-supported"                 -> StartGoogleAuth
//   GoogleSettingsLight  address contains "general-light?ref=/settings"   -> StartGoogleAuth
//   GoogleServiceLogin   address contains "ServiceLogin?elo=1"            -> unless the body holds
//                        "accountchooser": SetGoogleRelogin, PressConnect, TypeGooglePasswordSoon
//   GoogleAccountPage    the location, a page of the Google sign-in host, contains the account with
//                        "@" written "%40"                               -> ScrollToBottom,
//                        TypeGooglePasswordSoon
//   GooglePersonalInfo   address contains "/settings/personalinfo"        -> SetGoogleRelogin,
//                        PressConnect
//   GoogleAuthorize      address contains the Google authorization address -> ScrollToBottom
//   GoogleApproval       address contains "oauth2/approval"               -> the code (below)
//   DaumGrantShortcut    the grant shortcut is on and the address contains the Daum authorize
//                        address                                         -> OpenDaumGrant, HideWindow
//   DaumLoginForm        the address is the Daum login form page and account and password are not
//                        empty                                           -> when the body holds
//                        "loginForm": SetDaumLoginStep (2), FillDaumLogin
//   DaumError            address contains "error="                        -> CloseWindow; during an
//                        account switch (stage 7) WarnDaumError, AbandonDaumSignIn instead
//   DaumRedirect         the address is the Daum redirect address          -> CompleteDaumSignIn
//   DaumLoginHost        login step above 0 and the address contains the Daum login host
//                        -> SetDaumLoginStep (step + 1); during an account switch, at step 3, when
//                        the body does not hold "webkit": WarnDaumError, ShowWindow
//
// The approval page: a code (the value of the element "code") read from a page whose body holds the
// typed account is taken (TakeGoogleCode, StoreGoogleAccount when account or password changed,
// StartTokenTimer); a page of another account is refused (ClearGoogleCode, DropTopmost when the
// window was brought up topmost, WarnOtherAccount, EnableConnect); without a code (or with an empty
// one): ClearGoogleCode, EnableConnect.
//
// "Contains" never holds for an empty part: an empty account matches no page.

#include <string>
#include <string_view>
#include <vector>

struct TInstallSettings;

// The caption of each phase and the texts the sign-in shows.
inline constexpr const char *GooglePhaseCaption = "구글 연결";
inline constexpr const char *DaumPhaseCaption = "다음 연결";
inline constexpr const char *OtherGoogleAccountText = "등록된 구글아이디와 다른 아이디입니다.\n다시 접속하시기 바랍니다.";
inline constexpr const char *EnterDaumIdText = "다음 아이디를 입력해주세요.";
inline constexpr const char *DaumSignInErrorText = "다음 접속 오류가 발생하였습니다.";
inline constexpr const char *NoGoogleQuitText = "구글연결이 안되면 무료문자를 쓸 수 없어 프로그램을 종료합니다.";
// Texts of failures the sign-in meets on this machine.
inline constexpr const char *UnstorableCharacterText =
    "아이디나 비밀번호에 저장할 수 없는 문자가 있습니다.\n다른 문자로 입력해주세요.";
inline constexpr const char *GoogleAccountNotSavedText = "구글 계정을 설정 파일(tolvane.ini)에 저장하지 못했습니다.";
inline constexpr const char *DaumAccountNotSavedText = "다음 계정을 계정 파일(daum.dat)에 저장하지 못했습니다.";
inline constexpr const char *NoDaumQuitText = "다음연결이 안되면 다음카페 API를 쓸 수 없어 프로그램을 종료합니다.";

// The scopes asked of Google: Contacts feeds, Calendar and Tasks.
inline constexpr const char *GoogleAuthScope =
    "https://www.google.com/m8/feeds https://www.googleapis.com/auth/calendar https://www.googleapis.com/auth/tasks";

// The stage the main window is in while it switches the Daum account.
inline constexpr int AccountSwitchStage = 7;

// Where the sign-in pages are: the base URLs of the hosts (no trailing "/") and the Daum redirect.
struct TSignInAddresses {
    std::string GoogleSignIn;
    std::string DaumLogin;
    std::string DaumApi;
    std::string DaumRedirectUri;

    // The hosts from the settings ("GoogleSignIn", "DaumLogin", "DaumApi") and the redirect
    // address of the Daum client registration.
    static TSignInAddresses FromSettings(const TInstallSettings &install);

    std::string GoogleAuthorizeUrl() const { return GoogleSignIn + "/o/oauth2/auth"; }
    std::string GoogleSignOutUrl() const { return GoogleSignIn + "/Logout"; }
    std::string DaumLogoutUrl() const { return DaumLogin + "/accounts/logout.do"; }
    std::string DaumLoginFormUrl() const { return DaumLogin + "/accounts/loginform.do"; }
    // With the "?" its query follows.
    std::string DaumAuthorizeUrl() const { return DaumApi + "/oauth2/authorize?"; }
    std::string DaumGrantUrl() const { return DaumApi + "/oauth2/authorize/grant?"; }
};

// What the window read of the loaded page.
struct TPageFacts {
    std::string Url;      // the address of the page that loaded (percent-encoded as sent)
    std::string Location; // the address the browser shows now
    std::string BodyHtml; // the body's HTML; empty when there is none
    bool HasCode = false; // the element "code" is there
    std::string Code;     // its value
    std::string SpanText; // the inner text of the span number 6 (from 0); empty when there is none
};

// The window's state the rules look at.
struct TSignInState {
    std::string GoogleAccount;       // EdGoogle
    std::string Password;            // EdGooglePw: the Google password, later the Daum password
    std::string StoredGoogleAccount; // the settings
    std::string StoredGooglePassword;
    std::string MailSuffix;          // "@" and the Google mail domain
    std::string DaumAccount;         // CbIdList
    bool DaumGrantShortcut = false;
    int DaumLoginStep = 0;
    int StartupStage = 0;
    bool TopmostShown = false;       // the window was brought up topmost for a sign-in
};

enum class TSignInRule {
    None,
    GoogleNotSupported,
    GoogleSettingsLight,
    GoogleServiceLogin,
    GoogleAccountPage,
    GooglePersonalInfo,
    GoogleAuthorize,
    GoogleApproval,
    DaumGrantShortcut,
    DaumLoginForm,
    DaumError,
    DaumRedirect,
    DaumLoginHost,
};

enum class TSignInAction {
    StartGoogleAuth,        // the authorization request to Google
    SetGoogleRelogin,
    PressConnect,           // BtnConnect's handler
    TypeGooglePasswordSoon, // the password typed after a short wait
    ScrollToBottom,         // the page body into view, aligned to its bottom
    TakeGoogleCode,         // GoogleCode := Code, GoogleDisplayName := DisplayName
    ClearGoogleCode,
    EnableConnect,
    StoreGoogleAccount,     // the settings get GoogleAccount and the typed password
    StartTokenTimer,
    DropTopmost,
    WarnOtherAccount,
    OpenDaumGrant,          // the grant shortcut address
    HideWindow,
    SetDaumLoginStep,       // DaumLoginStep := the decision's DaumLoginStep
    FillDaumLogin,          // account and password into the login form, the form sent
    CloseWindow,
    AbandonDaumSignIn,      // the switch ends: the signed-in account stays, the main window goes on
    CompleteDaumSignIn,     // with Code
    WarnDaumError,
    ShowWindow,
};

struct TSignInDecision {
    TSignInRule Rule = TSignInRule::None;
    std::vector<TSignInAction> Actions;
    std::string Code;          // TakeGoogleCode, CompleteDaumSignIn
    std::string DisplayName;   // TakeGoogleCode
    std::string GoogleAccount; // StoreGoogleAccount: as stored, with the mail suffix
    int DaumLoginStep = 0;     // SetDaumLoginStep
};

TSignInDecision DecidePage(const TPageFacts &page, const TSignInState &state, const TSignInAddresses &at);

// ---- pieces of the rules, also used by the window ----

// True when part occurs in text; never for an empty part.
bool Contains(std::string_view text, std::string_view part);

// The account as an address carries it: "@" written "%40".
std::string AccountInAddress(const std::string &account);

// The account with the mail suffix appended when it is not empty and names no mail domain (no "@").
std::string WithMailSuffix(const std::string &account, const std::string &suffix);

// True when url is a page of the site of base (same scheme, host and port) whose path is base's
// path or lies below it. The host compares without regard to case.
bool IsPageOf(std::string_view url, std::string_view base);
// True when url is the page at exactly that address (scheme, host, port and path alike), whatever
// its query.
bool IsAddress(std::string_view url, std::string_view address);

// The code of the Daum redirect: the text of its query after the first "=" up to the next "&" (or
// the end), percent-decoded.
std::string DaumCodeOf(std::string_view redirectUrl);

// The body of the Google authorization request, every value form-encoded.
std::string GoogleAuthBody(const std::string &clientId, const std::string &redirectUri, const std::string &scope);
// The query of the Daum authorize page; with allow, "&allow=1" follows (the grant shortcut).
std::string DaumAuthorizeQuery(const std::string &clientId, const std::string &redirectUri, bool allow);

// The account list with the line of that account replaced by "account=password", or the line
// appended when the account has none.
void PutDaumAccount(std::vector<std::string> &lines, const std::string &account, const std::string &password);
// The index of the account's line; -1 when there is none.
int DaumAccountIndex(const std::vector<std::string> &lines, const std::string &account);
