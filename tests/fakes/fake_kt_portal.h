#pragma once
// A fake KT olleh portal for driver tests: the login, zone and mobile message hosts are three servers on
// 127.0.0.1 (three origins; the session cookie set by the login host reaches the others, as cookies do
// not tell ports apart).
//
// Login host:
//   GET  /wamui/AthWeb.do?urlcd=<start address, raw>   the login page: form "authWebOlleh" with the inputs
//        userId, password1 and captcha (id = name). Each field notes whether its value came from trusted
//        key events. The page waits for the test to solve the captcha (the user typing it), then submits.
//   POST /wamui/AthWebProc.do   records the login. A wrong account goes back to the login page, which
//        then shows the page's alert; otherwise the session cookie and, by the outcome switch: 302 to urlcd, a page asking
//        for a password change, or a page of the login host titled as the SMS page but without its count.
// Mobile host:
//   GET  /MustOllehWeb/msgSend/start.asp   logged out: 302 to the login page. Logged in: the SMS page,
//        title "올레 [폰서비스] 문자보내기": #_freeSMS (the count), #sendPhone, #wrapS1, IFRAME "frmEdit" (the
//        editor), #initmsg, input recvPhone, recvPhone_init(), _directAddListBtn(), and the send button of
//        class "sendsms_btn_1", which opens the pre-send pop-up.
//   GET  /MustOllehWeb/msgSend/MsgBeforeCheck.asp   SendAction() records the send and opens the blank and
//        the after-send pop-ups; with the identity switch it shows "인증번호 받기" instead.
//   GET  /MustOllehWeb/msgSend/popup/blank.asp
// Zone host:
//   GET  /smsNbell/sms.zone?...   logged in: the internet customers' page, the SMS page inside IFRAME
//        "the_iframe" (zone host); logged out: 302 to the login page.
//   GET  /MustOllehWeb/msgZone/send/MsgBeforeCheck.asp, /MustOllehWeb/msgZone/send/sendAfter.asp
// The logged-in pages hold none of the login page's markers ("password1").

#include "fake_http_server.h"

#include "sms/smsobj.h"

#include <mutex>
#include <string>
#include <vector>

namespace fakes {

class FakeKtPortal {
public:
    enum class Outcome { StartPage, PasswordChange, LoginHostPage };

    struct Login {
        std::string id;
        std::string password;
        std::string captcha;
        bool idTyped = false; // the value came from trusted key events only
        bool passwordTyped = false;
    };
    struct SentMessage {
        std::vector<std::string> recipients; // as _directAddListBtn() took them
        std::string text;                    // the editor's body text when the button was clicked
        bool placeholderHidden = false;      // #initmsg was hidden by then
        bool listReset = false;              // recvPhone_init() ran first
        bool confirmed = false;              // SendAction() ran in the pre-send pop-up
    };

    FakeKtPortal(std::string userId = "u1", std::string password = "pw1");

    PortalHosts hosts() const;
    std::string mobileStartUrl() const { return PortalStartUrl(hosts(), 2); }
    std::string zoneStartUrl() const { return PortalStartUrl(hosts(), 1); }

    // Switches.
    void solveCaptcha(const std::string &captcha = "abc12");
    void setOutcome(Outcome outcome);
    void setFreeCount(const std::string &count);
    void setOwnNumber(const std::string &number);
    void setRefused(bool refused);         // #wrapS1 shown
    void setIdentityCheck(bool needed);    // the pre-send pop-up asks for the identity check
    void setNoPreSendPopup(bool none);     // the send button opens nothing
    void setNoAfterSendPage(bool none);    // SendAction opens no after-send page
    void setAlertOnSmsPage(bool alert);    // the SMS page shows the page's alert (once) from now on
    void setPageError(bool error);         // the SMS page comes as the browser's error page
    // The SMS pages open without a login (a session of the browser's from before).
    void setLoggedIn(bool loggedIn);

    // Records.
    std::vector<Login> logins() const;
    std::vector<SentMessage> sends() const;
    int smsPageHits() const;

private:
    std::string loginPage(const std::string &urlcd, bool alert) const;
    std::string smsBody(const std::string &host, const std::string &beforeCheckPath) const;
    bool loggedIn(const RecordedRequest &r) const;

    FakeHttpServer login_;
    FakeHttpServer zone_;
    FakeHttpServer mobile_;
    std::string userId_;
    std::string password_;
    std::string sessionToken_;

    mutable std::mutex mutex_;
    bool captchaSolved_ = false;
    std::string captcha_;
    Outcome outcome_ = Outcome::StartPage;
    std::string freeCount_ = "25";
    std::string ownNumber_ = "01077778888";
    bool refused_ = false;
    bool identityCheck_ = false;
    bool noPreSendPopup_ = false;
    bool noAfterSendPage_ = false;
    bool alertOnSmsPage_ = false;
    bool pageError_ = false;
    bool loggedIn_ = false;
    std::vector<Login> logins_;
    std::vector<SentMessage> sends_;
    SentMessage pending_;
};

} // namespace fakes
