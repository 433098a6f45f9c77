/*
 * Plays a text-message portal with three local servers: a login host, a mobile host and a zone
 * host. A start page without a session redirects to the login page, whose form sets a cookie and
 * leads back to the address it carried in urlcd. The message page's scripts then report each step
 * to /rec/event, where a message is gathered in pending_ and moved to sends_ when the confirmation
 * popup calls SendAction. Handlers run on server threads and the setters on the test's, so both
 * lock mutex_, which loggedIn() takes itself and smsBody() expects to be held already.
 */
#include "fake_kt_portal.h"

#include "portal_pages.h"

#include <nlohmann/json.hpp>


namespace fakes {

namespace {

const char *const kCookie = "kt_fake_session";
const char *const kMobileStart = "/MustOllehWeb/msgSend/start.asp";
const char *const kZoneStart = "/smsNbell/sms.zone";
const char *const kMobileBeforeCheck = "/MustOllehWeb/msgSend/MsgBeforeCheck.asp";
const char *const kZoneBeforeCheck = "/MustOllehWeb/msgZone/send/MsgBeforeCheck.asp";
// The confirmation popup opens this page on the mobile host and the next one on the zone host,
// whichever host it came from.
const char *const kBlank = "/MustOllehWeb/msgSend/popup/blank.asp";
const char *const kAfterSend = "/MustOllehWeb/msgZone/send/sendAfter.asp";

// The raw text after "urlcd=" (the login address carries the start address unencoded).
std::string urlcdOf(const RecordedRequest &r)
{
    const std::size_t at = r.query.find("urlcd=");
    return at == std::string::npos ? std::string() : r.query.substr(at + 6);
}

} // namespace

// The handlers capture this and read the settings when a request comes, so a setter takes effect
// on the next request without scripting the routes again.
FakeKtPortal::FakeKtPortal(std::string userId, std::string password)
    : userId_(std::move(userId)), password_(std::move(password)), sessionToken_(portalSessionToken())
{
    login_.handle("GET", "/wamui/AthWeb.do", [this](const RecordedRequest &r) {
        // A browser that is logged in already goes on at once.
        if (loggedIn(r))
            return portalRedirect(urlcdOf(r));
        return portalPage(loginPage(urlcdOf(r), r.hasParam("fail")));
    });
    // The login page polls this. An empty answer means that the captcha is not solved yet, so the
    // form is not sent.
    login_.handle("GET", "/captcha/state", [this](const RecordedRequest &) {
        std::lock_guard<std::mutex> lock(mutex_);
        return FakeReply(200, captchaSolved_ ? captcha_ : std::string());
    });
    login_.handle("POST", "/wamui/AthWebProc.do", [this](const RecordedRequest &r) {
        Login login{r.formField("userId"), r.formField("password1"), r.formField("captcha"),
                    r.formField("userIdTyped") == "1", r.formField("password1Typed") == "1"};
        const std::string urlcd = r.formField("urlcd");
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the check, so logins() holds failed attempts too.
        logins_.push_back(login);
        if (login.id != userId_ || login.password != password_ || login.captcha != captcha_) {
            // Without this the page shown after the failure would read the old captcha on its next
            // poll and submit again by itself.
            captchaSolved_ = false;
            // fail=1 stands before urlcd because urlcdOf takes everything that follows "urlcd=".
            return portalRedirect("/wamui/AthWeb.do?fail=1&urlcd=" + urlcd);
        }
        const FakeReply::Headers cookie{{"Set-Cookie", std::string(kCookie) + "=" + sessionToken_ + "; Path=/"}};
        // Each outcome sets the cookie, so even after the password notice or the login host's own
        // page a visit to a start page counts as logged in.
        switch (outcome_) {
        case Outcome::StartPage: return portalRedirect(urlcd, cookie);
        case Outcome::PasswordChange:
            return portalPage("<html><head><title>문자보내기 - 비밀번호 안내</title></head><body><p>비밀번호를 변경해 주세요.</p>"
                        "<a href=\"" + urlcd + "\">다음에 변경</a></body></html>",
                        cookie);
        case Outcome::LoginHostPage:
            return portalPage("<html><head><title>올레 [폰서비스] 문자보내기</title></head><body><p>로그인 정보를 확인할 수 "
                        "없습니다.</p></body></html>",
                        cookie);
        }
        return FakeReply(500, "no outcome");
    });

    // Collects one message from the events of the page and its popup: reset, then add for each
    // recipient, click, and SendAction. The text of the answer tells the script whether to open
    // the next window.
    const auto record = [this](const RecordedRequest &r) {
        // With exceptions turned off, malformed JSON gives a discarded value, which is not an
        // object and so gets the 400.
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (!body.is_object())
            return FakeReply(400, "no record");
        const std::string event = body.value("event", "");
        std::lock_guard<std::mutex> lock(mutex_);
        if (event == "reset") {
            // Drops whatever an unfinished message had gathered. listReset then shows in the sent
            // message that the page's list was cleared first.
            pending_ = SentMessage{};
            pending_.listReset = true;
        } else if (event == "add") {
            // Numbers are kept in the order they were added, repeated ones included.
            pending_.recipients.push_back(body.value("number", ""));
        } else if (event == "click") {
            pending_.text = body.value("text", "");
            pending_.placeholderHidden = body.value("placeholderHidden", false);
            if (noPreSendPopup_)
                return FakeReply(200, "none");
            // sendClick opens the popup for either word; the popup's handler reads identityCheck_
            // again to choose its text.
            return FakeReply(200, identityCheck_ ? "identity" : "check");
        } else if (event == "alert?") {
            return FakeReply(200, alertOnSmsPage_ ? "yes" : "no");
        } else if (event == "SendAction") {
            pending_.confirmed = true;
            // The only place where a message enters sends_; one that was clicked but not confirmed
            // stays in pending_.
            sends_.push_back(pending_);
            // Cleared so that the next message does not inherit these recipients.
            pending_ = SentMessage{};
            return FakeReply(200, noAfterSendPage_ ? "none" : "after");
        }
        return FakeReply(200, "ok");
    };
    // Builds the confirmation popup. SendAction is defined on the identity page as well; only the
    // visible body differs.
    const auto beforeCheck = [this](const RecordedRequest &) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string html = "<html><head><title>문자 발송 확인</title><script>";
        html += kPortalRecordScript;
        // The event is reported before any window opens, so the send is recorded even when the
        // after-send page is turned off.
        html += "function SendAction() { var a = rec('SendAction');"
                " window.open('" + mobile_.baseUrl() + kBlank + "', 'blank', 'width=100,height=100');"
                " if (a === 'after') window.open('" + zone_.baseUrl() + kAfterSend + "', 'after', 'width=300,height=200'); }\n";
        html += "</script></head><body>";
        html += identityCheck_ ? "<p>본인인증이 필요합니다.</p><a href=\"#\">인증번호 받기</a>" : "<p>문자를 보내시겠습니까?</p>";
        html += "</body></html>";
        return portalPage(html);
    };
    // The message page can come from either host, so both take its events.
    for (FakeHttpServer *host : {&mobile_, &zone_})
        host->handle("POST", "/rec/event", record);
    mobile_.handle("GET", kMobileBeforeCheck, beforeCheck);
    zone_.handle("GET", kZoneBeforeCheck, beforeCheck);
    // The editor frame is loaded by a relative address, so each host serves its own. sendClick
    // reads the frame's document, which a browser allows only within one origin.
    mobile_.reply("GET", "/MustOllehWeb/msgSend/editor.asp", portalPage("<html><body></body></html>"));
    zone_.reply("GET", "/MustOllehWeb/msgSend/editor.asp", portalPage("<html><body></body></html>"));
    mobile_.reply("GET", kBlank, portalPage("<html><head><title>blank</title></head><body>&nbsp;</body></html>"));
    zone_.reply("GET", kAfterSend, portalPage("<html><head><title>전송 완료</title></head><body>문자가 전송되었습니다.</body></html>"));

