/*
 * Runs CurlHttpClient against a fake server on the local machine and checks both ends: what the
 * client returns or throws, and what the server recorded. Replies and holds are set up before the
 * request goes out, because a path without a reply gets a 404. Each test makes its own server and
 * clients, so cookies, connections and recorded requests do not carry over. The last two tests
 * turn to the fake server itself and send from a second thread, since a held request blocks its
 * sender.
 */
#include "platform/http.h"

#include "fakes/fake_http_server.h"
#include "fakes/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Sets both limits to the same value, so neither the connection nor the whole exchange can outlast
// it.
HttpSettings withTimeouts(long ms)
{
    HttpSettings s;
    s.connectTimeoutMs = ms;
    s.totalTimeoutMs = ms;
    return s;
}

// Time-outs that end a broken test quickly but never bother a working one.
HttpSettings testSettings()
{
    return withTimeouts(5000);
}

// A port on 127.0.0.1 that nobody listens on: bound to learn a free one, then closed.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then writes the chosen one into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // The order matters: bind needs a valid descriptor, and getsockname has a port to report only
    // after bind. The first failing step skips the rest.
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
    if (fd >= 0)
        ::close(fd);
    // The port is stored in network byte order. If any step failed, port 1 stands in.
    return ok ? ntohs(addr.sin_port) : 1;
}

// Fills in the four common fields and leaves the others at their defaults, so error statuses throw
// unless the caller changes that.
HttpRequest request(HttpMethod method, std::string url, std::string body = {}, std::string contentType = {})
{
    HttpRequest r;
    r.method = method;
    r.url = std::move(url);
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

TEST(Http, GetReturnsStatusLineHeadersAndBody)
{
    FakeHttpServer server;
    // Line ends and multi-byte characters in the body show that it comes back byte for byte.
    server.reply("GET", "/list.txt", {200, "첫째\r\n둘째\r\n", "text/plain; charset=utf-8", {{"X-Reply", "yes"}}});
    CurlHttpClient client(testSettings());

    const HttpResponse r = client.get(server.baseUrl() + "/list.txt?max-results=999999&q=a%20b");

    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, "첫째\r\n둘째\r\n");
    // The server sends the name as X-Reply, so this lookup must ignore case.
    EXPECT_EQ(r.header("x-reply"), "yes");
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(r.hasHeader("X-Missing"));

    const RecordedRequest got = server.lastRequest();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.path, "/list.txt");
    // The query travels as given: a%20b is neither decoded nor encoded a second time. Only param()
    // on the server side decodes it to "a b".
    EXPECT_EQ(got.query, "max-results=999999&q=a%20b");
    EXPECT_EQ(got.param("q"), "a b");
    EXPECT_TRUE(got.body.empty());
    EXPECT_FALSE(got.hasHeader("Content-Type"));
}

