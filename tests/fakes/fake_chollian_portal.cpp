/*
 * Plays the portal from login to sent message, so that a driver can be run against it and its
 * steps read back. A request for the start address gets the login form or, with the session
 * cookie, the page the switches select; a login post is recorded and redirected back to that
 * address. The scripts in the served pages report their calls to /rec/event, where they are
 * gathered into the records the getters return. Switches and records share one mutex, which the
 * request handlers take as well as the setters and getters.
 */
#include "fake_chollian_portal.h"

#include "portal_pages.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace fakes {

namespace {

const char *const kCookie = "chollian_fake_session";
const char *const kStart = "/mjoy/cholon/mobile2.php";
const char *const kConfirm = "/mjoy/sms/confirm.php";

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// The handlers capture this, so the servers must not outlive the object they were set up by. Both
// login hosts share loginReply(), so a login over the untrusted one is recorded and answered the
// same way.
FakeChollianPortal::FakeChollianPortal(std::string userId, std::string password)
    : untrusted_(FakeHttpServer::Scheme::Https), userId_(std::move(userId)), password_(std::move(password)),
      sessionToken_(portalSessionToken())
{
    mobile_.handle("GET", kStart, [this](const RecordedRequest &r) { return startPage(r); });
    mobile_.handle("POST", "/rec/event", [this](const RecordedRequest &r) {
        // With exceptions off, malformed JSON gives a discarded value, which is no object and so
        // ends in the 400 below.
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (!body.is_object())
            return FakeReply(400, "no record");
        const std::string event = body.value("event", "");
        std::lock_guard<std::mutex> lock(mutex_);
        if (event == "ExecuteSubmit") {
            ++executeSubmits_;
        } else if (event == "add") {
            // Numbers wait here until the next sendMsg takes them: two adds and a sendMsg give one
            // message with two recipients, and the message after it starts with none.
            adds_.push_back(body.value("number", ""));
        } else if (event == "sendMsg") {
            SentMessage sent;
            sent.recipients = adds_;
            adds_.clear();
            sent.msg = body.value("msg", "");
            sent.phone = body.value("phone", "");
            // An argument that is not a number is kept as -1, so the others keep their positions.
            for (const auto &a : body.value("args", nlohmann::json::array()))
                sent.args.push_back(a.is_number() ? a.get<int>() : -1);
            sends_.push_back(sent);
            // The page's sendMsg() compares this answer with "popup" to decide whether to open the
            // confirmation window.
            return FakeReply(200, noConfirmPopup_ ? "none" : "popup");
        } else if (event == "closePop") {
            // The pop-up does not say which message it belongs to, so its argument goes to the
            // latest one; before any send it is dropped.
            if (!sends_.empty())
                sends_.back().closePops.push_back(body.value("arg", ""));
        }
        return FakeReply(200, "ok");
    });
    mobile_.reply("GET", kConfirm,
                  portalPage(std::string("<html><head><title>전송 확인</title><script>") + kPortalRecordScript +
                       "function closePop(x) { rec('closePop', { arg: x }); window.close(); }</script></head>"
                       "<body>문자가 접수되었습니다.</body></html>"));
    login_.handle("POST", "/login/login.php", [this](const RecordedRequest &r) { return loginReply(r); });
    untrusted_.handle("POST", "/login/login.php", [this](const RecordedRequest &r) { return loginReply(r); });
}

FakeReply FakeChollianPortal::loginReply(const RecordedRequest &r)
{
    Login login{r.formField("username"), r.formField("passwd")};
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the check, so refused logins show up in logins() too.
    logins_.push_back(login);
    const std::string start = mobile_.baseUrl() + kStart;
    if (login.username != userId_ || login.passwd != password_)
        return portalRedirect(start);
    // Cookies are not separated by port, so one set by the login host also reaches the mobile host
    // on the same address. Path=/ is needed because the default path would be /login, which does
    // not cover the start address.
    return portalRedirect(start, {{"Set-Cookie", std::string(kCookie) + "=" + sessionToken_ + "; Path=/"}});
}

FakeReply FakeChollianPortal::startPage(const RecordedRequest &r)
{
    const bool loggedIn = r.header("Cookie").find(std::string(kCookie) + "=" + sessionToken_) != std::string::npos;
    // loginPage() locks mutex_ itself and std::mutex is not recursive, so this branch has to come
    // before the lock below.
    if (!loggedIn)
        return portalPage(loginPage());
    std::lock_guard<std::mutex> lock(mutex_);
    // Only logged-in requests use up the notices, and they go before the password page. With two
    // notices and a password change set, loads one and two show the notice, the third the password
    // page, and the fourth the SMS page or the empty one.
    if (noticeTimes_ > 0) {
        --noticeTimes_;
        return portalPage("<html><head><title>천리안 안내</title></head><body><h3>개인정보도용 피해 예방 안내</h3>"
                    "<p>비밀번호를 주기적으로 바꾸세요.</p></body></html>");
    }
    if (passwordChange_) {
        passwordChange_ = false;
        return portalPage("<html><head><title>천리안 안내</title></head><body><h3>비밀번호 변경 안내</h3>"
                    "<p>오래된 비밀번호입니다.</p></body></html>");
    }
    if (emptyPage_)
        return portalPage("<html><head><title>천리안</title></head><body></body></html>");
    return portalPage(smsPage());
}

std::string FakeChollianPortal::loginPage() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string action = (securityWarning_ ? untrusted_.baseUrl() : login_.baseUrl()) + "/login/login.php";
    std::string html = "<html><head><title>천리안 로그인</title><script>";
    html += kPortalRecordScript;
    if (!noSubmitFunction_)
        html += "function ExecuteSubmit() { rec('ExecuteSubmit'); document.forms['loginForm'].submit(); }\n";
    html += "</script></head><body><form name=\"loginForm\" method=\"post\" action=\"" + action + "\">"
            "<input name=\"username\"><input type=\"password\" name=\"passwd\" value=\"\"></form></body></html>";
    return html;
}