    mobile_.handle("GET", kMobileStart, [this](const RecordedRequest &r) {
        // Asked before mutex_ is locked below: loggedIn() locks it too, and a std::mutex must not
        // be locked twice by one thread.
        if (!loggedIn(r))
            return portalRedirect(login_.baseUrl() + "/wamui/AthWeb.do?urlcd=" + mobileStartUrl());
        std::lock_guard<std::mutex> lock(mutex_);
        std::string title = "올레 [폰서비스] 문자보내기";
        if (pageError_)
            title = "페이지 오류 - " + title;
        // The script polls every 100 ms. It sets window.alerted before it calls alert, so a page
        // shows the message once at most.
        std::string html = "<html><head><title>" + title + "</title><script>";
        html += kPortalRecordScript;
        // The page's message comes when the test says so.
        html += "setInterval(function () { if (window.alerted) return; if (rec('alert?') === 'yes') {"
                " window.alerted = true; alert('세션이 만료되었습니다.'); } }, 100);\n";
        html += "</script>";
        // smsBody reads the settings without locking, so the lock taken above must still be held
        // here.
        html += smsBody(mobile_.baseUrl(), kMobileBeforeCheck);
        return portalPage(html);
    });
    zone_.handle("GET", kZoneStart, [this](const RecordedRequest &r) {
        // The query must match to the letter, the repeated wbResult included; anything else gets
        // 404 even with a session.
        if (r.query != "menuid=151000&wbResult=Y&wbResult=Y&cfmsvcadv=zone")
            return FakeReply(404, "no such page");
        if (!loggedIn(r))
            return portalRedirect(login_.baseUrl() + "/wamui/AthWeb.do?urlcd=" + zoneStartUrl());
        // Only the outer page. The message form is in the iframe, so a client has to enter the
        // frame to reach its fields.
        return portalPage("<html><head><title>올레 문자 zone</title></head><body><h2>인터넷 문자</h2>"
                    "<iframe id=\"the_iframe\" name=\"the_iframe\" src=\"/smsNbell/frame.zone\" width=\"700\" "
                    "height=\"500\"></iframe></body></html>");
    });
    zone_.handle("GET", "/smsNbell/frame.zone", [this](const RecordedRequest &r) {
        // Unlike the start page, the frame does not redirect to the login when there is no
        // session.
        if (!loggedIn(r))
            return FakeReply(403, "no session");
        std::lock_guard<std::mutex> lock(mutex_);
        std::string html = "<html><head><script>";
        html += kPortalRecordScript;
        html += "</script>";
        html += smsBody(zone_.baseUrl(), kZoneBeforeCheck);
        return portalPage(html);
    });
}

