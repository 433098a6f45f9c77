/*
 * Fetches files, lines and form replies over HTTP and turns postal addresses into coordinates,
 * reporting failure through return values. Requests run through fetch, which makes a client per
 * request and treats an exception like a bad status. Form replies pass through CleanReply before
 * they are parsed. GeocodeAddress first looks up longitude and latitude, shortening the address
 * while nothing is found, then has them converted to map coordinates. Its outputs are written only
 * once both steps have succeeded.
 */
#include "core/webfetch.h"

#include "core/data.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace {

std::unique_ptr<HttpClient> makeClient(const WebAccess &web, const std::string &userAgent)
{
    const HttpSettings settings = web.ClientSettings(userAgent);
    // A Factory, when set, replaces the curl client. It may return null, which fetch counts as a
    // failure.
    if (web.Factory)
        return web.Factory(settings);
    return std::make_unique<CurlHttpClient>(settings);
}

// The body of a 2xx reply; nothing for every failure, which is not passed on.
std::optional<std::string> fetch(const WebAccess &web, const HttpRequest &request, const std::string &userAgent)
{
    try {
        // The client is made inside the try, so an exception from the Factory or the constructor
        // also ends as an empty result.
        auto client = makeClient(web, userAgent);
        if (!client)
            return std::nullopt;
        HttpRequest r = request;
        // Set on a copy whatever the caller chose, so that an error status comes back as a
        // response and is judged by the range below.
        r.throwOnHttpError = false;
        HttpResponse response = client->send(r);
        if (response.status < 200 || response.status > 299)
            return std::nullopt;
        // The body is a member of the response, so without the move it would be copied.
        return std::move(response.body);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<std::string> get(const WebAccess &web, const std::string &url)
{
    HttpRequest request;
    request.method = HttpMethod::Get;
    request.url = url;
    return fetch(web, request, DefaultUserAgent);
}

// Blanks and control characters at both ends go.
std::string_view trimmed(std::string_view s)
{
    // Where char is signed, the bytes of UTF-8 Hangul are negative; without the cast they would
    // count as blanks and be cut off.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    // The result points into the caller's text and must not outlive it.
    return s;
}

std::size_t blankCount(std::string_view s)
{
    // Counts single blanks, not gaps between words: two in a row count as two.
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), ' '));
}

// A number of a reply object; some replies carry numbers as text.
std::optional<double> numberOf(const nlohmann::json &object, const char *name)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string())
        return dt::parseDecimal(it->get<std::string>());
    return std::nullopt;
}

// The text after the first `key` up to the next blank (or the end); nothing when the key is missing.
std::optional<std::string> markupValue(std::string_view markup, std::string_view key)
{
    const auto at = markup.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = markup.substr(at + key.size());
    // Without a blank find gives npos, and substr then takes everything to the end.
    rest = rest.substr(0, rest.find(' '));
    if (rest.empty())
        return std::nullopt;
    return std::string(rest);
}

// Longitude and latitude of the first item of an addr2coord reply.
struct Found {
    std::string longitude, latitude;
};

// Unknown means the service answered but has no match, so a shorter address is worth trying;
// Failed ends the search at once.
enum class Lookup { Found, Unknown, Failed };

Lookup addressToCoordinates(const GeoService &service, const std::string &address, Found &found)
{
    const std::string reply = HttpPostForm(service.Web, service.BaseUrl + "/local/geo/addr2coord",
                                           {"apikey", service.ApiKey, "result", "10", "q", address, "pageno", "1",
                                            "output", "json"},
                                           true);
    // HttpPostForm returns an empty text for a failed request, so this test catches that case too.
    if (reply.find("channel") == std::string::npos)
        return Lookup::Failed;
    // With exceptions switched off, a malformed reply gives a discarded value, tested on the next
    // line.
    const auto json = nlohmann::json::parse(reply, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("channel"))
        return Lookup::Failed;
    // On a const object the [] operator requires the key to exist, which the contains test above
    // guarantees.
    const auto &channel = json["channel"];
    const auto total = numberOf(channel, "totalCount");
    // A reply without a count is a failure, not an unknown address, so it does not set off further
    // lookups.
    if (!total)
        return Lookup::Failed;
    if (*total <= 0)
        return Lookup::Unknown;
    const auto items = channel.find("item");
    if (items == channel.end() || !items->is_array() || items->empty())
        return Lookup::Failed;
    const auto lng = numberOf((*items)[0], "lng");
    const auto lat = numberOf((*items)[0], "lat");
    if (!lng || !lat)
        return Lookup::Failed;
    found = {dt::toDecimalText(*lng), dt::toDecimalText(*lat)};
    return Lookup::Found;
}

bool toMapCoordinates(const GeoService &service, const Found &found, std::string &y, std::string &x)
{
    std::string reply = HttpPostForm(service.Web, service.BaseUrl + "/local/geo/transcoord",
                                     {"apikey", service.ApiKey, "x", found.longitude, "y", found.latitude, "fromCoord",
                                      "WGS84", "toCoord", "congnamul"},
                                     true);
    if (reply.empty())
        return false;
    // The service may answer in JSON or in markup; a "<" anywhere in the reply decides for markup.
    if (reply.find('<') == std::string::npos) {
        const auto json = nlohmann::json::parse(reply, nullptr, false);
        if (json.is_discarded())
            return false;
        const auto jx = numberOf(json, "x");
        const auto jy = numberOf(json, "y");
        if (!jx || !jy)
            return false;
        x = dt::toDecimalText(*jx);
        y = dt::toDecimalText(*jy);
        return true;
    }
    // With the quotes gone, x='500' y='900' reads x=500 y=900, and markupValue can cut each value
    // at the next blank, giving 500 and 900.
    std::erase(reply, '\'');
    const auto mx = markupValue(reply, "x=");
    const auto my = markupValue(reply, "y=");
    if (!mx || !my)
        return false;
    // Markup values are passed on as the text received, without a check that they are numbers,
    // unlike those from JSON.
    x = *mx;
    y = *my;
    return true;
}

} // namespace

