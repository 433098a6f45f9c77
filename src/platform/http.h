#pragma once
// Blocking HTTP and HTTPS requests.
//
// Higher code talks to the abstract HttpClient so tests can hand it another implementation;
// CurlHttpClient is the real one over libcurl. One client object belongs to one thread.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class HttpMethod { Get, Post, Put, Delete, Patch };

// "GET", "POST", "PUT", "DELETE", "PATCH".
const char *httpMethodName(HttpMethod method);

// Header lines as (name, value), in the order given.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpSettings {
    long connectTimeoutMs = 30000; // time to establish the connection (TCP and TLS)
    long totalTimeoutMs = 120000;  // time for the whole exchange
    std::string caFile;            // PEM bundle of trusted CAs; empty = the system store
    std::string userAgent;         // empty = no User-Agent header
};

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Extra header lines for this request only. A header given here replaces the one the
    // client would send itself (User-Agent, Content-Type); an empty value is sent as empty.
    HttpHeaders headers;
    // Sent for POST, PUT and PATCH (also when empty, as Content-Length: 0); for DELETE only
    // when not empty; never for GET.
    std::string body;
    std::string contentType; // Content-Type of the body; empty = no Content-Type header
    // When true, a status >= 400 raises HttpError; when false it comes back as a response.
    bool throwOnHttpError = true;
};

struct HttpResponse {
    int status = 0;
    std::string statusLine; // e.g. "HTTP/1.1 200 OK", without the line break
    HttpHeaders headers;    // of the final response only
    std::string body;

    // Value of the first header with this name (case-insensitive); empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// A failed request. status() > 0: the server answered with an HTTP error status, and
// response() holds what it sent. status() == 0: no answer came (refused, unknown host,
// TLS failure, time-out).
class HttpError : public std::runtime_error {
public:
    // The server could not be reached; the message says why.
    explicit HttpError(const std::string &message);
    // The server answered with an error status.
    HttpError(const std::string &message, HttpResponse response);

    int status() const { return response_.status; }
    const std::string &body() const { return response_.body; }
    const HttpResponse &response() const { return response_; }
    bool unreachable() const { return response_.status == 0; }

private:
    HttpResponse response_;
};

// One cookie of a client's cookie store.
struct HttpCookie {
    std::string domain;             // host name; a leading "." with includeSubdomains
    bool includeSubdomains = false; // also sent to hosts below the domain
    std::string path = "/";
    bool secure = false;            // only sent over https
    std::int64_t expires = 0;       // Unix time; 0 = ends with the client
    std::string name;
    std::string value;
    bool httpOnly = false;
};

// The form body of "name=value" lines: the lines joined with "&", exactly as given
// (the caller has encoded them).
std::string formBody(const std::vector<std::string> &lines);

class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Carries out the request. Throws HttpError when no answer came, and for a status
    // >= 400 unless request.throwOnHttpError is false. Throws std::invalid_argument for a
    // header name or value that would break the header block (line breaks, bad names).
    HttpResponse send(const HttpRequest &request);

    // Shorthands; all of them raise HttpError for statuses >= 400.
    HttpResponse get(const std::string &url, HttpHeaders headers = {});
    HttpResponse post(const std::string &url, std::string body, std::string contentType,
                      HttpHeaders headers = {});
    // POST of formBody(lines) as "application/x-www-form-urlencoded".
    HttpResponse postForm(const std::string &url, const std::vector<std::string> &lines,
                          HttpHeaders headers = {});
    HttpResponse put(const std::string &url, std::string body, std::string contentType,
                     HttpHeaders headers = {});
    HttpResponse patch(const std::string &url, std::string body, std::string contentType,
                       HttpHeaders headers = {});
    HttpResponse del(const std::string &url, HttpHeaders headers = {});

    // The cookie store: filled from the servers' Set-Cookie headers and sent back on later
    // requests of the same client object.
    virtual std::vector<HttpCookie> cookies() const = 0;
    // Adds or replaces (same domain, path and name) a cookie. Throws std::invalid_argument
    // for fields holding tabs or line breaks, or an empty domain or name.
    virtual void setCookie(const HttpCookie &cookie) = 0;
    virtual void clearCookies() = 0;

protected:
    // Carries out the request and returns whatever status the server answered with.
    // Throws HttpError (status 0) when no answer came.
    virtual HttpResponse perform(const HttpRequest &request) = 0;
};

// HttpClient over libcurl. TLS peer and host verification are always on. The connection
// and the cookie store are kept from one request to the next; everything else (method,
// headers, body) is set anew for every request.
class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(HttpSettings settings = {});
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient &) = delete;
    CurlHttpClient &operator=(const CurlHttpClient &) = delete;

    const HttpSettings &settings() const { return settings_; }

    std::vector<HttpCookie> cookies() const override;
    void setCookie(const HttpCookie &cookie) override;
    void clearCookies() override;

protected:
    HttpResponse perform(const HttpRequest &request) override;

private:
    HttpSettings settings_;
    void *curl_; // CURL easy handle
};
