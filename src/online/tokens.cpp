// OAuth 2.0 grants of the web-services client and the run of the waiting operation afterwards.

#include "online/navigate.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr const char *GoogleTokenPath = "/o/oauth2/token";
constexpr const char *DaumTokenPath = "/oauth2/token";

// Lifetimes beyond this are taken as this (ten years); the day count stays exact.
constexpr long long MaxLifetimeSeconds = 10LL * 366 * 86400;

} // namespace

TNavigateClient::TokenReply TNavigateClient::ParseTokenReply(const std::string &reply, bool needRefreshToken)
{
    // Token values never go into a message: they are secrets.
    const nlohmann::json j = nlohmann::json::parse(reply, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw TApiError(std::string("the token reply is no JSON object"));

    TokenReply t;
    const auto access = j.find("access_token");
    if (access == j.end() || !access->is_string() || access->get_ref<const std::string &>().empty())
        throw TApiError(std::string("the token reply has no access_token"));
    t.AccessToken = access->get<std::string>();

    const auto expires = j.find("expires_in");
    if (expires == j.end() || !expires->is_number()) throw TApiError(std::string("the token reply has no expires_in"));
    if (expires->is_number_float()) {
        const double v = std::clamp(expires->get<double>(), -double(MaxLifetimeSeconds), double(MaxLifetimeSeconds));
        t.ExpiresIn = static_cast<long long>(v);
    } else if (expires->is_number_unsigned()) {
        t.ExpiresIn = static_cast<long long>(
            std::min<std::uint64_t>(expires->get<std::uint64_t>(), static_cast<std::uint64_t>(MaxLifetimeSeconds)));
    } else {
        t.ExpiresIn = std::clamp(expires->get<long long>(), -MaxLifetimeSeconds, MaxLifetimeSeconds);
    }

    const auto refresh = j.find("refresh_token");
    if (refresh != j.end() && refresh->is_string()) t.RefreshToken = refresh->get<std::string>();
    if (needRefreshToken && t.RefreshToken.empty())
        throw TApiError(std::string("the token reply has no refresh_token"));
    return t;
}

double TNavigateClient::ExpiryFrom(long long expiresIn) const
{
    return dt::addMilliseconds(Now(), expiresIn * 1000);
}

std::uint8_t TNavigateClient::TakePending(TApiToken provider)
{
    if (pendingOp_ == opNone || TokenOfOp(pendingOp_) != provider) return opNone;
    return std::exchange(pendingOp_, opNone);
}

void TNavigateClient::ReplayAfterGrant(std::uint8_t op)
{
    if (op == opNone) return;
    // The repeated run passes its token check once, whatever the new expiry says: one grant per
    // operation, even for a lifetime of 0 seconds or less.
    struct Reset {
        std::uint8_t &granted;
        ~Reset() { granted = opNone; }
    } reset{grantedOp_};
    grantedOp_ = op;
    RunOperation(op);
}

void TNavigateClient::ExchangeGoogleCode(HttpClient &client)
{
    // Taken first: a grant that fails runs nothing, now or later.
    const std::uint8_t op = TakePending(TApiToken::Google);
    const std::string reply = PostForm(client, Hosts.GoogleSignIn + GoogleTokenPath,
                                       {{"code", GoogleCode},
                                        {"client_id", GoogleClientId},
                                        {"client_secret", GoogleClientSecret},
                                        {"redirect_uri", GoogleRedirectUri},
                                        {"grant_type", "authorization_code"}});
    const TokenReply t = ParseTokenReply(reply, true);
    GoogleAccessToken = t.AccessToken;
    GoogleRefreshToken = t.RefreshToken;
    GoogleTokenExpiry = ExpiryFrom(t.ExpiresIn);
    ReplayAfterGrant(op);
}

void TNavigateClient::RefreshGoogleToken(HttpClient &client)
{
    if (GoogleTokenExpiry == 0) {
        ExchangeGoogleCode(client);
        return;
    }
    const std::uint8_t op = TakePending(TApiToken::Google);
    const std::string reply = PostForm(client, Hosts.GoogleSignIn + GoogleTokenPath,
                                       {{"client_id", GoogleClientId},
                                        {"client_secret", GoogleClientSecret},
                                        {"refresh_token", GoogleRefreshToken},
                                        {"grant_type", "refresh_token"}});
    const TokenReply t = ParseTokenReply(reply, false);
    GoogleAccessToken = t.AccessToken;
    if (!t.RefreshToken.empty()) GoogleRefreshToken = t.RefreshToken; // a new one replaces the old
    GoogleTokenExpiry = ExpiryFrom(t.ExpiresIn);
    ReplayAfterGrant(op);
}

void TNavigateClient::ExchangeDaumCode()
{
    const std::uint8_t op = TakePending(TApiToken::Daum);
    const std::string reply = PostForm(IdHTTP(), Hosts.DaumApi + DaumTokenPath,
                                       {{"client_id", DaumClientId},
                                        {"client_secret", DaumClientSecret},
                                        {"redirect_uri", DaumRedirectUri},
                                        {"code", DaumCode},
                                        {"grant_type", "authorization_code"}});
    const TokenReply t = ParseTokenReply(reply, true);
    DaumAccessToken = t.AccessToken;
    DaumRefreshToken = t.RefreshToken;
    DaumTokenExpiry = ExpiryFrom(t.ExpiresIn);
    ReplayAfterGrant(op);
}

void TNavigateClient::RefreshDaumToken()
{
    const std::uint8_t op = TakePending(TApiToken::Daum);
    const std::string reply = PostForm(IdHTTP(), Hosts.DaumApi + DaumTokenPath,
                                       {{"client_id", DaumClientId},
                                        {"client_secret", DaumClientSecret},
                                        {"refresh_token", DaumRefreshToken},
                                        {"grant_type", "refresh_token"}});
    const TokenReply t = ParseTokenReply(reply, false);
    DaumAccessToken = t.AccessToken;
    if (!t.RefreshToken.empty()) DaumRefreshToken = t.RefreshToken;
    DaumTokenExpiry = ExpiryFrom(t.ExpiresIn);
    ReplayAfterGrant(op);
}