// True through setLoggedIn or through the session cookie. Callers must not hold mutex_.
bool FakeKtPortal::loggedIn(const RecordedRequest &r) const
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (loggedIn_)
            return true;
    }
    // A substring search, since the Cookie header may carry other cookies around this one.
    return r.header("Cookie").find(std::string(kCookie) + "=" + sessionToken_) != std::string::npos;
}

PortalHosts FakeKtPortal::hosts() const
{
    PortalHosts h;
    h.KtLogin = login_.baseUrl();
    h.KtZone = zone_.baseUrl();
    h.KtMobile = mobile_.baseUrl();
    // None of the three servers stands for this host, so it gets a fixed local address.
    h.KtMain = "http://127.0.0.1:9";
    return h;
}

// Takes all it shows from its arguments and reads no guarded setting, so it is called without the
// lock.
std::string FakeKtPortal::loginPage(const std::string &urlcd, bool alert) const
{
    std::string html = "<html><head><title>올레 로그인</title><script>";
    // typed gathers only real key presses that give one character. Typing k, i, m gives "kim",
    // equal to the field, so the flag is 1; a value set by script leaves typed empty and the flag
    // 0. A correction with Backspace also gives 0, as typed keeps the deleted character.
    // beforeSubmit is called by hand because submit() fires no submit event, and window.sent stops
    // a second submission.
    html += R"JS(
var typed = { userId: '', password1: '' };
function onKey(e) { if (e.isTrusted && e.key.length === 1) typed[e.target.name] += e.key; }
function beforeSubmit() {
  var f = document.forms['authWebOlleh'];
  f.userIdTyped.value = (typed.userId !== '' && typed.userId === f.userId.value) ? '1' : '0';
  f.password1Typed.value = (typed.password1 !== '' && typed.password1 === f.password1.value) ? '1' : '0';
}
// The user types the captcha and sends the form.
setInterval(function () {
  if (window.sent) return;
  var x = new XMLHttpRequest(); x.open('GET', '/captcha/state', false); x.send();
  if (x.responseText === '') return;
  window.sent = true;
  var f = document.forms['authWebOlleh'];
  f.captcha.value = x.responseText;
  beforeSubmit();
  f.submit();
}, 100);
)JS";
    if (alert)
        html += "window.addEventListener('load', function () { alert('아이디 또는 비밀번호가 일치하지 않습니다.'); });\n";
    // The address is escaped for the attribute and the browser undoes that, so the form posts back
    // the same urlcd, with its & characters intact.
    html += "</script></head><body><form name=\"authWebOlleh\" id=\"authWebOlleh\" method=\"post\" action=\"/wamui/AthWebProc.do\">"
            "<input type=\"hidden\" name=\"urlcd\" value=\"" + escapeHtml(urlcd) + "\">"
            "<input id=\"userId\" name=\"userId\" onkeydown=\"onKey(event)\">"
            "<input type=\"password\" id=\"password1\" name=\"password1\" onkeydown=\"onKey(event)\">"
            "<input type=\"hidden\" name=\"userIdTyped\" value=\"0\"><input type=\"hidden\" name=\"password1Typed\" value=\"0\">"
            "<img alt=\"보안문자\"><input id=\"captcha\" name=\"captcha\"></form></body></html>";
    return html;
}

