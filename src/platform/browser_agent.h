#pragma once
// The page agent of a browser window and the C++ side of its link.
//
// One agent script runs in every frame of the page (cross-origin frames included) in a script world of
// its own, invisible to the page's scripts. The top frame's agent talks to C++ over a web channel that
// exists only in that world. Requests for a frame travel down from parent to child agent by
// window.postMessage and the replies come back up the same way; each such message is sealed with the
// page's random key (encrypted and authenticated), so page scripts, which also receive message events,
// can neither read what passes nor make an agent act. Page functions run in the page's own world
// through a fixed script that reads its arguments as JSON from the DOM, never from script text.

#include "platform/browser.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>

class QWebChannel;
class QWebEnginePage;

namespace browser {

// The script world of the agent.
constexpr quint32 kAgentWorld = 11;

class AgentLink;

// The object the top frame's agent sees through the web channel.
class AgentBridge : public QObject {
    Q_OBJECT
public:
    explicit AgentBridge(AgentLink *link);

signals:
    void request(const QString &json);

public slots:
    void hello(const QString &documentId);
    void loaded(const QString &documentId, const QString &address);
    void reply(const QString &json);

private:
    AgentLink *m_link;
};

class AgentLink : public QObject {
    Q_OBJECT
public:
    AgentLink(QWebEnginePage *page, QObject *parent);
    ~AgentLink() override;

    // Queues the request; the callback comes from the event loop, never from inside this call.
    void send(const FramePath &path, const QList<Action> &actions, ReplyCallback done, QObject *context);
    // Fails every open request (posted, so no callback runs inside this call).
    void failAll(Status status);
    // The window starts a navigation: operations wait for the page it brings (or, when it brings
    // none, for the end of the load). The browser's own report of the start may come late or, when
    // the previous page is still loading, not at all.
    void navigationStarted() { onLoadStarted(); }

    void setTimeout(int ms) { m_timeoutMs = ms; }
    int timeout() const { return m_timeoutMs; }
    bool isReady() const { return m_ready; }

    // The agent's source for a page with the given key (64 hex digits).
    static QString agentSource(const QString &keyHex);

signals:
    void readyChanged(bool ready);
    // The top frame shows another document than before (its agent said hello).
    void documentChanged();
    // The document the top frame shows has loaded: once per document, however the browser groups
    // its loads (a page that sends itself on from its load event and the page after it are two).
    void documentLoaded();

private:
    friend class AgentBridge;
    struct Pending {
        QJsonObject request; // without the document, which is added when it is sent
        ReplyCallback done;
        QPointer<QObject> context;
        bool hasContext = false;
        bool sent = false;
        QString document; // the document it was sent to
    };

    void onHello(const QString &documentId);
    void onLoaded(const QString &documentId, const QString &address);
    void onReply(const QString &json);
    void onLoadStarted();
    void onLoadFinished(bool ok);
    void documentShown(const QString &documentId);
    void setReady(bool ready);
    void flush();
    void dispatch(quint64 id);
    void finish(quint64 id, Status status, const QList<Outcome> &results);

    QWebEnginePage *m_page;
    QWebChannel *m_channel = nullptr;
    AgentBridge *m_bridge = nullptr;
    QHash<quint64, Pending> m_pending;
    std::deque<quint64> m_queue;
    quint64 m_nextId = 0;
    QString m_document; // id of the document whose agent said hello last
    QString m_loadedDocument; // the last document told as loaded
    quint64 m_loads = 0;      // loads started so far: an answer about an earlier load is out of date
    bool m_ready = false;
    bool m_closed = false; // the window is closing: its page is asked nothing more
    int m_timeoutMs = 10000;
};

} // namespace browser
