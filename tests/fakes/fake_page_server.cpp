/*
 * Serves a set of test pages over HTTP from a background thread and records each request it
 * handles. The constructor fills the page table, then binds a free port and starts the server;
 * tests can add or replace pages afterwards. One port answers under two host names, which gives a
 * browser two origins from one server. A request is recorded first, waits while its path is held,
 * and then gets its page with the origin markers filled in. The mutex guards pages, hits and held
 * paths, and the condition variable wakes waiting requests on release or shutdown.
 */
#include "fake_page_server.h"

#include <httplib.h>

#include <chrono>

namespace fakes {

namespace {

// Records the message events a page sees; typed arrays are kept as the text they would decode to.
const char *const kSeen = R"HTML(<script>
window.seen = [];
window.addEventListener('message', function (e) {
  try {
    seen.push(JSON.stringify(e.data, function (k, v) {
      return v instanceof Uint8Array ? new TextDecoder().decode(v) : v;
    }));
  } catch (x) { seen.push(String(e.data)); }
});
function seenText() { return seen.join('\n'); }
</script>)HTML";

// The recorder goes into the head, so it is listening before any script or frame in the body can
// post a message.
std::string withSeen(const std::string &head, const std::string &body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + head + kSeen + "</head><body>" + body +
           "</body></html>";
}

} // namespace

