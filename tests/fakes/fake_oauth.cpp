/*
 * Answers OAuth token requests posted as URL-encoded forms and keeps a copy of each for the test
 * to inspect. A request is parsed into ordered fields, recorded, then either given the scripted
 * failure or checked against the client values and the current code or refresh token. Successful
 * grants update the latest tokens and link them to the code they stem from. The switches, records
 * and token state share one mutex, so a test can change them between or during requests.
 */
#include "fake_oauth.h"

#include <nlohmann/json.hpp>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding: "a%2Fb+c" becomes "a/b c", as 2 * 16 + 15 = 47 is the slash. A percent
// sign without two hex digits after it is kept as it stands.
std::string decode(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

FakeReply jsonReply(int status, const nlohmann::json &body)
{
    return {status, body.dump(), "application/json; charset=utf-8"};
}

FakeReply refused(const char *error)
{
    return jsonReply(400, {{"error", error}});
}

} // namespace

std::string FakeTokenEndpoint::Grant::field(const std::string &name) const
{
    for (const auto &[n, v] : fields)
        if (n == name) return v;
    return {};
}

std::vector<std::string> FakeTokenEndpoint::Grant::fieldNames() const
{
    std::vector<std::string> names;
    for (const auto &f : fields) names.push_back(f.first);
    return names;
}

FakeTokenEndpoint::Fields FakeTokenEndpoint::parseForm(const std::string &body)
{
    Fields fields;
    std::size_t start = 0;
    // An empty body runs the loop once and yields no fields. "a=1&&b" yields a with "1" and b with
    // an empty value; the empty piece is skipped.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            if (eq == std::string::npos) fields.emplace_back(decode(pair), "");
            else fields.emplace_back(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

FakeTokenEndpoint::FakeTokenEndpoint(std::string path, std::string prefix, std::string clientId,
                                     std::string clientSecret, std::string redirectUri)
    : path_(std::move(path)), prefix_(std::move(prefix)), clientId_(std::move(clientId)),
      clientSecret_(std::move(clientSecret)), redirectUri_(std::move(redirectUri))
{
    handle("POST", path_, [this](const RecordedRequest &r) { return answer(r); });
}

void FakeTokenEndpoint::setCode(std::string code)
{
    std::lock_guard lock(mutex_);
    code_ = std::move(code);
}

void FakeTokenEndpoint::setExpiresIn(long long seconds)
{
    std::lock_guard lock(mutex_);
    expiresIn_ = seconds;
}

void FakeTokenEndpoint::setRotateRefreshTokens(bool rotate)
{
    std::lock_guard lock(mutex_);
    rotate_ = rotate;
}

void FakeTokenEndpoint::failWith(int status, std::string body)
{
    std::lock_guard lock(mutex_);
    failure_ = std::make_pair(status, std::move(body));
}

void FakeTokenEndpoint::succeed()
{
    std::lock_guard lock(mutex_);
    failure_.reset();
}

std::vector<FakeTokenEndpoint::Grant> FakeTokenEndpoint::grants() const
{
    std::lock_guard lock(mutex_);
    return grants_;
}

std::string FakeTokenEndpoint::lastAccessToken() const
{
    std::lock_guard lock(mutex_);
    return access_;
}

std::string FakeTokenEndpoint::lastRefreshToken() const
{
    std::lock_guard lock(mutex_);
    return refresh_;
}

FakeReply FakeTokenEndpoint::answer(const RecordedRequest &request)
{
    Grant grant{parseForm(request.body), request.header("Content-Type"), request.header("Authorization")};
    std::lock_guard lock(mutex_);
    // Recorded before any check, so refused and scripted-failure requests show up in grants() too.
    grants_.push_back(grant);
    if (failure_) return {failure_->first, failure_->second, "application/json; charset=utf-8"};

    if (grant.field("client_id") != clientId_ || grant.field("client_secret") != clientSecret_)
        return refused("invalid_client");
    const std::string type = grant.field("grant_type");
    nlohmann::json reply = {{"token_type", "Bearer"}, {"expires_in", expiresIn_}};
    // Taken before the code or refresh token is checked, so a grant refused below uses up a
    // number: after one such refusal the next access token ends in "-2". Both tokens of one reply
    // share the number.
    const std::string number = std::to_string(++issued_);
    std::string code;
    if (type == "authorization_code") {
        // An empty code_ means none is set or it was used, and must be refused even if the
        // request's code is empty too. A refusal leaves code_ usable.
        if (code_.empty() || grant.field("code") != code_ || grant.field("redirect_uri") != redirectUri_)
            return refused("invalid_grant");
        code = code_;
        code_.clear(); // used up
        refresh_ = prefix_ + "-refresh-" + number;
        reply["refresh_token"] = refresh_;
        codeOfToken_[refresh_] = code;
    } else if (type == "refresh_token") {
        if (refresh_.empty() || grant.field("refresh_token") != refresh_) return refused("invalid_grant");
        // Looked up before rotation replaces refresh_, so the new tokens inherit the original code
        // through any chain of refreshes.
        code = codeOfToken_[refresh_];
        // Without rotation the reply has no "refresh_token" and the client must go on using the
        // one it has.
        if (rotate_) {
            refresh_ = prefix_ + "-refresh-" + number;
            reply["refresh_token"] = refresh_;
            codeOfToken_[refresh_] = code;
        }
    } else {
        return refused("unsupported_grant_type");
    }
    access_ = prefix_ + "-access-" + number;
    reply["access_token"] = access_;
    codeOfToken_[access_] = code;
    return jsonReply(200, reply);
}

std::string FakeTokenEndpoint::codeOf(const std::string &accessToken) const
{
    std::lock_guard lock(mutex_);
    const auto it = codeOfToken_.find(accessToken);
    return it == codeOfToken_.end() ? std::string() : it->second;
}
