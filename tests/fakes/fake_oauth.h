#pragma once
// OAuth 2.0 token endpoints for tests: the Google sign-in host ("/o/oauth2/token") and the Daum
// API host ("/oauth2/token"). Both take the form POST of an authorization-code grant
// (code, client_id, client_secret, redirect_uri, grant_type=authorization_code) or a refresh grant
// (client_id, client_secret, refresh_token, grant_type=refresh_token) and answer with a JSON
// object: "access_token", "expires_in", "token_type" and, for code grants (and refresh grants when
// told to hand out new ones), "refresh_token".
//
//     FakeGoogleSignIn google("client-id", "client-secret", "urn:ietf:wg:oauth:2.0:oob");
//     google.setCode("4/code");
//     ... client posts the code grant to google.baseUrl() + "/o/oauth2/token" ...
//     EXPECT_EQ(google.grants().at(0).fieldNames(), (std::vector<std::string>{"code", ...}));
//
// Tokens are "<prefix>-access-N" and "<prefix>-refresh-N", counting every token handed out.
// A code is good for one grant; a refresh token is good while it is the latest one handed out.
// Wrong client values, a wrong or used code, or an unknown refresh token get 400 with
// {"error": "invalid_grant"} (or "invalid_client"); failWith() makes every grant fail as told.
// The Daum endpoint is also a plain FakeHttpServer, so tests script the Cafe API paths on it.

#include "fake_http_server.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class FakeTokenEndpoint : public FakeHttpServer {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // One token request as it came.
    struct Grant {
        Fields fields;             // decoded form fields in the order sent
        std::string contentType;
        std::string authorization; // the Authorization header; empty when none came
        std::string field(const std::string &name) const;
        std::vector<std::string> fieldNames() const;
    };

    FakeTokenEndpoint(std::string path, std::string prefix, std::string clientId, std::string clientSecret,
                      std::string redirectUri);

    const std::string &path() const { return path_; }
    std::string tokenUrl() const { return baseUrl() + path_; }

    // The authorization code the next code grant may use.
    void setCode(std::string code);
    // The lifetime written into replies; 3600 by default.
    void setExpiresIn(long long seconds);
    // Refresh replies carry a new refresh token (which then replaces the old one) when true.
    void setRotateRefreshTokens(bool rotate);
    // From now on every grant gets this status and body; succeed() ends that.
    void failWith(int status, std::string body);
    void succeed();

    std::vector<Grant> grants() const;
    std::string lastAccessToken() const;  // empty before the first grant
    std::string lastRefreshToken() const;
    // The authorization code whose grant the access token stems from (through any refresh grants
    // between); empty for a token this endpoint never handed out.
    std::string codeOf(const std::string &accessToken) const;

    // The fields of a form body, decoded, in order.
    static Fields parseForm(const std::string &body);

private:
    FakeReply answer(const RecordedRequest &request);

    std::string path_;
    std::string prefix_;
    std::string clientId_;
    std::string clientSecret_;
    std::string redirectUri_;

    mutable std::mutex mutex_;
    std::string code_;
    long long expiresIn_ = 3600;
    bool rotate_ = false;
    std::optional<std::pair<int, std::string>> failure_;
    std::vector<Grant> grants_;
    int issued_ = 0;
    std::string access_;
    std::string refresh_;
    std::map<std::string, std::string> codeOfToken_; // access and refresh tokens -> their code
};

class FakeGoogleSignIn : public FakeTokenEndpoint {
public:
    static constexpr const char *TokenPath = "/o/oauth2/token";
    FakeGoogleSignIn(std::string clientId, std::string clientSecret, std::string redirectUri)
        : FakeTokenEndpoint(TokenPath, "google", std::move(clientId), std::move(clientSecret), std::move(redirectUri))
    {
    }
};

class FakeDaumToken : public FakeTokenEndpoint {
public:
    static constexpr const char *TokenPath = "/oauth2/token";
    FakeDaumToken(std::string clientId, std::string clientSecret, std::string redirectUri)
        : FakeTokenEndpoint(TokenPath, "daum", std::move(clientId), std::move(clientSecret), std::move(redirectUri))
    {
    }
};
