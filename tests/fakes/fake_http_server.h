#pragma once
// A scripted web server for tests: listens on 127.0.0.1 at a free port, answers on its own
// threads and records every request it receives.
//
//     FakeHttpServer server;
//     server.reply("POST", "/oauth2/token", {200, R"({"access_token":"t"})", "application/json"});
//     ... code under test sends to server.baseUrl() + "/oauth2/token" ...
//     EXPECT_EQ(server.lastRequest().formField("grant_type"), "refresh_token");
//
// Routes match the method and the decoded path exactly; the query is not part of the match.
// A request without a route gets 404. Fakes of particular services derive from this class
// or hold one and script it in their constructors.
//
// Every connection carries one request ("Connection: close"). The destructor lets held
// requests go and returns once they are answered.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct FakeReply {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    FakeReply(int status = 200, std::string body = {}, std::string contentType = "text/plain; charset=utf-8",
              Headers headers = {})
        : status(status), body(std::move(body)), contentType(std::move(contentType)), headers(std::move(headers))
    {
    }

    int status;
    std::string body;
    std::string contentType; // empty = no Content-Type header
    Headers headers;         // e.g. {"Set-Cookie", "sid=1; Path=/"}; a name may repeat
    int delayMs = 0;         // answer only after this long; release() cuts the wait short
};

struct RecordedRequest {
    std::string method;
    std::string path;   // decoded
    std::string target; // as sent: path and query with their percent-encoding
    std::string query;  // as sent: the text after "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers; // headers sent with an empty value are not kept
    std::string body;

    bool hasHeader(std::string_view name) const;  // case-insensitive
    std::string header(std::string_view name) const; // first value; empty when absent
    std::string param(const std::string &name) const; // decoded query value; empty when absent
    bool hasParam(const std::string &name) const;
    std::string formField(const std::string &name) const; // decoded value of a form body field
};

class FakeHttpServer {
public:
    enum class Scheme { Http, Https };
    using Handler = std::function<FakeReply(const RecordedRequest &)>;

    // Https: the server presents a fresh self-signed certificate for 127.0.0.1, whose PEM
    // file caFile() names. Throws std::runtime_error when the server cannot start.
    explicit FakeHttpServer(Scheme scheme = Scheme::Http);
    virtual ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    std::string baseUrl() const; // "http://127.0.0.1:PORT" (or https)
    int port() const;
    std::string caFile() const; // empty for Http

    // Scripts the answer for a method ("GET", "POST", ...) and path; replaces an earlier one.
    void reply(const std::string &method, const std::string &path, FakeReply reply);
    // Answers with whatever the handler returns; it runs on a server thread and may call
    // this server's methods. An exception from it becomes a 500 reply with its message.
    void handle(const std::string &method, const std::string &path, Handler handler);
    // Requests to this route get no answer until release() (or the server's end); then
    // they get their scripted reply. Holding again after a release arms the wait anew.
    void hold(const std::string &method, const std::string &path);
    // Lets held and delayed requests go on, now and from now on.
    void release();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string &method, const std::string &path) const;
    // The latest request; throws std::logic_error when none came.
    RecordedRequest lastRequest() const;
    void clearRequests();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Text made safe inside HTML text and attribute values of fake pages.
std::string escapeHtml(const std::string &s);