TEST(Http, ErrorStatusRaisesWithStatusAndBodyUnlessAskedForTheResponse)
{
    FakeHttpServer server;
    server.reply("GET", "/calendar", {500, R"({"error":"backend"})", "application/json"});
    server.reply("POST", "/oauth2/token", {401, "invalid_grant"});
    struct Case {
        HttpMethod method;
        const char *path;
        int status;
        // For /missing this is the fake server's own text for a path that has no reply set up.
        std::string body;
        const char *statusLine;
    } cases[] = {
        {HttpMethod::Get, "/missing", 404, "no reply for GET /missing", "HTTP/1.1 404 Not Found"},
        {HttpMethod::Get, "/calendar", 500, R"({"error":"backend"})", "HTTP/1.1 500 Internal Server Error"},
        {HttpMethod::Post, "/oauth2/token", 401, "invalid_grant", "HTTP/1.1 401 Unauthorized"},
    };
    CurlHttpClient client(testSettings());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // The query may carry a key; it must not show up in the message.
        const std::string url = server.baseUrl() + c.path + "?apikey=SECRET123";
        try {
            client.send(request(c.method, url));
            // Marks the case as failed without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no HttpError";
        } catch (const HttpError &e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.body(), c.body);
            // A server did answer, so this is an error status and not a failed connection.
            EXPECT_FALSE(e.unreachable());
            EXPECT_EQ(e.response().statusLine, c.statusLine);
            EXPECT_NE(std::string(e.what()).find(c.statusLine), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("SECRET123"), std::string::npos) << e.what();
        }

        // The same request once more with throwing switched off: status and body must now come
        // back as an ordinary response.
        HttpRequest keep = request(c.method, url);
        keep.throwOnHttpError = false;
        const HttpResponse r = client.send(keep);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST(Http, UnreachableServerFailsWithinTheTimeout)
{
    struct Case {
        const char *label;
        // A function, because each case gets a new server inside the loop and has to prepare it
        // before the address is known.
        std::function<std::string(FakeHttpServer &)> url;
        // The refused port never touches the fake server. The other two requests arrive and are
        // recorded, although their answers come too late.
        size_t requestsSeen;
    } cases[] = {
        {"refused port", [](FakeHttpServer &) { return "http://127.0.0.1:" + std::to_string(closedPort()) + "/x"; }, 0},
        {"server never answers",
         [](FakeHttpServer &s) {
             s.hold("GET", "/slow");
             return s.baseUrl() + "/slow";
         },
         1},
        {"answer slower than the time-out",
         [](FakeHttpServer &s) {
             FakeReply late{200, "late"};
             late.delayMs = 10000;
             s.reply("GET", "/late", late);
             return s.baseUrl() + "/late";
         },
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        FakeHttpServer server;
        CurlHttpClient client(withTimeouts(300));
        HttpRequest r = request(HttpMethod::Get, c.url(server));
        r.throwOnHttpError = false; // a missing answer is an error all the same

        const auto start = std::chrono::steady_clock::now();
        try {
            client.send(r);
            ADD_FAILURE() << "no HttpError";
        } catch (const HttpError &e) {
            EXPECT_TRUE(e.unreachable());
            // No status line was received, so there is no HTTP status to report and 0 stands for
            // that.
            EXPECT_EQ(e.status(), 0);
            EXPECT_NE(std::string(e.what()).find("could not be reached"), std::string::npos) << e.what();
        }
        // Leaves 1.2 seconds of slack over the 300 ms limit for a busy machine, yet stays far
        // below the 10 second delay of the late reply.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
        EXPECT_EQ(server.requests().size(), c.requestsSeen);
    }
}

TEST(Http, HeadersBelongToOneRequestOnly)
{
    FakeHttpServer server;
    server.reply("GET", "/feed", {200, "ok"});
    HttpSettings settings = testSettings();
    settings.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    CurlHttpClient client(settings);
    const std::string url = server.baseUrl() + "/feed";

    // The User-Agent given here replaces the one from the settings for this request only; the next
    // request must show the settings' value again.
    client.get(url, {{"Authorization", "Bearer one"}, {"X-Cafe", "love"}, {"User-Agent", "a"}});
    client.get(url);

    const auto got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].header("Authorization"), "Bearer one");
    EXPECT_EQ(got[0].header("X-Cafe"), "love");
    EXPECT_EQ(got[0].header("User-Agent"), "a");
    EXPECT_FALSE(got[1].hasHeader("Authorization"));
    EXPECT_FALSE(got[1].hasHeader("X-Cafe"));
    EXPECT_EQ(got[1].header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
}

TEST(Http, HeaderThatWouldBreakTheHeaderBlockIsRefused)
{
    FakeHttpServer server;
    CurlHttpClient client(testSettings());
    // A carriage return or line feed in a value would start a new header line. A name may not be
    // empty or contain a blank or a colon, as the colon ends the name.
    const HttpHeaders bad[] = {
        {{"X-Note", "v\r\nX-Injected: 1"}},
        {{"X-Note", "v\nX-Injected: 1"}},
        {{"Bad Name", "v"}},
        {{"X:Y", "v"}},
        {{"", "v"}},
    };
    for (const auto &headers : bad) {
        SCOPED_TRACE(headers[0].first);
        EXPECT_THROW(client.get(server.baseUrl() + "/x", headers), std::invalid_argument);
    }
    // The content type is sent as a header too, so it has to pass the same check.
    EXPECT_THROW(client.post(server.baseUrl() + "/x", "b", "text/plain\r\nX-Injected: 1"), std::invalid_argument);
    // The check comes before any sending: no request reached the server, not even in part.
    EXPECT_TRUE(server.requests().empty());
}

