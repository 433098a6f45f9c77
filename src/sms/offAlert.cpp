#include "sms/offAlert.h"

#include "platform/browser.h"

#include <QTimer>

TOffAlertThread::TOffAlertThread(const QString &url, int passIntervalMs) : Url(url), m_timer(new QTimer(this))
{
    m_timer->setInterval(passIntervalMs);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TOffAlertThread::tick);
    // The first pass runs from the event loop, never inside the caller's own step.
    QTimer::singleShot(0, this, &TOffAlertThread::pass);
}

void TOffAlertThread::pass()
{
    int closed = 0;
    // Only top-level windows: a view embedded in a form is never closed from here.
    for (browser::BrowserWindow *w : browser::Registry::instance().topLevelWindows()) {
        const QString address = w->address().toString(QUrl::FullyEncoded);
        if (Url.isEmpty() || !(address == Url || address.contains(Url)))
            continue;
        w->setShown(false);
        w->closeWindow();
        ++closed;
        m_terminated = true;
    }
    emit passDone(PassesLeft, closed);
    m_timer->start();
}

void TOffAlertThread::tick()
{
    --PassesLeft;
    if (m_terminated || PassesLeft <= 0) {
        emit finished();
        deleteLater();
        return;
    }
    pass();
}
