#pragma once
// Small blocking web helpers of the shared helpers unit: file and list downloads, form posts
// and the geocoding of street addresses through the Daum local API.
//
// They run on the GUI thread and never raise or report anything: a failed request gives an
// empty or unchanged result. Each call makes its own HTTP client (see WebAccess) with the
// installation's time-outs and certificate file.

#include "platform/http.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// User agent of downloads; form posts send "a".
inline constexpr const char *DefaultUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr const char *FormUserAgent = "a";

struct TInstallSettings;

// Makes the client of one helper call from the settings it should use. Empty (the default):
// a CurlHttpClient.
using WebClientFactory = std::function<std::unique_ptr<HttpClient>(const HttpSettings &)>;

// How the helpers reach the web: the installation's time-outs and certificate file, and the
// maker of their clients.
struct WebAccess {
    int ConnectTimeoutMs = 10000;
    int TotalTimeoutMs = 30000;
    std::string CaFile;
    WebClientFactory Factory;

    // The installation's ConnectTimeoutMs, TotalTimeoutMs and CaFile; the default client.
    static WebAccess From(const TInstallSettings &install);
    // Those values with the given user agent.
    HttpSettings ClientSettings(const std::string &userAgent) const;
};

// GET of Url; only a 2xx reply replaces File (atomically) with its bytes. False, and File as it
// was, on any failure.
bool DownloadToFile(const WebAccess &web, const std::string &Url, const std::string &File);

// GET of Url; on a 2xx reply Lines is replaced by the reply's lines (CP949 text, CRLF, LF or
// CR). False, and Lines as it was, on any failure.
bool DownloadToStrings(const WebAccess &web, const std::string &Url, std::vector<std::string> &Lines);

// Percent-encodes the UTF-8 bytes of Text as a form value: ASCII letters, digits and
// ! $ ' ( ) * - . @ _ stay, everything else becomes "%xx" (lowercase hex), a blank "%20".
std::string UrlEncodeUtf8(std::string_view Text);
// The same form encoding of any bytes (CP949 ones, say) with a blank as "+".
std::string FormEncode(std::string_view Bytes);

// The text of a reply: a leading byte-order mark counts as "?"; blanks (and control
// characters) around it go, then one leading "?" and one trailing "|".
std::string CleanReply(std::string_view Reply);

// Posts Pairs (name, value, name, value, ...; a name without a value is dropped) as the form
// lines "name=value" joined by "&", the value through UrlEncodeUtf8 when Encode is true, with
// the user agent "a". Returns CleanReply of a 2xx reply's body, empty on any failure.
std::string HttpPostForm(const WebAccess &web, const std::string &Url, const std::vector<std::string> &Pairs, bool Encode);

// Where the geocoding asks: the base URL of the Daum local API and its open API key.
struct GeoService {
    std::string BaseUrl;
    std::string ApiKey;
    WebAccess Web;
};
// The "DaumLocal" host and DaumLocalKey of the installation.
GeoService DefaultGeoService(const TInstallSettings &install);

// Looks up the longitude and latitude of Address (trimmed; at least two blanks, words from the
// end are dropped one by one while the service knows none) and converts them to Daum map
// coordinates. True when found: the four outputs are set together. False when the address is
// not found or any request or reply fails: the outputs keep their values. Address itself is
// taken as a copy.
bool GeocodeAddress(std::string Address, std::string &Longitude, std::string &Latitude, std::string &Y,
                    std::string &X, const GeoService &Service);
