/*
 * Stands in for a portal that sends text messages: one local server holds the start and login
 * pages, a second one holds the frame in which the message is written and sent. The start page
 * needs the session cookie, which the login post sets once the captcha and the password check have
 * passed; the start page then loads the frame from the second server. Scripts in the pages post
 * what happens back to their own host, where handlers record it for the test to read. Setters
 * choose how the next request is answered, and the mutex guards that choice together with the
 * records.
 */
#include "fake_skt_portal.h"

#include <nlohmann/json.hpp>

#include <random>

namespace fakes {

namespace {

const char *const kHtml = "text/html; charset=utf-8";
const char *const kCookie = "skt_fake_session";

// Two random numbers written one after the other as decimal digits, which need no quoting in a
// cookie.
std::string randomToken()
{
    std::random_device rd;
    std::uniform_int_distribution<unsigned> d;
    return std::to_string(d(rd)) + std::to_string(d(rd));
}

// Takes finished HTML, unlike a helper that adds the frame of the document; callers escape the
// values they insert.
FakeReply page(const std::string &html, FakeReply::Headers headers = {})
{
    return FakeReply(200, html, kHtml, std::move(headers));
}

FakeReply redirect(const std::string &to, FakeReply::Headers headers = {})
{
    // Added to the caller's headers, so a login answer can carry its cookie and the new address
    // together.
    headers.emplace_back("Location", to);
    return FakeReply(302, "", kHtml, std::move(headers));
}

// Posts a JSON record to the page's own host and gives the answer's text (synchronous, so the record is
// there before the page goes on).
const char *const kRecordScript = R"JS(
function rec(path, obj) {
  var x = new XMLHttpRequest();
  x.open('POST', path, false);
  x.setRequestHeader('Content-Type', 'application/json');
  x.send(JSON.stringify(obj || {}));
  return x.responseText;
}
)JS";

} // namespace

FakeSktPortal::FakeSktPortal(std::string userId, std::string password)
    : userId_(std::move(userId)), password_(std::move(password)), sessionToken_(randomToken())
{
    const std::string startPath = "/normal.do";
    portal_.handle("GET", startPath, [this](const RecordedRequest &r) {
        // Compared as a whole string, so the same parameters in another order get the 404 as well.
        // The redirect after a login uses exactly this query.
        if (r.query != "serviceId=S_ETC_0031&viewId=V_CENT0415")
            return FakeReply(404, "no such page");
        if (r.header("Cookie").find(std::string(kCookie) + "=" + sessionToken_) == std::string::npos)
            return redirect("/login/login.do");
        return page(smsPage());
    });
    // A null argument asks for the fresh form: empty fields and the notice pop-up.
    portal_.handle("GET", "/login/login.do", [this](const RecordedRequest &) { return page(loginPage(nullptr)); });
    portal_.handle("POST", "/rec/chkMainValue", [this](const RecordedRequest &) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++chkMainValue_;
        return FakeReply(200, "ok");
    });
    // The login page shown for a captcha asks this every 100 ms; "solved" makes it submit itself.
    portal_.handle("GET", "/captcha/state", [this](const RecordedRequest &) {
        std::lock_guard<std::mutex> lock(mutex_);
        return FakeReply(200, captchaSolved_ ? "solved" : "open");
    });
    portal_.handle("POST", "/login/loginProc.do", [this](const RecordedRequest &r) {
        // by_user is "0" in the form as served and becomes "1" only when the page's script submits
        // after the captcha, so a test can tell that login from one submitted by the program.
        Login login{r.formField("login_id"), r.formField("login_pw"), r.formField("by_user") == "1"};
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded ahead of every check, so a login with a captcha in the way gives two entries:
        // the first attempt and the one sent after solving.
        logins_.push_back(login);
        // Comes before the password check, so even a wrong password gets the captcha page first.
        // The form comes back filled with what was posted, ready to be submitted again.
        if (captchaNeeded_ && !captchaSolved_)
            return page(loginPage(&login));
        if (login.id != userId_ || login.password != password_)
            return page("<html><head><title>로그인 결과</title></head><body><p>등록되지 않은 아이디이거나 "
                        "비밀번호가 틀립니다.</p></body></html>");
        // Set for all three outcomes, so even after the identity check page the browser holds a
        // session, and the start page would open.
        const FakeReply::Headers cookie{{"Set-Cookie", std::string(kCookie) + "=" + sessionToken_ + "; Path=/"}};
        switch (outcome_) {
        case Outcome::StartPage: return redirect("/normal.do?serviceId=S_ETC_0031&viewId=V_CENT0415", cookie);
        case Outcome::IdentityCheck:
            return page("<html><head><title>본인인증</title></head><body><img src=\"/twd/img/global/h2_certify_ipin.png\">"
                        "<p>본인인증이 필요합니다.</p></body></html>",
                        cookie);
        case Outcome::SmsPicture:
            return page("<html><head><title>마이 페이지</title></head><body><img src=\"/twd/img/mypage/h1_sms_send.png\">"
                        "<p>문자</p></body></html>",
                        cookie);
        }
        // Reached only if outcome_ holds none of the values above.
        return FakeReply(500, "no outcome");
    });
    portal_.reply("GET", "/common/popup/popup_notice_pw.html",
                  page("<html><head><title>알림</title></head><body>비밀번호 변경 안내</body></html>"));

    // Built anew for each request, so a changed number or count shows at the next load of the
    // frame. framePage() locks the mutex itself and is therefore called without it.
    message_.handle("GET", "/sms/ifr_body.html", [this](const RecordedRequest &) { return page(framePage()); });
    message_.handle("POST", "/sms/send", [this](const RecordedRequest &r) {
        // With exceptions turned off, bad JSON yields a discarded value that is not an object; the
        // send is then recorded with empty fields instead of being lost.
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        SentMessage sent;
        if (body.is_object()) {
            sent.userMdn = body.value("userMdn", "");
            sent.text = body.value("text", "");
            for (const auto &n : body.value("recipients", nlohmann::json::array()))
                sent.recipients.push_back(n.get<std::string>());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded whatever confirm_ says, so a test of a missing confirmation can still see that
        // the message arrived. The word returned below is what the frame's script acts on.
        sends_.push_back(sent);
        switch (confirm_) {
        case Confirm::Dialog: return FakeReply(200, "dialog");
        case Confirm::Alert: return FakeReply(200, "alert");
        case Confirm::Nothing: return FakeReply(200, "nothing");
        }
        return FakeReply(200, "nothing");
    });
    message_.handle("POST", "/sms/ok", [this](const RecordedRequest &) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts presses of the dialog's button, which posts here before it removes the dialog.
        ++okClicks_;
        return FakeReply(200, "ok");
    });
    message_.reply("GET", "/html/savemsg/popup.html",
                   page("<html><head><title>저장된 메시지</title></head><body>저장된 메시지</body></html>"));
}

