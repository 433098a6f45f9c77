#pragma once
// Answers a page dialog with a given caption in one of the program's browser windows, as pressing Enter
// would (an alert is closed, a confirm keeps its OK). A timer on the GUI thread: one pass at once, then
// one pass per interval.

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;

namespace browser {
class BrowserWindow;
}

class TFindDialog : public QObject {
    Q_OBJECT
public:
    // Starts at once with PassesLeft 10 and Found false, and frees itself at its end (after finished).
    // Without WaitForever it gives up after 10 passes (about twenty seconds at the standard interval);
    // with it, it waits until such a dialog shows. Given a window, only that window's dialogs are answered
    // (a watcher of one connection never answers another's).
    TFindDialog(const QString &dialogCaption, bool waitForever, int passIntervalMs = 2000,
                browser::BrowserWindow *onlyIn = nullptr);

    QString DialogCaption;
    int PassesLeft = 10;
    bool WaitForever = false;
    bool Found = false;

signals:
    void passDone(int passesLeft);
    // The end of the watch; Found tells whether the dialog was answered. The object is freed after it.
    void finished();

private:
    void pass();
    void tick();

    QTimer *m_timer;
    bool m_terminated = false;
    bool m_onlyOne = false;
    QPointer<browser::BrowserWindow> m_window;
};
