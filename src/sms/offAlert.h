#pragma once
// Closes the program's browser windows that show a given address, for the pop-ups a portal opens beside
// the driven window. A timer on the GUI thread: one pass at once, then one pass per interval.

#include <QObject>
#include <QString>

class QTimer;

class TOffAlertThread : public QObject {
    Q_OBJECT
public:
    // Starts at once with PassesLeft 10 and frees itself at its end. Each pass closes every top-level
    // browser window whose address equals Url or contains it; the watch ends after the first pass that
    // closed one, or after its passes ran out (about ten seconds at the standard interval).
    explicit TOffAlertThread(const QString &url, int passIntervalMs = 1000);

    QString Url;
    int PassesLeft = 10;

signals:
    void passDone(int passesLeft, int closed);
    void finished();

private:
    void pass();
    void tick();

    QTimer *m_timer;
    bool m_terminated = false;
};