// Gives the program the local addresses in place of the real hosts; other members of PortalHosts
// keep their defaults.
PortalHosts FakeSktPortal::hosts() const
{
    PortalHosts h;
    h.SktPortal = portal_.baseUrl();
    h.SktMessage = message_.baseUrl();
    return h;
}

std::string FakeSktPortal::startUrl() const { return PortalStartUrl(hosts(), 0); }

std::string FakeSktPortal::smsPage() const
{
    // The frame and the pop-up both come from the message server, another origin than this page
    // because its port differs, so scripts of this page cannot reach into the frame's document.
    const std::string msg = message_.baseUrl();
    return "<html><head><title>문자보내기 T</title><script>window.addEventListener('load', function () {"
           " window.open('" + msg + "/html/savemsg/popup.html', 'savemsg', 'width=300,height=200'); });</script>"
           "</head><body><h2>문자보내기</h2><iframe id=\"ifr_body\" name=\"ifr_body\" src=\"" + msg +
           "/sms/ifr_body.html\" width=\"700\" height=\"500\"></iframe></body></html>";
}

// Builds the form in two states: null gives an empty form that opens a notice pop-up, a login
// gives a filled form that waits for the captcha. It reads nothing but its argument and takes no
// lock, which lets the login handler call it with the mutex held.
std::string FakeSktPortal::loginPage(const Login *filled) const
{
    // The bare "<" is harmless here, since HTML reads the content of a title as text up to its end
    // tag.
    std::string html = "<html><head><title>로그인 < 생각대로 이루어지는 세상</title><script>";
    html += kRecordScript;
    // The record is posted synchronously, so the count has gone up before the form is submitted.
    html += "function chkMainValue() { rec('/rec/chkMainValue'); document.getElementById('loginForm').submit(); }\n";
    // The timer keeps running until the next page replaces this one, so window.sent makes sure the
    // form goes out once. This path submits directly, so chkMainValueCalls() does not rise with
    // it.
    if (filled) {
        // Waits for the user to type the captcha, then logs in as the user would.
        html += "setInterval(function () { var x = new XMLHttpRequest(); x.open('GET', '/captcha/state', false); x.send();"
                " if (x.responseText === 'solved' && !window.sent) { window.sent = true;"
                " document.getElementById('by_user').value = '1'; document.getElementById('loginForm').submit(); } }, 100);\n";
    } else {
        html += "window.addEventListener('load', function () { window.open('/common/popup/popup_notice_pw.html', 'notice',"
                " 'width=300,height=200'); });\n";
    }
    // Escaping keeps a quote in the id or password from ending the value attribute. The 1500px
    // block pushes the captcha field below the visible part of any lower window, so it has to be
    // scrolled to.
    html += "</script></head><body><form id=\"loginForm\" name=\"loginForm\" method=\"post\" action=\"/login/loginProc.do\">"
            "<input id=\"login_id\" name=\"login_id\" value=\"" +
            (filled ? escapeHtml(filled->id) : std::string()) +
            "\"><input type=\"password\" id=\"login_pw\" name=\"login_pw\" value=\"" +
            (filled ? escapeHtml(filled->password) : std::string()) +
            "\"><input type=\"hidden\" id=\"by_user\" name=\"by_user\" value=\"0\">"
            "<div style=\"height:1500px\"></div><p>보안문자</p><input name=\"captcha\"></form></body></html>";
    return html;
}