FakePageServer::FakePageServer() : m_server(std::make_unique<httplib::Server>())
{
    // The frame has a different id and name, so a lookup by one can't pass for the other. It loads
    // from the second origin, which makes it cross-origin to this page.
    setPage("/frames/top", withSeen("<title>Frames</title>", R"HTML(
<input id="field" name="field" value="top">
<div id="plain" name="plainName">plain element</div>
<iframe id="childId" name="child" src="{{B}}/frames/child"></iframe>
<script>function record(s) { window.got = s; return s; }</script>)HTML"));

    // Its record() returns the length and the text, where the top page's returns the text alone,
    // so the result tells which frame ran the call. twice() reports whether it was called with
    // tools.nested as its this. The inner frame goes back to the first origin: cross-origin to
    // this page, same origin as the top.
    setPage("/frames/child", withSeen("<title>Child</title>", R"HTML(
<input id="field" name="field" value="child">
<textarea id="area" name="area"></textarea>
<p id="para" style="display:block">child <b>text</b></p>
<iframe name="grand" src="{{A}}/frames/grandchild"></iframe>
<script>
function record(s) { window.got = s; return [s.length, s]; }
function valueOf(id) { return document.getElementById(id).value; }
var tools = { nested: { twice: function (x) { return { doubled: x * 2, self: this === tools.nested }; } } };
function $(selector) {
  return { selector: selector, htmlarea: function (cmd, text) { window.pasted = [selector, cmd, text]; return window.pasted; } };
}
</script>)HTML"));

    setPage("/frames/grandchild", withSeen("<title>Grandchild</title>", R"HTML(<input id="field" value="grandchild">)HTML"));

    // Holds near misses ahead of the real targets: a div that shares the input's name, and a
    // button with just one of the classes. The clicks array shows which button was hit.
    setPage("/form", withSeen("<title>Form</title>", R"HTML(
<div name="login_id">not an input</div>
<form name="loginForm" action="/form/sent" method="get">
  <input name="login_id" id="login_id" value="">
  <input name="login_pw" id="login_pw" type="password" value="old-pw">
  <textarea name="msg">old text</textarea>
  <input type="submit" name="submit" value="go">
</form>
<span>s0</span><span>s1</span><span>s2</span>
<script>window.clicks = [];</script>
<button class="btn_ok" onclick="clicks.push('partial')">partial</button>
<button class="org_btnBig w40 btn_ok" onclick="clicks.push('first')">OK</button>
<button class="org_btnBig w40 btn_ok" onclick="clicks.push('second')">OK</button>)HTML"));

    setPage("/form/sent", withSeen("<title>Sent</title>", "sent"));

    // The log fills from key events alone: typing "ab" gives "down:a press:a down:b press:b",
    // while setting the value by script leaves it empty.
    setPage("/keys", withSeen("<title>Keys</title>", R"HTML(
<input id="typed" name="typed" value="">
<script>
window.keys = [];
var typed = document.getElementById('typed');
typed.addEventListener('keydown', function (e) { keys.push('down:' + e.key); });
typed.addEventListener('keypress', function (e) { keys.push('press:' + e.key); });
function keyLog() { return keys.join(' '); }
</script>)HTML"));

    setPage("/dialogs", withSeen("<title>Dialogs</title>", R"HTML(
<script>
function warn(text) { alert(text); return 'after alert'; }
function ask(text) { window.answer = confirm(text); return window.answer; }
</script>)HTML"));

    setPage("/popup/opener", withSeen("<title>Opener</title>", R"HTML(
<script>function openPopup(path) { window.open(path, '_blank', 'width=320,height=240'); }</script>)HTML"));

    setPage("/popup/notice", withSeen("<title>Notice</title>", "notice pop-up"));

    auto handler = [this](const httplib::Request &req, httplib::Response &res) {
        std::unique_lock<std::mutex> lock(m_mutex);
        Hit hit{req.method, req.path, {}};
        for (const auto &p : req.params)
            hit.params.insert(p);
        m_hits.push_back(hit);
        // The wait gives up the mutex, so other requests and the test's own calls go on while this
        // one is held. The hit is already visible by then, and the page is looked up afterwards,
        // so a page set during the hold is the one served.
        m_released.wait(lock, [&] { return m_stopping || m_held.count(req.path) == 0; });
        auto it = m_pages.find(req.path);
        if (it == m_pages.end()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.set_content(expand(it->second.body), it->second.contentType.c_str());
    };
    // The browser keeps idle connections open; short waits let the server stop at once.
    m_server->set_keep_alive_max_count(1);
    // The second argument is in microseconds: 0.2 seconds.
    m_server->set_read_timeout(0, 200000);
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    // Binding before the thread starts makes the port known to the URL functions as soon as the
    // constructor returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::make_unique<std::thread>([this] { m_server->listen_after_bind(); });
    // Waits until the server is up, so that neither a first request nor an early stop() comes
    // ahead of it.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePageServer::~FakePageServer()
{
    {
        // Held requests must be let go before the join: the server thread waits for its running
        // handlers, and one still held would block it for good.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    m_server->stop();
    m_thread->join();
}

std::string FakePageServer::originA() const { return "http://127.0.0.1:" + std::to_string(m_port); }

// Same server and port as originA(), but browsers compare host names as text, so the two count as
// different origins.
std::string FakePageServer::originB() const { return "http://localhost:" + std::to_string(m_port); }

QUrl FakePageServer::url(const std::string &path) const { return QUrl(QString::fromStdString(originA() + path)); }

QUrl FakePageServer::otherUrl(const std::string &path) const { return QUrl(QString::fromStdString(originB() + path)); }

// Runs when a page is served, as the constructor stores its pages before the port is known.
// Inserted origins are not scanned again.
std::string FakePageServer::expand(const std::string &html) const
{
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        if (html.compare(i, 5, "{{A}}") == 0) {
            out += originA();
            i += 5;
        } else if (html.compare(i, 5, "{{B}}") == 0) {
            out += originB();
            i += 5;
        } else {
            out += html[i++];
        }
    }
    return out;
}

void FakePageServer::setPage(const std::string &path, const std::string &html, const std::string &contentType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pages[path] = Page{html, contentType};
}

void FakePageServer::hold(const std::string &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.insert(path);
}

void FakePageServer::release(const std::string &path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.erase(path);
    }
    m_released.notify_all();
}

std::vector<FakePageServer::Hit> FakePageServer::hits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hits;
}

std::vector<FakePageServer::Hit> FakePageServer::hits(const std::string &path) const
{
    std::vector<Hit> out;
    // Goes through hits(), which locks and returns a copy; locking here as well would deadlock, as
    // the mutex is not recursive.
    for (const Hit &h : hits())
        if (h.path == path)
            out.push_back(h);
    return out;
}

} // namespace fakes
