/*
 * Looks for a page dialog whose caption is exactly DialogCaption and closes the first one found.
 * The single-shot timer links the two steps: pass searches and starts it, tick then ends the watch
 * or calls pass again.
 */
#include "sms/removeAlert.h"

#include "platform/browser.h"

#include <QTimer>

TFindDialog::TFindDialog(const QString &dialogCaption, bool waitForever, int passIntervalMs,
                         browser::BrowserWindow *onlyIn)
    : DialogCaption(dialogCaption), WaitForever(waitForever), m_timer(new QTimer(this)), m_onlyOne(onlyIn != nullptr),
      m_window(onlyIn)
{
    m_timer->setInterval(passIntervalMs);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TFindDialog::tick);
    QTimer::singleShot(0, this, &TFindDialog::pass);
}

void TFindDialog::pass()
{
    QList<browser::BrowserWindow *> windows = browser::Registry::instance().windows();
    // The flag outlives the window: m_window turns null on destruction, and without the flag the
    // search would widen to all windows.
    if (m_onlyOne) {
        windows.clear();
        if (m_window && !m_window->isClosed())
            windows.append(m_window);
    }
    for (browser::BrowserWindow *w : windows) {
        for (const browser::PageDialog &d : w->openDialogs()) {
            if (d.caption != DialogCaption)
                continue;
            Found = true;
            w->closeDialog(d.id);
            m_terminated = true;
            break;
        }
        if (m_terminated)
            break;
    }
    emit passDone(PassesLeft);
    m_timer->start();
}

void TFindDialog::tick()
{
    // Counts 10 down to 0, which gives ten passes; WaitForever lets it run below zero.
    --PassesLeft;
    if (m_terminated || (PassesLeft <= 0 && !WaitForever)) {
        emit finished();
        deleteLater();
        return;
    }
    pass();
}
