#include "fakes/fake_http_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

// The sizes are compared first because this form of std::equal reads b for the whole length of a.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: tolower is undefined for a negative char, such as a byte of
               // UTF-8 text.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Serves queries and form bodies alike, as both have the same encoding. nullopt means the name is
// absent, which an empty value is not.
std::optional<std::string> decodedField(const std::string &encoded, const std::string &name)
{
    httplib::Params params;
    // This parser belongs to the library's internal namespace, so check it when httplib is
    // upgraded.
    httplib::detail::parse_query_text(encoded, params);
    const auto it = params.find(name);
    if (it == params.end())
        return std::nullopt;
    return it->second;
}

// The library reports the peer's and its own address as pseudo headers; they were not sent.
bool isPseudoHeader(const std::string &name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Owns both pointers, so it is handed on by reference: a copy would free them twice. Both free
// functions accept null, so a half-filled one can be destroyed when makeSelfSigned throws.
struct CertificateAndKey {
    X509 *cert = nullptr;
    EVP_PKEY *key = nullptr;
    ~CertificateAndKey()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// A self-signed certificate for 127.0.0.1 (also its own CA), written as PEM to pemPath.
void makeSelfSigned(CertificateAndKey &out, std::string &pemPath)
{
    out.key = EVP_EC_gen("P-256");
    out.cert = X509_new();
    if (!out.key || !out.cert)
        throw std::runtime_error("fake server: no key or certificate");
    X509 *x = out.cert;
    static long serial = 0;
    // The stored number is one less than the version: 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    // The counter keeps certificates made within one second apart: at time 1700012345 the first
    // gets 12345 * 1000 + 1 = 12345001 and the next 12345002.
    ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(std::time(nullptr) % 100000) * 1000 + ++serial);
    // Starting an hour back keeps a slightly slow clock from seeing the certificate as not yet
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, out.key);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is issuer and subject at once. The "hash" extension below is computed from
    // its public key, so the key must be set before this.
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    const std::pair<int, const char *> extensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_subject_key_identifier, "hash"},
        {NID_subject_alt_name, "IP:127.0.0.1"},
    };
    for (const auto &[nid, value] : extensions) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext || !X509_add_ext(x, ext, -1))
            throw std::runtime_error("fake server: certificate extension failed");
        // X509_add_ext stores a copy, so this one is freed in each round.
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (!X509_sign(x, out.key, EVP_sha256()))
        throw std::runtime_error("fake server: certificate not signed");

    std::string path = (std::filesystem::temp_directory_path() / "mirellon-fake-ca-XXXXXX").string();
    // mkstemp replaces the six X characters in place, so path holds the real file name from here
    // on.
    const int fd = mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("fake server: no temporary file");
    // Once fdopen succeeds, fclose also closes the descriptor; only when it fails must fd be
    // closed by itself.
    FILE *file = fdopen(fd, "w");
    const bool written = file && PEM_write_X509(file, x) == 1;
    if (file)
        std::fclose(file);
    else
        ::close(fd);
    if (!written) {
        std::remove(path.c_str());
        throw std::runtime_error("fake server: certificate not written");
    }
    pemPath = path;
}

} // namespace

// --- RecordedRequest ------------------------------------------------------------------

bool RecordedRequest::hasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return equalsNoCase(h.first, name); });
}

std::string RecordedRequest::header(std::string_view name) const
{
    // The first match wins. An empty result can also mean an absent header; hasHeader tells the
    // two apart.
    for (const auto &[n, v] : headers)
        if (equalsNoCase(n, name))
            return v;
    return {};
}

std::string RecordedRequest::param(const std::string &name) const
{
    return decodedField(query, name).value_or("");
}

bool RecordedRequest::hasParam(const std::string &name) const
{
    return decodedField(query, name).has_value();
}

std::string RecordedRequest::formField(const std::string &name) const
{
    // The body is parsed as a form whatever its Content-Type says.
    return decodedField(body, name).value_or("");
}

// --- FakeHttpServer -------------------------------------------------------------------