// Reads the switches without locking; the caller must hold mutex_, as startPage() does.
std::string FakeChollianPortal::smsPage() const
{
    std::string html = "<html><head><title>천리안 SMS</title><script>";
    html += kPortalRecordScript;
    // The field is emptied after each call, so every recipient has to be entered anew before
    // addRecv1() is called again.
    html += "function addRecv1() { var e = document.getElementsByName('recv_temp')[0]; rec('add', { number: e.value }); e.value = ''; }\n"
            "function sendMsg(a, b, c) {\n"
            "  var answer = rec('sendMsg', { args: [a, b, c], msg: document.getElementsByName('msg')[0].value,"
            " phone: document.getElementsByName('phone')[0].value });\n"
            "  if (answer === 'popup') window.open('" + mobile_.baseUrl() + kConfirm + "', 'confirm', 'width=300,height=200');\n"
            "}\n</script></head><body>";
    // The id "user1" appears as "USER1", or exactly as the constructor got it when the switch is
    // set.
    html += "<p>" + escapeHtml(lowerCaseOnly_ ? userId_ : upper(userId_)) + "님의 문자 서비스</p>";
    html += "<p>무료 문자 <input name=\"remainFree\" value=\"" + escapeHtml(freeCount_) + "\" readonly>건</p>";
    html += "<input name=\"phone\" value=\"" + escapeHtml(ownNumber_) + "\">";
    html += "<textarea name=\"msg\"></textarea><input name=\"recv_temp\"></body></html>";
    return html;
}

// The untrusted host is not among these; a driver gets to it only through the login form's action.
PortalHosts FakeChollianPortal::hosts() const
{
    PortalHosts h;
    h.ChollianMobile = mobile_.baseUrl();
    h.ChollianLogin = login_.baseUrl();
    return h;
}

void FakeChollianPortal::setFreeCount(const std::string &count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    freeCount_ = count;
}

void FakeChollianPortal::setOwnNumber(const std::string &number)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ownNumber_ = number;
}

void FakeChollianPortal::setNoticeTimes(int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    noticeTimes_ = times;
}

void FakeChollianPortal::setPasswordChange(bool once)
{
    std::lock_guard<std::mutex> lock(mutex_);
    passwordChange_ = once;
}

void FakeChollianPortal::setEmptyPage(bool empty)
{
    std::lock_guard<std::mutex> lock(mutex_);
    emptyPage_ = empty;
}

void FakeChollianPortal::setLowerCaseIdOnly(bool lower)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lowerCaseOnly_ = lower;
}

void FakeChollianPortal::setSecurityWarning(bool warn)
{
    std::lock_guard<std::mutex> lock(mutex_);
    securityWarning_ = warn;
}

void FakeChollianPortal::setNoConfirmPopup(bool none)
{
    std::lock_guard<std::mutex> lock(mutex_);
    noConfirmPopup_ = none;
}

void FakeChollianPortal::setNoSubmitFunction(bool none)
{
    std::lock_guard<std::mutex> lock(mutex_);
    noSubmitFunction_ = none;
}

std::vector<FakeChollianPortal::Login> FakeChollianPortal::logins() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_;
}

int FakeChollianPortal::executeSubmits() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return executeSubmits_;
}

std::vector<FakeChollianPortal::SentMessage> FakeChollianPortal::sends() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sends_;
}

// Counts logged-out loads and the returns after a login as well. It reads the server's own request
// log, not the members under mutex_.
int FakeChollianPortal::startHits() const { return static_cast<int>(mobile_.requests("GET", kStart).size()); }

} // namespace fakes
