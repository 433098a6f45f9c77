#pragma once
// The providers' sign-in pages for tests of the connection window, with the element ids, forms and
// addresses the window works with. Both fakes keep their sessions in cookies of 127.0.0.1 (cookies
// do not tell ports apart, so the Daum login host and API host see the same session).
//
// FakeGooglePages, on the Google sign-in host (also the token endpoint of FakeGoogleSignIn):
//   GET  /Logout                 ends the session; 302 to /ServiceLogin?elo=1
//   GET  /ServiceLogin?elo=1     the page after the sign-out (with "accountchooser" when asked)
//   POST /o/oauth2/auth          the authorization request (form fields recorded); signed in: the
//                                consent page; else 302 to the sign-in page of the account
//   GET  /o/oauth2/auth?...      the same, as the sign-in continues there
//   GET  /ServiceLogin?Email=..  form "gaia_loginform" with the password field "Passwd"; the keys
//                                pressed in it are sent along as a JSON array in the field "keys"
//   POST /ServiceLoginAuth       checks account and password; 302 back to the authorization
//   GET  /o/oauth2/approval      the approval page: input#code with a fresh code (which the token
//                                endpoint then takes), the display name in span number 6, the
//                                account in the body
// The consent page's allow button is button#submit_approve_access.
//
// FakeDaumPages, a login host and an API host (the API host is the Daum token endpoint):
//   login GET  /accounts/logout.do      ends the session
//   login GET  /accounts/loginform.do   form "loginForm" (first form) with input#id, input#inputPwd
//   login POST /accounts/login.do       checks the account; 302 to the address in "url", or a
//                                       failure page of the login host
//   api   GET  /oauth2/authorize        signed out: 302 to the login form; an account that allowed
//                                       the program already: 302 to the redirect with a code; else
//                                       the consent page at this address (a#allow, a#deny)
//   api   GET  /oauth2/authorize/grant  allow=1: 302 to the redirect with a fresh code (which the
//                                       token endpoint then takes), else with error=access_denied

#include "fake_http_server.h"
#include "fake_oauth.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// How long the user of a consent page takes to press its button when the page presses it itself
// (the pages of a road run without a test pressing them).
inline constexpr int FakeUserPressMs = 300;

class FakeGooglePages : public FakeGoogleSignIn {
public:
    struct Login {
        std::string email;
        std::string password;
        std::vector<std::string> keys; // the keys pressed in the password field, in order
    };

    FakeGooglePages(std::string clientId, std::string clientSecret, std::string redirectUri, std::string account,
                    std::string password, std::string displayName);

    // The page after the sign-out offers the account chooser.
    void setAccountChooser(bool on);
    // The consent page presses its allow button by itself shortly after it loads, as the user at
    // the screen would; for a program run as a separate process.
    void setUserAllows(bool on);
    // The approval page shows this account instead of the signed-in one.
    void setApprovalAccount(std::string account);

    std::vector<Login> logins() const;
    // The form fields of each authorization request, in order.
    std::vector<Fields> authRequests() const;
    std::vector<std::string> codesIssued() const;

private:
    FakeReply authorize(const RecordedRequest &r, const std::string &query);
    std::string sessionAccount(const RecordedRequest &r) const;

    std::string account_;
    std::string password_;
    std::string displayName_;
    mutable std::mutex m_;
    bool chooser_ = false;
    bool userAllows_ = false;
    std::string approvalAccount_;
    std::map<std::string, std::string> sessions_; // cookie -> account
    std::vector<Login> logins_;
    std::vector<Fields> auth_;
    std::vector<std::string> codes_;
    int codeCount_ = 0;
};

class FakeDaumPages {
public:
    struct Login {
        std::string id;
        std::string password;
    };
    struct Issued {
        std::string account;
        std::string code;
    };

    FakeDaumPages(std::string clientId, std::string clientSecret, std::string redirectUri);

    FakeHttpServer login;
    FakeDaumToken api;

    // An account that can log in.
    void addAccount(const std::string &id, const std::string &password);
    // The consent page presses "allow" by itself shortly after it loads, as the user would.
    void setUserAllows(bool on);
    // Every grant is answered with error=access_denied.
    void denyGrants(bool deny);

    std::vector<Login> logins() const;
    std::vector<Issued> codesIssued() const;
    // The account that granted the access token of the API host; empty for a token it never
    // handed out.
    std::string accountOf(const std::string &accessToken) const;

private:
    FakeReply authorize(const RecordedRequest &r);
    FakeReply grant(const RecordedRequest &r);
    FakeReply toRedirect(const std::string &account);
    std::string sessionAccount(const RecordedRequest &r) const;

    std::string clientId_;
    std::string redirectUri_;
    mutable std::mutex m_;
    std::map<std::string, std::string> accounts_;
    std::map<std::string, std::string> sessions_;
    std::map<std::string, bool> allowed_;
    bool deny_ = false;
    bool userAllows_ = false;
    std::vector<Login> logins_;
    std::vector<Issued> codes_;
    int issued_ = 0;
};