struct FakeHttpServer::State {
    // reply() and handle() each clear what the other set, so a route has at most one of the two. A
    // route that was only held has neither and gets the 404 once it is let go.
    struct Route {
        std::optional<FakeReply> reply;
        Handler handler;
        bool held = false;
    };

    Scheme scheme = Scheme::Http;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    std::string caFile;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::map<std::pair<std::string, std::string>, Route> routes;
    std::vector<RecordedRequest> log;
    // Stays true after release() until the next hold(), so later requests to held routes do not
    // wait either.
    bool released = false;
    bool stopping = false;
    // Atomic because the listening thread writes it and the constructor polls it without the
    // mutex.
    std::atomic<bool> listenEnded = false;

    void serve(const httplib::Request &req, httplib::Response &res, std::string body);
};

void FakeHttpServer::State::serve(const httplib::Request &req, httplib::Response &res, std::string body)
{
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    // Cut from the raw target so that the percent-encoding is kept; param() decodes it later.
    if (const auto q = req.target.find('?'); q != std::string::npos)
        rec.query = req.target.substr(q + 1);
    for (const auto &[name, value] : req.headers)
        if (!isPseudoHeader(name))
            rec.headers.emplace_back(name, value);
    rec.body = std::move(body);

    // A copy, so that the handler runs without the mutex and may itself call requests() or
    // reply(), which lock it.
    Route route;
    {
        std::unique_lock lock(mutex);
        // Logged before any wait, so a test can see that a held request has arrived.
        log.push_back(rec);
        if (const auto it = routes.find({rec.method, rec.path}); it != routes.end())
            route = it->second;
        // The route was copied before this wait: a reply scripted during the hold reaches later
        // requests, not this one.
        if (route.held)
            wake.wait(lock, [&] { return released || stopping; });
    }

    FakeReply reply;
    if (route.handler)
        reply = route.handler(rec);
    else if (route.reply)
        reply = *route.reply;
    else
        reply = {404, "no reply for " + rec.method + " " + rec.path};

    if (reply.delayMs > 0) {
        std::unique_lock lock(mutex);
        // After a release() the condition is already true, so a delay of 5000 ms ends at once.
        wake.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [&] { return released || stopping; });
    }

    res.status = reply.status;
    res.body = reply.body;
    if (!reply.contentType.empty())
        res.set_header("Content-Type", reply.contentType);
    for (const auto &[name, value] : reply.headers)
        res.set_header(name, value);
}

FakeHttpServer::FakeHttpServer(Scheme scheme) : state_(std::make_unique<State>())
{
    // The handlers and the thread keep this raw pointer. It stays valid because the destructor
    // joins the thread before state_ is freed.
    State *st = state_.get();
    st->scheme = scheme;
    if (scheme == Scheme::Https) {
        CertificateAndKey credentials;
        makeSelfSigned(credentials, st->caFile);
        // The TLS context takes its own references, so credentials may free its pointers at the
        // end of this block.
        st->server = std::make_unique<httplib::SSLServer>(credentials.cert, credentials.key);
    } else {
        st->server = std::make_unique<httplib::Server>();
    }
    httplib::Server &svr = *st->server;
    if (!svr.is_valid())
        throw std::runtime_error("fake server: could not be set up");

    // Enough workers for a few held requests. One request per connection: an idle kept-alive
    // connection would hold a worker, and so the end of the server, for its whole time-out.
    svr.new_task_queue = [] { return new httplib::ThreadPool(16); };
    svr.set_tcp_nodelay(true);
    svr.set_keep_alive_max_count(1);
    svr.set_keep_alive_timeout(1); // a connection that sends nothing
    svr.set_read_timeout(2);
    svr.set_write_timeout(2);
    // Turns an exception from a scripted handler into a 500 with its message; anything not derived
    // from std::exception leaves the default text.
    svr.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        std::string what = "handler failed";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        res.status = 500;
        res.set_content(what, "text/plain");
    });

    // One catch-all route per method; State::serve looks the exact path up. Bodies go through
    // the content reader, which has no size limit for form bodies.
    const auto plain = [st](const httplib::Request &req, httplib::Response &res) { st->serve(req, res, {}); };
    const auto withBody = [st](const httplib::Request &req, httplib::Response &res,
                               const httplib::ContentReader &reader) {
        std::string body;
        reader([&](const char *data, size_t length) {
            body.append(data, length);
            return true;
        });
        st->serve(req, res, std::move(body));
    };
    const std::string all = ".*";
    svr.Get(all, plain);
    svr.Options(all, plain);
    // Methods that may carry a body are registered in both forms; the plain form passes an empty
    // body to State::serve.
    svr.Post(all, plain);
    svr.Post(all, withBody);
    svr.Put(all, plain);
    svr.Put(all, withBody);
    svr.Patch(all, plain);
    svr.Patch(all, withBody);
    svr.Delete(all, plain);
    svr.Delete(all, withBody);

    // Binding happens here and not on the thread, so the port is known before baseUrl() can be
    // called.
    st->port = svr.bind_to_any_port("127.0.0.1");
    if (st->port <= 0) {
        // The destructor does not run when a constructor throws, so the certificate file is
        // removed here.
        if (!st->caFile.empty())
            std::remove(st->caFile.c_str());
        throw std::runtime_error("fake server: no port to listen on");
    }
    st->thread = std::thread([st] {
        st->server->listen_after_bind();
        st->listenEnded = true;
    });
    // stop() does nothing before the accept loop runs, so wait for it.
    while (!svr.is_running() && !st->listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (st->listenEnded) {
        // Destroying a thread that is still joinable would end the process, so it is joined before
        // the throw.
        st->thread.join();
        if (!st->caFile.empty())
            std::remove(st->caFile.c_str());
        throw std::runtime_error("fake server: could not listen");
    }
}