// The caller holds mutex_, as the free count, own number and refusal are read here. Both hosts use
// this body and differ in the confirmation address.
std::string FakeKtPortal::smsBody(const std::string &host, const std::string &beforeCheckPath) const
{
    std::string html = "<script>";
    // Nothing in the page calls recvPhone_init or _directAddListBtn; they are there for whoever
    // drives the page. Adding a number empties the field for the next one. sendClick returns false
    // so that the link's "#" is not followed.
    html += R"JS(
function recvPhone_init() { rec('reset'); }
function _directAddListBtn() { var e = document.getElementById('recvPhone'); rec('add', { number: e.value }); e.value = ''; }
function sendClick() {
  var ed = document.getElementById('frmEdit').contentDocument.body;
  var a = rec('click', { text: ed.textContent, placeholderHidden: document.getElementById('initmsg').style.display === 'none' });
  if (a !== 'none') window.open(BEFORE_CHECK, 'before', 'width=300,height=200');
  return false;
}
)JS";
    // Declared after the functions that use it, which works because sendClick reads it only when
    // clicked.
    html += "var BEFORE_CHECK = '" + host + beforeCheckPath + "';\n</script></head><body>";
    html += "<p>남은 무료문자 <span id=\"_freeSMS\">" + escapeHtml(freeCount_) + "</span>건</p>";
    html += "<input id=\"sendPhone\" name=\"sendPhone\" value=\"" + escapeHtml(ownNumber_) + "\">";
    // The notice is in the page either way and only its display style changes, so a client must
    // check that it is visible, not that it exists.
    html += std::string("<div id=\"wrapS1\" style=\"display:") + (refused_ ? "block" : "none") +
            "\">KT 정회원만 이용할 수 있습니다.</div>";
    html += "<div id=\"initmsg\">메시지를 입력하세요</div>"
            "<iframe id=\"frmEdit\" name=\"frmEdit\" src=\"/MustOllehWeb/msgSend/editor.asp\" width=\"300\" height=\"100\"></iframe>"
            "<input id=\"recvPhone\" name=\"recvPhone\">"
            "<a href=\"#\" class=\"sendsms_btn_1\" onclick=\"return sendClick()\">보내기</a></body></html>";
    return html;
}

// The text given here is also the one the login check compares with, so any non-empty text works.
// The login page picks it up on its next poll.
void FakeKtPortal::solveCaptcha(const std::string &captcha)
{
    std::lock_guard<std::mutex> lock(mutex_);
    captchaSolved_ = true;
    captcha_ = captcha;
}

void FakeKtPortal::setOutcome(Outcome outcome)
{
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = outcome;
}

// Shown from the next load of the message page; one that is already open keeps its old number.
void FakeKtPortal::setFreeCount(const std::string &count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    freeCount_ = count;
}

void FakeKtPortal::setOwnNumber(const std::string &number)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ownNumber_ = number;
}

void FakeKtPortal::setRefused(bool refused)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refused_ = refused;
}

// Changes both the answer to a click and the text of the confirmation popup.
void FakeKtPortal::setIdentityCheck(bool needed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    identityCheck_ = needed;
}

void FakeKtPortal::setNoPreSendPopup(bool none)
{
    std::lock_guard<std::mutex> lock(mutex_);
    noPreSendPopup_ = none;
}

// The message still counts as sent; only the window after it is left out.
void FakeKtPortal::setNoAfterSendPage(bool none)
{
    std::lock_guard<std::mutex> lock(mutex_);
    noAfterSendPage_ = none;
}

// Only the mobile page polls for this; the zone frame has no such script.
void FakeKtPortal::setAlertOnSmsPage(bool alert)
{
    std::lock_guard<std::mutex> lock(mutex_);
    alertOnSmsPage_ = alert;
}

// Puts the error words before the usual title of the mobile page; its body stays the same.
void FakeKtPortal::setPageError(bool error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pageError_ = error;
}

// false only ends the override: a browser that already has the session cookie stays logged in.
void FakeKtPortal::setLoggedIn(bool loggedIn)
{
    std::lock_guard<std::mutex> lock(mutex_);
    loggedIn_ = loggedIn;
}

std::vector<FakeKtPortal::Login> FakeKtPortal::logins() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_;
}

// Returns a copy of the confirmed messages, oldest first.
std::vector<FakeKtPortal::SentMessage> FakeKtPortal::sends() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sends_;
}

// Counts requests that were only redirected to the login too, but not loads of the zone's inner
// frame. No lock is needed here because requests() locks its own server's log.
int FakeKtPortal::smsPageHits() const
{
    return static_cast<int>(mobile_.requests("GET", kMobileStart).size() + zone_.requests("GET", kZoneStart).size());
}

} // namespace fakes
