#pragma once
// Fake web pages for browser tests: one cpp-httplib server on 127.0.0.1 with an ephemeral port, on a
// thread of its own. The same server is also reached as localhost:PORT, which the browser treats as a
// second origin, so a page of one origin can hold frames of the other.
//
// Pages may write "{{A}}" for http://127.0.0.1:PORT and "{{B}}" for http://localhost:PORT.
// Built-in pages (see fake_page_server.cpp):
//   /frames/top          origin A: input#field "top", a DIV named "plainName", IFRAME "child" (origin B)
//   /frames/child        origin B: input#field "child", textarea#area, p#para, page functions,
//                        IFRAME "grand" (origin A)
//   /frames/grandchild   origin A: input#field "grandchild"
//   /form                a login form (GET to /form/sent), inputs, a textarea, spans, class buttons
//   /keys                an input that records its key events
//   /dialogs             page functions that raise alert and confirm
//   /popup/opener        openPopup(path) calls window.open; /popup/notice is a pop-up page
// Every page records the message events it sees in window.seen (seenText() joins them).

#include <QUrl>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace fakes {

class FakePageServer {
public:
    struct Hit {
        std::string method;
        std::string path;
        std::multimap<std::string, std::string> params;
    };

    FakePageServer();
    ~FakePageServer();
    FakePageServer(const FakePageServer &) = delete;
    FakePageServer &operator=(const FakePageServer &) = delete;

    int port() const { return m_port; }
    QUrl url(const std::string &path) const;      // origin A
    QUrl otherUrl(const std::string &path) const; // origin B
    std::string originA() const;
    std::string originB() const;

    // Serves html at path (placeholders replaced when served), replacing a page of that path.
    void setPage(const std::string &path, const std::string &html,
                 const std::string &contentType = "text/html; charset=utf-8");

    // Requests for path wait until release(path) (or the server stops): a page that is slow to come.
    void hold(const std::string &path);
    void release(const std::string &path);

    std::vector<Hit> hits() const;
    std::vector<Hit> hits(const std::string &path) const;

private:
    struct Page {
        std::string body;
        std::string contentType;
    };
    std::string expand(const std::string &html) const;

    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<std::thread> m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::set<std::string> m_held;
    bool m_stopping = false;
    std::map<std::string, Page> m_pages;
    std::vector<Hit> m_hits;
};

} // namespace fakes