TEST(Http, FormPostSendsTheLinesJoinedExactly)
{
    FakeHttpServer server;
    server.reply("POST", "/form", {200, "done"});
    const std::string longValue(20000, 'x'); // well beyond one network packet
    // The lines are joined with & and nothing else is changed. An empty list still makes a POST,
    // with an empty body, the form content type and a length of 0.
    struct Case {
        std::vector<std::string> lines;
        std::string body;
    } cases[] = {
        {{"apikey=k1", "q=%ED%95%9C%EA%B8%80%20%EA%B8%B8", "pageno="}, "apikey=k1&q=%ED%95%9C%EA%B8%80%20%EA%B8%B8&pageno="},
        {{"raw=a b+c"}, "raw=a b+c"}, // sent as given: the caller encodes
        {{}, ""},
        {{"big=" + longValue, "end=1"}, "big=" + longValue + "&end=1"},
    };
    CurlHttpClient client(testSettings());
    for (const auto &c : cases) {
        // Cut to 40 characters, so that a failure does not print the value of 20000.
        SCOPED_TRACE(c.body.substr(0, 40));
        EXPECT_EQ(client.postForm(server.baseUrl() + "/form", c.lines).body, "done");
        const RecordedRequest got = server.lastRequest();
        EXPECT_EQ(got.method, "POST");
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
        // The length counts bytes of the joined body, after the & signs have been put in.
        EXPECT_EQ(got.header("Content-Length"), std::to_string(c.body.size()));
    }
    // Request 0 is the first row. Decoding its q field on the server shows that the percent codes
    // arrived intact.
    EXPECT_EQ(server.requests()[0].formField("q"), "한글 길");
}

TEST(Http, EachMethodArrivesWithItsOwnBodyOnOneClient)
{
    FakeHttpServer server;
    // The order of the rows is part of the test. Requests with and without a body alternate on one
    // client, so a method, body or content type left over from the previous request would show.
    // The row at index 6, the PUT without a body, is looked up by position after the loop.
    struct Case {
        HttpMethod method;
        // A std::string and not a C string, because one body holds a zero byte in the middle and
        // must arrive with all four bytes.
        std::string body;
        std::string contentType;
        const char *wireName;
    } cases[] = {
        {HttpMethod::Post, R"({"a":1})", "application/json", "POST"},
        {HttpMethod::Get, "", "", "GET"},
        {HttpMethod::Put, "<entry/>", "application/atom+xml", "PUT"},
        {HttpMethod::Delete, "", "", "DELETE"},
        {HttpMethod::Patch, R"({"b":2})", "application/json; charset=UTF-8", "PATCH"},
        {HttpMethod::Get, "", "", "GET"},
        {HttpMethod::Put, "", "", "PUT"},
        {HttpMethod::Post, std::string("a\0b\xFF", 4), "application/octet-stream", "POST"},
        {HttpMethod::Delete, "id=7", "text/plain", "DELETE"},
    };
    for (const char *m : {"GET", "POST", "PUT", "DELETE", "PATCH"})
        server.reply(m, "/item", {200, std::string("did ") + m});
    CurlHttpClient client(testSettings());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.wireName) + " " + c.contentType);
        const HttpResponse r = client.send(request(c.method, server.baseUrl() + "/item", c.body, c.contentType));
        EXPECT_EQ(r.body, std::string("did ") + c.wireName);
        const RecordedRequest got = server.lastRequest();
        EXPECT_EQ(got.method, c.wireName);
        EXPECT_EQ(got.body, c.body);
        // With no content type given the header must be missing altogether, not sent with an empty
        // value.
        EXPECT_EQ(got.hasHeader("Content-Type"), !c.contentType.empty());
        EXPECT_EQ(got.header("Content-Type"), c.contentType);
    }
    // A PUT without a body still says so.
    EXPECT_EQ(server.requests()[6].header("Content-Length"), "0");
}