// The order matters: stopping is set and announced first, since a worker still waiting on a held
// route would keep the join below from returning.
FakeHttpServer::~FakeHttpServer()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    state_->server->stop();
    if (state_->thread.joinable())
        state_->thread.join();
    if (!state_->caFile.empty())
        std::remove(state_->caFile.c_str());
}

std::string FakeHttpServer::baseUrl() const
{
    return std::string(state_->scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port);
}

int FakeHttpServer::port() const
{
    return state_->port;
}

std::string FakeHttpServer::caFile() const
{
    return state_->caFile;
}

void FakeHttpServer::reply(const std::string &method, const std::string &path, FakeReply reply)
{
    std::lock_guard lock(state_->mutex);
    // The map entry is reused, so a route that is already held stays held with its new reply.
    auto &route = state_->routes[{upper(method), path}];
    route.reply = std::move(reply);
    route.handler = nullptr;
}

void FakeHttpServer::handle(const std::string &method, const std::string &path, Handler handler)
{
    std::lock_guard lock(state_->mutex);
    auto &route = state_->routes[{upper(method), path}];
    route.handler = std::move(handler);
    route.reply.reset();
}

void FakeHttpServer::hold(const std::string &method, const std::string &path)
{
    std::lock_guard lock(state_->mutex);
    state_->routes[{upper(method), path}].held = true;
    // One flag serves all routes, so this also makes delays and other held routes wait again.
    state_->released = false;
}

void FakeHttpServer::release()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
    }
    state_->wake.notify_all();
}

std::vector<RecordedRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::vector<RecordedRequest> FakeHttpServer::requests(const std::string &method, const std::string &path) const
{
    std::lock_guard lock(state_->mutex);
    std::vector<RecordedRequest> matching;
    for (const auto &r : state_->log)
        if (r.method == upper(method) && r.path == path)
            matching.push_back(r);
    return matching;
}

RecordedRequest FakeHttpServer::lastRequest() const
{
    std::lock_guard lock(state_->mutex);
    if (state_->log.empty())
        throw std::logic_error("fake server: no request came");
    return state_->log.back();
}

void FakeHttpServer::clearRequests()
{
    // Only the log is emptied; routes and holds stay as they are.
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

std::string escapeHtml(const std::string &s)
{
    // Each input character is handled once, so the & of a replacement is not escaped again: a<b&c
    // becomes a&lt;b&amp;c. Bytes of UTF-8 text pass unchanged.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}
