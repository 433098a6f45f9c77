/*
 * Sends blocking HTTP requests through libcurl and turns the answers into HttpResponse objects or
 * exceptions. The shorthands build an HttpRequest and pass it to HttpClient::send, which checks
 * the headers, calls the virtual perform and raises HttpError for a status of 400 or above if the
 * request asks for that. CurlHttpClient::perform resets its one easy handle, sets the options
 * again and lets onBody and onHeader fill the response while curl_easy_perform runs. The same
 * handle carries the cookie store, which setCookie and cookies exchange with libcurl as
 * tab-separated Netscape lines.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace {

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // The size test must come first, because std::equal reads as many characters from b as a
    // holds. The casts are needed because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool hasHeaderNamed(const HttpHeaders &headers, std::string_view name)
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return equalsNoCase(h.first, name); });
}

// Header names are HTTP tokens; values must not end the line.
void checkHeader(const std::string &name, const std::string &value)
{
    static const std::string_view tokenPunct = "!#$%&'*+-.^_`|~";
    // An empty name is refused explicitly, since all_of is true for an empty range. A colon or
    // blank is not in the token set, so a name cannot run over into the value.
    const bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || tokenPunct.find(c) != std::string_view::npos;
    });
    if (!nameOk)
        throw std::invalid_argument("HTTP header name not allowed: \"" + name + "\"");
    // A CR or LF would start a further header line, and a NUL would cut the line short when it is
    // handed to libcurl as a C string.
    if (value.find_first_of("\r\n", 0) != std::string::npos || value.find('\0') != std::string::npos)
        throw std::invalid_argument("HTTP header value with a line break: " + name);
}

// The URL without user name, password, query and fragment, for error messages: query
// values may carry keys or tokens.
std::string urlForMessage(const std::string &url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return "(malformed URL)";
    // Fetches one URL part, or an empty string when the URL lacks it. libcurl allocates the text,
    // so it is copied and then given back with curl_free, which accepts null.
    auto part = [&](CURLUPart what) {
        char *p = nullptr;
        std::string s;
        if (curl_url_get(u.get(), what, &p, 0) == CURLUE_OK && p)
            s = p;
        curl_free(p);
        return s;
    };
    std::string s = part(CURLUPART_SCHEME) + "://" + part(CURLUPART_HOST);
    // Without flags libcurl reports a port only if the URL names one, so default ports do not
    // appear in the message.
    const std::string port = part(CURLUPART_PORT);
    if (!port.empty())
        s += ":" + port;
    return s + part(CURLUPART_PATH);
}

std::string trimLineEnd(std::string_view s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return std::string(s);
}

std::string trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

// libcurl may deliver the body in several pieces, hence the append. Returning a count other than
// size * count would make libcurl abort the transfer.
size_t onBody(char *data, size_t size, size_t count, void *target)
{
    static_cast<std::string *>(target)->append(data, size * count);
    return size * count;
}

// Called once per header line, also for interim responses (100 Continue) and for the
// status line of each one: a new status line starts the header list afresh.
size_t onHeader(char *data, size_t size, size_t count, void *target)
{
    auto &response = *static_cast<HttpResponse *>(target);
    const std::string line = trimLineEnd(std::string_view(data, size * count));
    // rfind with start position 0 can match only at the beginning, so this is a prefix test that
    // does not search the whole line.
    if (line.rfind("HTTP/", 0) == 0) {
        response.statusLine = line;
        response.headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!response.headers.empty()) // folded continuation of the previous header
            response.headers.back().second += " " + trimBlanks(line);
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        response.headers.emplace_back(line.substr(0, colon), trimBlanks(std::string_view(line).substr(colon + 1)));
    }
    return size * count;
}

struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Adds a copy of the line to the list. If curl_slist_append fails, the old list is untouched and
// still owned by the Slist, so it is freed when the exception unwinds.
void append(Slist &list, const std::string &line)
{
    curl_slist *grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
        throw std::bad_alloc();
    (void)list.release();
    // For a non-empty list grown is the same head pointer as before. The release above is
    // therefore needed: reset alone would free the list that it is about to hold.
    list.reset(grown);
}

// Builds the seven tab-separated fields that parseNetscapeLine reads back. Domain "example.org",
// name "sid" and value "1" with the other defaults give example.org, FALSE, /, FALSE, 0, sid, 1.
std::string netscapeLine(const HttpCookie &c)
{
    for (const std::string *field : {&c.domain, &c.path, &c.name, &c.value})
        if (field->find_first_of(std::string("\t\r\n\0", 4)) != std::string::npos)
            throw std::invalid_argument("cookie field with a tab or line break");
    if (c.domain.empty() || c.name.empty())
        throw std::invalid_argument("cookie without domain or name");
    return (c.httpOnly ? "#HttpOnly_" : "") + c.domain + "\t" + (c.includeSubdomains ? "TRUE" : "FALSE") + "\t" +
           (c.path.empty() ? "/" : c.path) + "\t" + (c.secure ? "TRUE" : "FALSE") + "\t" + std::to_string(c.expires) +
           "\t" + c.name + "\t" + c.value;
}

// Returns a cookie with an empty name when the line does not have seven fields; cookies() drops
// such entries.
HttpCookie parseNetscapeLine(std::string_view line)
{
    HttpCookie c;
    static constexpr std::string_view httpOnlyPrefix = "#HttpOnly_";
    // The prefix has to go before splitting, or it would become part of the domain.
    if (line.substr(0, httpOnlyPrefix.size()) == httpOnlyPrefix) {
        c.httpOnly = true;
        line.remove_prefix(httpOnlyPrefix.size());
    }
    std::vector<std::string> fields;
    size_t start = 0;
    // Stops after six fields, so that whatever follows the sixth tab is taken whole as the value.
    // With fewer than six tabs the count below does not reach 7.
    while (fields.size() < 6) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos)
            break;
        fields.emplace_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.emplace_back(line.substr(start)); // the value may be empty but never holds a tab
    if (fields.size() != 7)
        return {};
    c.domain = fields[0];
    c.includeSubdomains = fields[1] == "TRUE";
    c.path = fields[2];
    c.secure = fields[3] == "TRUE";
    try {
        // std::stoll throws for text that is no number or does not fit; the cookie is then kept as
        // one without an expiry time.
        c.expires = std::stoll(fields[4]);
    } catch (const std::exception &) {
        c.expires = 0;
    }
    c.name = fields[5];
    c.value = fields[6];
    return c;
}

void globalInit()
{
    static std::once_flag once;
    // When the initialisation throws, call_once leaves the flag unset, so the next client
    // constructed tries again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

} // namespace

const char *httpMethodName(HttpMethod method)
{
    switch (method) {
    case HttpMethod::Get:
        return "GET";
    case HttpMethod::Post:
        return "POST";
    case HttpMethod::Put:
        return "PUT";
    case HttpMethod::Delete:
        return "DELETE";
    case HttpMethod::Patch:
        return "PATCH";
    }
    // Reached only for a value outside the enumerators.
    return "GET";
}

std::string HttpResponse::header(std::string_view name) const
{
    // A header that occurs several times, such as Set-Cookie, yields only its first value here;
    // the others have to be read from headers.
    for (const auto &[n, v] : headers)
        if (equalsNoCase(n, name))
            return v;
    return {};
}

bool HttpResponse::hasHeader(std::string_view name) const
{
    return hasHeaderNamed(headers, name);
}

HttpError::HttpError(const std::string &message) : std::runtime_error(message) {}

HttpError::HttpError(const std::string &message, HttpResponse response)
    : std::runtime_error(message), response_(std::move(response))
{
}

std::string formBody(const std::vector<std::string> &lines)
{
    std::string body;
    // The separator goes before each line but the first: {"a=1", "b=2"} gives "a=1&b=2", and an
    // empty list gives an empty body.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            body += '&';
        body += lines[i];
    }
    return body;
}

// --- HttpClient -----------------------------------------------------------------------

HttpResponse HttpClient::send(const HttpRequest &request)
{
    // Checked before perform, so a bad header raises std::invalid_argument without any network
    // traffic. An empty contentType passes, since only names must be non-empty.
    for (const auto &[name, value] : request.headers)
        checkHeader(name, value);
    checkHeader("Content-Type", request.contentType);
    HttpResponse response = perform(request);
    if (request.throwOnHttpError && response.status >= 400) {
        const std::string what = std::string(httpMethodName(request.method)) + " " + urlForMessage(request.url) +
                                 ": " + (response.statusLine.empty() ? "HTTP " + std::to_string(response.status)
                                                                     : response.statusLine);
        throw HttpError(what, std::move(response));
    }
    return response;
}

HttpResponse HttpClient::get(const std::string &url, HttpHeaders headers)
{
    // The values are matched to HttpRequest by position: method, url, headers, body, contentType,
    // throwOnHttpError. Reordering that struct's fields affects this and the other shorthands.
    return send({HttpMethod::Get, url, std::move(headers), {}, {}, true});
}

HttpResponse HttpClient::post(const std::string &url, std::string body, std::string contentType, HttpHeaders headers)
{
    return send({HttpMethod::Post, url, std::move(headers), std::move(body), std::move(contentType), true});
}

HttpResponse HttpClient::postForm(const std::string &url, const std::vector<std::string> &lines, HttpHeaders headers)
{
    return post(url, formBody(lines), "application/x-www-form-urlencoded", std::move(headers));
}

HttpResponse HttpClient::put(const std::string &url, std::string body, std::string contentType, HttpHeaders headers)
{
    return send({HttpMethod::Put, url, std::move(headers), std::move(body), std::move(contentType), true});
}

HttpResponse HttpClient::patch(const std::string &url, std::string body, std::string contentType, HttpHeaders headers)
{
    return send({HttpMethod::Patch, url, std::move(headers), std::move(body), std::move(contentType), true});
}

HttpResponse HttpClient::del(const std::string &url, HttpHeaders headers)
{
    return send({HttpMethod::Delete, url, std::move(headers), {}, {}, true});
}

// --- CurlHttpClient -------------------------------------------------------------------

CurlHttpClient::CurlHttpClient(HttpSettings settings) : settings_(std::move(settings)), curl_(nullptr)
{
    // Must precede curl_easy_init, so that the global set-up happens once under the call_once
    // guard.
    globalInit();
    curl_ = curl_easy_init();
    if (!curl_)
        throw std::runtime_error("libcurl handle could not be created");
    curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, ""); // in-memory cookie store, nothing read from disk
}

CurlHttpClient::~CurlHttpClient()
{
    curl_easy_cleanup(curl_);
}

HttpResponse CurlHttpClient::perform(const HttpRequest &request)
{
    CURL *curl = curl_;
    // Every option from the previous request goes; connections and cookies stay.
    curl_easy_reset(curl);

    HttpResponse response;
    char errorText[CURL_ERROR_SIZE] = {};
    Slist headers;

    // A DELETE counts as having a body only when one is given, whereas POST, PUT and PATCH send
    // even an empty one.
    const bool sendsBody = request.method == HttpMethod::Post || request.method == HttpMethod::Put ||
                           request.method == HttpMethod::Patch ||
                           (request.method == HttpMethod::Delete && !request.body.empty());
    if (sendsBody && !hasHeaderNamed(request.headers, "Content-Type"))
        // An empty "Content-Type:" keeps libcurl from adding its form content type.
        append(headers, "Content-Type:" + (request.contentType.empty() ? "" : " " + request.contentType));
    if (!hasHeaderNamed(request.headers, "Expect"))
        append(headers, "Expect:"); // no 100-continue round trip for larger bodies
    for (const auto &[name, value] : request.headers)
        // libcurl drops "Name:" lines; "Name;" sends the header with an empty value.
        append(headers, value.empty() ? name + ";" : name + ": " + value);

    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // keeps the cookie engine on after the reset
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // A URL with another scheme, such as file:, makes the transfer fail and ends as an HttpError
    // with status 0.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which matters in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings_.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.caFile.c_str());
    if (!settings_.userAgent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, settings_.userAgent.c_str());
    // libcurl keeps only the pointer to this list, so headers must live until the transfer is
    // over.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);

    switch (request.method) {
    case HttpMethod::Get:
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        break;
    case HttpMethod::Post:
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        break;
    default:
        // Replaces just the method word. PUT and PATCH go out as a POST-style transfer because of
        // the body options below, and a DELETE without body as a GET-style one.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, httpMethodName(request.method));
        break;
    }
    if (sendsBody) {
        // The body is not copied, so request.body must stay unchanged during the transfer. The
        // explicit size lets it contain NUL bytes, and for an empty body it gives a length of 0.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    const CURLcode rc = curl_easy_perform(curl);
    // Nothing of this call may outlive it inside the handle.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);

    if (rc != CURLE_OK) {
        // libcurl may leave the buffer empty, in which case the general text for the code is used.
        // The buffer is a local array, so it is still readable after being detached from the
        // handle.
        const std::string reason = errorText[0] ? trimLineEnd(errorText) : curl_easy_strerror(rc);
        throw HttpError(std::string(httpMethodName(request.method)) + " " + urlForMessage(request.url) +
                        ": the server could not be reached (" + reason + ")");
    }
    // CURLINFO_RESPONSE_CODE writes a long, so passing the address of the int field directly would
    // be wrong.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
}

std::vector<HttpCookie> CurlHttpClient::cookies() const
{
    curl_slist *list = nullptr;
    std::vector<HttpCookie> result;
    if (curl_easy_getinfo(curl_, CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return result;
    // The caller owns the list that libcurl returns; the Slist frees it even if building the
    // result throws.
    Slist owned(list);
    for (const curl_slist *item = list; item; item = item->next) {
        HttpCookie c = parseNetscapeLine(item->data);
        if (!c.name.empty())
            result.push_back(std::move(c));
    }
    return result;
}

void CurlHttpClient::setCookie(const HttpCookie &cookie)
{
    // Validates first, so a rejected cookie leaves the store unchanged.
    const std::string line = netscapeLine(cookie);
    if (curl_easy_setopt(curl_, CURLOPT_COOKIELIST, line.c_str()) != CURLE_OK)
        throw std::runtime_error("cookie could not be stored");
}

void CurlHttpClient::clearCookies()
{
    // "ALL" is libcurl's command word for erasing the cookies held in memory, not a cookie line.
    curl_easy_setopt(curl_, CURLOPT_COOKIELIST, "ALL");
}
