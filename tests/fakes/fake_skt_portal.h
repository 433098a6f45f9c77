#pragma once
// A fake SK Telecom SMS portal for driver tests: the portal host and the message host are two servers
// on 127.0.0.1 (two origins), and the SMS form lives in a frame of the message host.
//
// Portal host:
//   GET  /normal.do?serviceId=S_ETC_0031&viewId=V_CENT0415   the start address. Logged in: the SMS page
//        (title "문자보내기 T", IFRAME "ifr_body" of the message host; opens the saved-message pop-up).
//        Logged out: 302 to /login/login.do.
//   GET  /login/login.do        the login page: title "로그인 < 생각대로 이루어지는 세상", inputs
//        #login_id and #login_pw, chkMainValue() (recorded, then submits), the notice pop-up.
//   POST /login/loginProc.do    records the values. While the captcha is unsolved the login page comes
//        again, holding the values, and submits itself once the test marks the captcha solved (the user
//        typing it). Then by the account and the outcome switch: a wrong account gives a page with
//        "등록되지 않은 아이디"; otherwise the session cookie and the outcome: 302 to the start address,
//        the identity-check page, or the "my page" with the SMS picture.
//   GET  /common/popup/popup_notice_pw.html                  the notice pop-up
// Message host:
//   GET  /sms/ifr_body.html     input#userMdn, td#gFreeCnt, div#txMessage with $("#txMessage").htmlarea
//        ("pasteHTML", html), inputs trList_pnum_1 .. _10, sendmsg_click() (records the form; then the
//        confirm dialog with the button of class "org_btnBig w40 btn_ok", an alert, or nothing).
//   GET  /html/savemsg/popup.html                            the saved-message pop-up
// Logged-in pages hold none of the login page's markers.

#include "fake_http_server.h"

#include "sms/smsobj.h"

#include <mutex>
#include <string>
#include <vector>

namespace fakes {

class FakeSktPortal {
public:
    enum class Outcome { StartPage, IdentityCheck, SmsPicture };
    enum class Confirm { Dialog, Nothing, Alert };

    struct Login {
        std::string id;
        std::string password;
        bool byUser = false; // submitted by the page after the captcha was solved
    };
    struct SentMessage {
        std::string userMdn;
        std::string text; // the editor's text as the page reads it
        std::vector<std::string> recipients;
    };

    FakeSktPortal(std::string userId = "user1", std::string password = "pw1");

    PortalHosts hosts() const;
    std::string portalUrl() const { return portal_.baseUrl(); }
    std::string messageUrl() const { return message_.baseUrl(); }
    std::string startUrl() const;

    // Switches.
    void setCaptchaNeeded(bool needed);
    void solveCaptcha();
    void setOutcome(Outcome outcome);
    void setFreeCount(const std::string &count);
    void setOwnNumber(const std::string &number);
    void setConfirm(Confirm confirm);
    void setCountCellMissing(bool missing);
    // The start address is never answered (until the fake ends).
    void holdStart();

    // Records.
    std::vector<Login> logins() const;
    int chkMainValueCalls() const;
    std::vector<SentMessage> sends() const;
    int okClicks() const;
    int startHits() const;

private:
    std::string smsPage() const;
    std::string loginPage(const Login *filled) const;
    std::string framePage() const;

    FakeHttpServer portal_;
    FakeHttpServer message_;
    std::string userId_;
    std::string password_;
    std::string sessionToken_;

    mutable std::mutex mutex_;
    bool captchaNeeded_ = true;
    bool captchaSolved_ = false;
    Outcome outcome_ = Outcome::StartPage;
    std::string freeCount_ = "37";
    std::string ownNumber_ = "01099990000";
    Confirm confirm_ = Confirm::Dialog;
    bool countCellMissing_ = false;
    std::vector<Login> logins_;
    int chkMainValue_ = 0;
    std::vector<SentMessage> sends_;
    int okClicks_ = 0;
};

} // namespace fakes