WebAccess WebAccess::From(const TInstallSettings &install)
{
    // Factory is left at its default; only the timeouts and the certificate file come from the
    // settings.
    WebAccess web;
    web.ConnectTimeoutMs = install.ConnectTimeoutMs;
    web.TotalTimeoutMs = install.TotalTimeoutMs;
    web.CaFile = install.CaFile;
    return web;
}

HttpSettings WebAccess::ClientSettings(const std::string &userAgent) const
{
    HttpSettings settings;
    settings.connectTimeoutMs = ConnectTimeoutMs;
    settings.totalTimeoutMs = TotalTimeoutMs;
    settings.caFile = CaFile;
    settings.userAgent = userAgent;
    return settings;
}

bool DownloadToFile(const WebAccess &web, const std::string &Url, const std::string &File)
{
    const auto body = get(web, Url);
    // The whole body is in memory before the file is touched, so a failed download leaves an
    // existing file as it was.
    return body && paths::writeFileAtomic(File, *body, 0644);
}

bool DownloadToStrings(const WebAccess &web, const std::string &Url, std::vector<std::string> &Lines)
{
    const auto body = get(web, Url);
    if (!body)
        return false;
    // The body is taken as CP949. Lines is replaced only here, so after a failure the caller's old
    // lines remain.
    Lines = text::splitLines(text::fromCp949(*body));
    return true;
}

namespace {

// Works byte by byte, so a character of several bytes becomes several escapes: "가 1" in UTF-8
// gives %ea%b0%80, then the text passed as blank, then 1.
std::string formEncode(std::string_view Text, std::string_view blank)
{
    static constexpr std::string_view kept = "!$'()*-._@";
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(Text.size() * 3);
    for (const char c : Text) {
        // Unsigned, because a negative value would index outside hex when shifted.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            kept.find(c) != std::string_view::npos) {
            out += c;
        } else if (b == ' ') {
            out += blank;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0f];
        }
    }
    return out;
}

} // namespace

std::string UrlEncodeUtf8(std::string_view Text)
{
    return formEncode(Text, "%20");
}

std::string FormEncode(std::string_view Bytes)
{
    // Works on the bytes as given, so the caller converts them to the receiver's character set
    // first.
    return formEncode(Bytes, "+");
}

std::string CleanReply(std::string_view Reply)
{
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    std::string s;
    // The byte order mark becomes "?", so that a reply with a real mark and one where it already
    // turned into "?" take the same path: the mark followed by "ok|" ends as "ok".
    if (Reply.substr(0, bom.size()) == bom)
        s = "?" + std::string(Reply.substr(bom.size()));
    else
        s = std::string(Reply);
    // Trimming comes first, since a line end after the closing "|" would hide it. Only one "?" and
    // one "|" are removed, and blanks inside them stay.
    std::string_view t = trimmed(s);
    if (!t.empty() && t.front() == '?')
        t.remove_prefix(1);
    if (!t.empty() && t.back() == '|')
        t.remove_suffix(1);
    return std::string(t);
}

std::string HttpPostForm(const WebAccess &web, const std::string &Url, const std::vector<std::string> &Pairs, bool Encode)
{
    std::vector<std::string> lines;
    // Names and values alternate; a last name without a value is dropped. Names are never encoded,
    // and with Encode false the values must already be in form encoding.
    for (std::size_t i = 0; i + 1 < Pairs.size(); i += 2)
        lines.push_back(Pairs[i] + "=" + (Encode ? UrlEncodeUtf8(Pairs[i + 1]) : Pairs[i + 1]));
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = Url;
    request.body = formBody(lines);
    request.contentType = "application/x-www-form-urlencoded";
    const auto body = fetch(web, request, FormUserAgent);
    // A failed request and an empty reply look the same to the caller.
    return body ? CleanReply(*body) : std::string();
}

GeoService DefaultGeoService(const TInstallSettings &install)
{
    return {install.HostUrl("DaumLocal"), install.DaumLocalKey, WebAccess::From(install)};
}

bool GeocodeAddress(std::string Address, std::string &Longitude, std::string &Latitude, std::string &Y,
                    std::string &X, const GeoService &Service)
{
    Address = std::string(trimmed(Address));
    Found found;
    for (;;) {
        // Tested before every lookup, so an address of fewer than three words is never sent. "A B
        // C D" is tried, then "A B C", and "A B" ends the search with false.
        if (blankCount(Address) < 2)
            return false;
        const Lookup lookup = addressToCoordinates(Service, Address, found);
        if (lookup == Lookup::Failed)
            return false;
        if (lookup == Lookup::Found)
            break;
        // Drops the last word. The test above guarantees a blank, so rfind finds one, and the
        // address shrinks each time until the loop ends.
        Address.erase(Address.rfind(' '));
    }
    // Kept in locals so that a failed conversion leaves all four of the caller's outputs
    // unchanged.
    std::string y, x;
    if (!toMapCoordinates(Service, found, y, x))
        return false;
    Longitude = found.longitude;
    Latitude = found.latitude;
    Y = y;
    X = x;
    return true;
}