// Builds the message form under the lock, with the values the setters left. The names of the
// elements and script functions are what the program under test works with, so they have to stay
// as they are.
std::string FakeSktPortal::framePage() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string html = "<html><head><script>";
    html += kRecordScript;
    // The $ function covers only htmlarea('pasteHTML', ...), which appends; other commands do
    // nothing and still return true. sendmsg_click() skips empty number fields, so numbers in
    // fields 1 and 3 arrive as two recipients in that order. The text is read as textContent, so
    // pasted markup does not reach the record. The answer "dialog" builds the confirmation,
    // "alert" raises a failure alert, and anything else leaves the page unchanged.
    html += R"JS(
function $(selector) {
  var el = document.querySelector(selector);
  return { htmlarea: function (command, h) { if (command === 'pasteHTML') el.innerHTML += h; return true; } };
}
function sendmsg_click() {
  var nums = [];
  for (var i = 1; i <= 10; i++) { var e = document.getElementById('trList_pnum_' + i); if (e.value) nums.push(e.value); }
  var answer = rec('/sms/send', { userMdn: document.getElementById('userMdn').value,
                                  text: document.getElementById('txMessage').textContent, recipients: nums });
  if (answer === 'dialog') {
    var d = document.createElement('div');
    d.id = 'dialog';
    d.innerHTML = '<p>문자가 전송되었습니다.</p>';
    var ok = document.createElement('a');
    ok.className = 'org_btnBig w40 btn_ok';
    ok.textContent = '확인';
    ok.href = '#';
    ok.onclick = function () { rec('/sms/ok'); d.remove(); return false; };
    d.appendChild(ok);
    document.body.appendChild(d);
  } else if (answer === 'alert') {
    alert('문자 전송에 실패하였습니다.');
  }
}
</script></head><body>)JS";
    html += "<input id=\"userMdn\" name=\"userMdn\" value=\"" + escapeHtml(ownNumber_) + "\">";
    // Leaves out the whole table, which is a different case from a cell with empty text, as
    // setFreeCount("") would give.
    if (!countCellMissing_)
        html += "<table><tr><td id=\"gFreeCnt\">" + escapeHtml(freeCount_) + "</td></tr></table>";
    html += "<div id=\"txMessage\" contenteditable=\"true\"></div>";
    // The ids run from 1 to 10, as in the loop of sendmsg_click(); a missing one would make that
    // script fail on a null element.
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "trList_pnum_" + std::to_string(i);
        html += "<input id=\"" + name + "\" name=\"" + name + "\">";
    }
    html += "</body></html>";
    return html;
}

void FakeSktPortal::setCaptchaNeeded(bool needed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    captchaNeeded_ = needed;
}

void FakeSktPortal::solveCaptcha()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays solved from here on: setCaptchaNeeded(true) does not clear it, so later logins pass
    // without a captcha.
    captchaSolved_ = true;
}

void FakeSktPortal::setOutcome(Outcome outcome)
{
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = outcome;
}

void FakeSktPortal::setFreeCount(const std::string &count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept as text and shown as given, so a test can also put something there that is not a
    // number.
    freeCount_ = count;
}

void FakeSktPortal::setOwnNumber(const std::string &number)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ownNumber_ = number;
}

void FakeSktPortal::setConfirm(Confirm confirm)
{
    std::lock_guard<std::mutex> lock(mutex_);
    confirm_ = confirm;
}

void FakeSktPortal::setCountCellMissing(bool missing)
{
    std::lock_guard<std::mutex> lock(mutex_);
    countCellMissing_ = missing;
}

void FakeSktPortal::holdStart() { portal_.hold("GET", "/normal.do"); }

std::vector<FakeSktPortal::Login> FakeSktPortal::logins() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_;
}

int FakeSktPortal::chkMainValueCalls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chkMainValue_;
}

std::vector<FakeSktPortal::SentMessage> FakeSktPortal::sends() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sends_;
}

int FakeSktPortal::okClicks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return okClicks_;
}

// Taken from the portal's own request list and not told apart by query or session. A signed-out
// start followed by a login with Outcome::StartPage gives 2: the request sent on to the login
// page, and the one after it.
int FakeSktPortal::startHits() const { return static_cast<int>(portal_.requests("GET", "/normal.do").size()); }

} // namespace fakes
