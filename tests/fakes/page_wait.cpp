/*
 * Asynchronous browser work is turned into plain calls here by running the event loop in short
 * slices until a condition holds. The load, open and run helpers all rest on waitFor(), so signals
 * and replies arrive while the caller appears to block.
 */
#include "page_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>

namespace fakes {

bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // The condition is asked once more after the deadline, so one that came true during the
        // last slice still counts.
        if (deadline.hasExpired())
            return pred();
        QTest::qWait(5);
    }
    return true;
}

void useTestProfile()
{
    // One profile folder for the run, removed when the runner ends (after the application object
    // and its browser profile are gone, so nothing writes into it any more).
    static QTemporaryDir dir;
    // The static initialiser sets the folder on the first call only; later calls change nothing.
    static const bool set = (browser::setProfileFolder(dir.path()), true);
    (void)set;
}

bool loadAndWait(browser::BrowserWindow *window, const QUrl &url, int timeoutMs)
{
    bool finished = false;
    bool ok = false;
    // Connected before navigate(), so an early finish is not missed.
    QMetaObject::Connection c = QObject::connect(window, &browser::BrowserWindow::loadFinished, window,
                                                 [&](bool result) { finished = true; ok = result; });
    window->navigate(url);
    const bool loaded = waitFor([&] { return finished; }, timeoutMs);
    // The lambda writes to locals of this function, so it must be disconnected before they go out
    // of scope.
    QObject::disconnect(c);
    if (!loaded || !ok)
        return false;
    // This wait gets the full time again: with 10000 ms the call may take about 20 seconds.
    return waitFor([&] { return window->isReady(); }, timeoutMs);
}

browser::BrowserWindow *openAndWait(const QUrl &url, bool shown, int timeoutMs)
{
    useTestProfile();
    auto *w = new browser::BrowserWindow(nullptr);
    w->setShown(shown);
    if (!loadAndWait(w, url, timeoutMs)) {
        w->closeWindow();
        return nullptr;
    }
    return w;
}

std::optional<browser::Reply> runAndWait(const browser::Document &doc, const QList<browser::Action> &actions,
                                         int timeoutMs)
{
    // Shared, so an answer that comes after the wait gave up has somewhere to go.
    auto reply = std::make_shared<std::optional<browser::Reply>>();
    doc.run(actions, [reply](const browser::Reply &r) { *reply = r; });
    waitFor([&] { return reply->has_value(); }, timeoutMs);
    return *reply;
}

browser::Outcome runOneAndWait(const browser::Document &doc, const browser::Action &action, int timeoutMs)
{
    auto reply = runAndWait(doc, {action}, timeoutMs);
    if (!reply)
        return browser::Outcome{false, QJsonValue(QJsonValue::Null), QStringLiteral("no answer in the test's time")};
    return reply->at(0);
}

void closeAllWindows()
{
    for (browser::BrowserWindow *w : browser::Registry::instance().windows())
        w->closeWindow();
    // Deletions queued with deleteLater() run here at once instead of waiting for control to
    // return to an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(1);
}

} // namespace fakes