TEST(Http, CookiesFromTheServerGoBackOnlyFromTheSameClient)
{
    FakeHttpServer server;
    // Two headers of the same name: both cookies must be kept, so the second may not overwrite the
    // first.
    server.reply("GET", "/login", {200, "ok", "text/plain", {{"Set-Cookie", "sid=abc123; Path=/"}, {"Set-Cookie", "lang=ko; Path=/"}}});
    server.reply("GET", "/page", {200, "page"});
    CurlHttpClient client(testSettings());
    CurlHttpClient other(testSettings());
    const std::string page = server.baseUrl() + "/page";

    client.get(server.baseUrl() + "/login");
    // The request has a header of its own, and the stored cookies must go out beside it.
    client.get(page, {{"X-One", "1"}});
    other.get(page);

    // Filtered by method and path, so the login request is not counted.
    auto got = server.requests("GET", "/page");
    ASSERT_EQ(got.size(), 2u);
    const std::string cookie = got[0].header("Cookie");
    EXPECT_NE(cookie.find("sid=abc123"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("lang=ko"), std::string::npos) << cookie;
    EXPECT_FALSE(got[1].hasHeader("Cookie"));

    const auto stored = client.cookies();
    ASSERT_EQ(stored.size(), 2u);
    // Searched by name, so the test does not depend on the order in which the cookies are listed.
    const auto sid = std::find_if(stored.begin(), stored.end(), [](const HttpCookie &c) { return c.name == "sid"; });
    ASSERT_NE(sid, stored.end());
    EXPECT_EQ(sid->value, "abc123");
    EXPECT_EQ(sid->domain, "127.0.0.1");
    EXPECT_EQ(sid->path, "/");
    EXPECT_TRUE(other.cookies().empty());

    // A cookie set by the program goes out with the server's, a replaced one with its new value.
    HttpCookie extra;
    extra.domain = "127.0.0.1";
    extra.name = "extra";
    extra.value = "v 1";
    client.setCookie(extra);
    // Copied from the stored cookie so that name, domain and path stay the same; only then does
    // the new value replace the old one. The iterator remains valid because stored is a copy of
    // the client's list.
    HttpCookie replaced = *sid;
    replaced.value = "new";
    client.setCookie(replaced);
    client.get(page);
    const std::string after = server.lastRequest().header("Cookie");
    EXPECT_NE(after.find("extra=v 1"), std::string::npos) << after;
    EXPECT_NE(after.find("sid=new"), std::string::npos) << after;
    // The old value must be gone; otherwise the header would carry sid twice.
    EXPECT_EQ(after.find("abc123"), std::string::npos) << after;

    client.clearCookies();
    EXPECT_TRUE(client.cookies().empty());
    client.get(page);
    EXPECT_FALSE(server.lastRequest().hasHeader("Cookie"));

    HttpCookie broken = extra;
    // A tab is refused, while the blank in "v 1" was accepted above.
    broken.value = "a\tb";
    EXPECT_THROW(client.setCookie(broken), std::invalid_argument);
}

TEST(Http, TlsPeerAndHostAreVerified)
{
    FakeHttpServer server(FakeHttpServer::Scheme::Https);
    server.reply("GET", "/secure", {200, "secure ok"});
    // Same server and port under another host name. The certificate is trusted in this case, so
    // only the check of the name can refuse it.
    const std::string other = "https://localhost:" + std::to_string(server.port()) + "/secure";
    struct Case {
        const char *label;
        std::string caFile;
        std::string url;
        bool succeeds;
    } cases[] = {
        {"trusted certificate", server.caFile(), server.baseUrl() + "/secure", true},
        {"certificate not trusted", "", server.baseUrl() + "/secure", false},
        {"trusted certificate for another host name", server.caFile(), other, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        HttpSettings settings = testSettings();
        // With the server's CA file its certificate can be verified; with the empty path of the
        // second case it must be refused.
        settings.caFile = c.caFile;
        CurlHttpClient client(settings);
        if (c.succeeds) {
            EXPECT_EQ(client.get(c.url).body, "secure ok");
        } else {
            try {
                client.get(c.url);
                ADD_FAILURE() << "no HttpError";
            } catch (const HttpError &e) {
                // A failed TLS handshake yields no HTTP response, so it is reported like a server
                // that cannot be reached.
                EXPECT_TRUE(e.unreachable()) << e.what();
            }
        }
    }
    // Only the first case got as far as sending a request. The other two were ended during the
    // handshake.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(FakeHttpServer, EndsPromptlyWhileARequestIsHeldAndAClientStaysConnected)
{
    // Held by pointer so that the test can destroy the server at a chosen moment and time how long
    // that takes.
    auto server = std::make_unique<FakeHttpServer>();
    server->reply("GET", "/ping", {200, "pong"});
    server->hold("GET", "/held");
    CurlHttpClient idle(testSettings()); // keeps its connection open after its request
    idle.get(server->baseUrl() + "/ping");

    std::optional<HttpResponse> heldAnswer;
    // The address is copied into the thread, because the server is destroyed while the thread is
    // still waiting. heldAnswer is shared by reference and read only after the join.
    std::thread waiting([&heldAnswer, url = server->baseUrl() + "/held"] {
        CurlHttpClient client(testSettings());
        HttpRequest r = request(HttpMethod::Get, url);
        // The request ends with a 404, and an exception that leaves a thread function terminates
        // the whole program.
        r.throwOnHttpError = false;
        heldAnswer = client.send(r);
    });
    // Not ASSERT: the thread must still be joined, and the end of the server lets it go.
    EXPECT_TRUE(fakes::waitUntil([&] { return !server->requests("GET", "/held").empty(); }, "the held request"));

    const auto start = std::chrono::steady_clock::now();
    server.reset();
    // Far below the client's 5 second time-out, so the quick end cannot come from the client
    // giving up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
    // Joined before any ASSERT: destroying a thread that is still joinable would terminate the
    // program.
    waiting.join();
    ASSERT_TRUE(heldAnswer.has_value());
    EXPECT_EQ(heldAnswer->status, 404); // the held request was let go with its (default) reply
}

TEST(FakeHttpServer, HandlerAnswersFromTheRequestAndHeldRequestsGoOnRelease)
{
    FakeHttpServer server;
    int calls = 0;
    // The handler throws before it counts, so a failing call does not raise the number. Form
    // fields arrive decoded, which turns %EC%B9%B4%ED%8E%98 into 카페.
    server.handle("POST", "/echo", [&calls](const RecordedRequest &r) {
        if (r.formField("fail") == "1")
            throw std::runtime_error("broken handler");
        return FakeReply{201, "call " + std::to_string(++calls) + ": " + r.formField("name"), "text/plain",
                         {{"X-Path", r.path}}};
    });
    server.reply("GET", "/later", {200, "released"});
    // Holding keeps the reply set above back until release() is called.
    server.hold("GET", "/later");
    CurlHttpClient client(testSettings());

    const HttpResponse first = client.postForm(server.baseUrl() + "/echo", {"name=%EC%B9%B4%ED%8E%98"});
    // 201 is a success status too, so postForm returns it and does not throw.
    EXPECT_EQ(first.status, 201);
    EXPECT_EQ(first.body, "call 1: 카페");
    EXPECT_EQ(first.header("X-Path"), "/echo");
    EXPECT_EQ(client.postForm(server.baseUrl() + "/echo", {"name=b"}).body, "call 2: b");
    try {
        client.postForm(server.baseUrl() + "/echo", {"fail=1"});
        ADD_FAILURE() << "no HttpError";
    } catch (const HttpError &e) {
        // An exception from a handler becomes a 500 whose body is the text of the exception.
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.body(), "broken handler");
    }

    std::optional<HttpResponse> later;
    // Atomic because it is read while the thread is still running. The response itself is not
    // protected and is read only after the join.
    std::atomic<bool> answered = false;
    std::thread waiting([&later, &answered, url = server.baseUrl() + "/later"] {
        CurlHttpClient other(testSettings());
        later = other.get(url);
        answered = true;
    });
    EXPECT_TRUE(fakes::waitUntil([&] { return !server.requests("GET", "/later").empty(); }, "the held request"));
    // By now the server has recorded the request, so an answer at this point would mean that the
    // hold did not work.
    EXPECT_FALSE(answered);
    server.release();
    // The join makes the response written by the thread visible here, before it is read.
    waiting.join();
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->body, "released");
}

} // namespace
