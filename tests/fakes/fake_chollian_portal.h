#pragma once
// A fake Chollian portal for driver tests: the mobile host and the login host are two servers on
// 127.0.0.1; a third login host speaks HTTPS with a certificate nobody trusts (the security warning).
//
// Mobile host:
//   GET  /mjoy/cholon/mobile2.php   start and login address. Logged out: the login page, inputs
//        "username" and "passwd" and ExecuteSubmit() (recorded, then the form goes to the login host).
//        Logged in, by the switches: the notice page "개인정보도용" (a number of times), the password
//        change page (once), an empty page, or the SMS page: title "천리안 SMS", the id in upper case
//        (or only in lower case), inputs remainFree, phone, recv_temp, TEXTAREA msg, addRecv1() (records
//        recv_temp) and sendMsg(a, b, c) (records its arguments, msg and phone; then opens the
//        confirmation pop-up). No "username" anywhere on it.
//   GET  /mjoy/sms/confirm.php      the confirmation pop-up: closePop(x) records x and closes it.
// Login host:
//   POST /login/login.php           records the values; a wrong account goes back to the start address
//        (the login form again), a right one sets the session cookie and goes there too.

#include "fake_http_server.h"

#include "sms/smsobj.h"

#include <mutex>
#include <string>
#include <vector>

namespace fakes {

class FakeChollianPortal {
public:
    struct Login {
        std::string username;
        std::string passwd;
    };
    struct SentMessage {
        std::vector<std::string> recipients; // as addRecv1() took them, in order
        std::string msg;
        std::string phone;
        std::vector<int> args; // of sendMsg
        std::vector<std::string> closePops; // arguments of closePop in its pop-up
    };

    FakeChollianPortal(std::string userId = "user1", std::string password = "pw1");

    PortalHosts hosts() const;
    std::string startUrl() const { return PortalStartUrl(hosts(), 3); }

    // Switches.
    void setFreeCount(const std::string &count);
    void setOwnNumber(const std::string &number);
    void setNoticeTimes(int times);     // the notice page comes this many times after the login
    void setPasswordChange(bool once);  // the password change page comes once after the login
    void setEmptyPage(bool empty);      // the logged-in page has an empty body
    void setLowerCaseIdOnly(bool lower);
    void setSecurityWarning(bool warn); // the login form goes to the host with the untrusted certificate
    void setNoConfirmPopup(bool none);
    void setNoSubmitFunction(bool none); // the login page lacks ExecuteSubmit()

    // Records.
    std::vector<Login> logins() const;
    int executeSubmits() const;
    std::vector<SentMessage> sends() const;
    int startHits() const;

private:
    FakeReply startPage(const RecordedRequest &r);
    FakeReply loginReply(const RecordedRequest &r);
    std::string loginPage() const;
    std::string smsPage() const;

    FakeHttpServer mobile_;
    FakeHttpServer login_;
    FakeHttpServer untrusted_;
    std::string userId_;
    std::string password_;
    std::string sessionToken_;

    mutable std::mutex mutex_;
    std::string freeCount_ = "12";
    std::string ownNumber_ = "0311112222";
    int noticeTimes_ = 0;
    bool passwordChange_ = false;
    bool emptyPage_ = false;
    bool lowerCaseOnly_ = false;
    bool securityWarning_ = false;
    bool noConfirmPopup_ = false;
    bool noSubmitFunction_ = false;
    std::vector<Login> logins_;
    int executeSubmits_ = 0;
    std::vector<std::string> adds_;
    std::vector<SentMessage> sends_;
};

} // namespace fakes
