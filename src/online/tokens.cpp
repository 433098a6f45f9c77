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

void TNavigateClient::Grant(TApiToken provider, TGrant grant, HttpClient &client)
{
    const bool google = provider == TApiToken::Google;
    TOAuthToken &token = google ? state_.Google : state_.Daum;
    const TOAuthClient &registration = google ? GoogleClient : DaumClient;
    // Google's first grant is always the code grant: there is nothing to refresh yet.
    if (google && grant == TGrant::Refresh && token.Expiry == 0) grant = TGrant::Code;

    // Taken first: a grant that fails runs nothing, now or later.
    const std::uint8_t op = TakePending(provider);
    const std::string url = google ? Hosts.GoogleSignIn + GoogleTokenPath : Hosts.DaumApi + DaumTokenPath;
    TParamList fields;
    if (grant == TGrant::Code) {
        fields = {{"code", token.Code},
                  {"client_id", registration.Id},
                  {"client_secret", registration.Secret},
                  {"redirect_uri", registration.RedirectUri},
                  {"grant_type", "authorization_code"}};
        // The field order each provider was written against.
        if (!google) fields = {fields[1], fields[2], fields[3], fields[0], fields[4]};
    } else {
        fields = {{"client_id", registration.Id},
                  {"client_secret", registration.Secret},
                  {"refresh_token", token.RefreshToken},
                  {"grant_type", "refresh_token"}};
    }
    const std::string reply = PostForm(client, url, fields);
    const TokenReply t = ParseTokenReply(reply, grant == TGrant::Code);
    token.AccessToken = t.AccessToken;
    // A code grant replaces the refresh token; a refresh keeps it unless a new one comes.
    if (grant == TGrant::Code || !t.RefreshToken.empty()) token.RefreshToken = t.RefreshToken;
    token.Expiry = ExpiryFrom(t.ExpiresIn);
    ReplayAfterGrant(op);
}
