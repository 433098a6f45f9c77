#pragma once
// Bounded waits for tests. A wait runs the event loop until what it waits for has happened: a
// condition, a signal, a posted window message, a line in a trace file. Its bound only ends a run
// that went wrong: the wait then fails the test with a message that names what did not come.
// Nothing here waits for time to pass; where a test needs time to pass it moves an injected clock
// or timer (fakes/manual_time.h) instead.

#include "platform/messages.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakes {

// The bound of a wait when the test names none.
inline constexpr int WaitMs = 5000;

// Runs the event loop until done() holds or timeoutMs passed; returns done().
inline bool runUntil(const std::function<bool()> &done, int timeoutMs = WaitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QTest::qWait(5);
    }
    return true;
}

// As runUntil, for an assertion: ASSERT_TRUE(fakes::waitUntil([&] { ... }, "the reply")).
inline ::testing::AssertionResult waitUntil(const std::function<bool()> &done, const std::string &what,
                                            int timeoutMs = WaitMs)
{
    if (runUntil(done, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "still waiting for " << what << " after " << timeoutMs << " ms";
}

// Runs what is due now: posted events and window messages, timers due at once, deferred
// deletions, and what those post in turn, until nothing more is due. Time does not pass for it:
// a timer set for later stays pending, and a test uses this to see that something did NOT happen.
inline void runPending()
{
    constexpr int MaxRounds = 10000; // a chain of work that never ends stops here
    int quiet = 0;
    for (int round = 0; round < MaxRounds && quiet < 2; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        const bool worked = dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
        quiet = worked ? 0 : quiet + 1;
    }
}

// Counts the emissions of one signal from its making on, so that one emitted before the wait
// begins is not missed.
class SignalCount {
public:
    template <class Sender, class Signal>
    SignalCount(const Sender *sender, Signal signal, std::string name) : name_(std::move(name))
    {
        QObject::connect(sender, signal, &receiver_, [this] { ++count_; });
    }

    int count() const { return count_; }
    ::testing::AssertionResult wait(int atLeast = 1, int timeoutMs = WaitMs) const
    {
        return waitUntil([this, atLeast] { return count_ >= atLeast; },
                         std::to_string(atLeast) + " x " + name_ + " (" + std::to_string(count_) + " so far)",
                         timeoutMs);
    }

private:
    std::string name_;
    int count_ = 0;
    QObject receiver_;
};

// A window of the program's messages that only notes what it is sent, for the window the code
// under test posts to.
class MessageLog {
public:
    MessageLog(std::string_view className, std::string_view caption)
        : window_(className, caption, [this](unsigned msg, messages::WParam, messages::LParam) {
              received_.push_back(msg);
              return messages::LResult(0);
          })
    {
    }

    messages::WindowHandle handle() const { return window_.handle(); }
    // The messages delivered so far, in order.
    const std::vector<unsigned> &received() const { return received_; }
    int count(unsigned msg) const { return static_cast<int>(std::count(received_.begin(), received_.end(), msg)); }
    void clear() { received_.clear(); }
    ::testing::AssertionResult wait(unsigned msg, int atLeast = 1, int timeoutMs = WaitMs) const
    {
        return waitUntil([this, msg, atLeast] { return count(msg) >= atLeast; },
                         std::to_string(atLeast) + " x message " + std::to_string(msg), timeoutMs);
    }

private:
    std::vector<unsigned> received_;
    messages::MessageWindow window_;
};

// The lines of a text file another process appends to (a trace); none while it does not exist.
inline QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Waits until the file holds the line (the whole line) at least atLeast times.
inline ::testing::AssertionResult waitForLine(const QString &path, const QString &line, int atLeast = 1,
                                              int timeoutMs = WaitMs)
{
    const bool came = runUntil([&] { return fileLines(path).count(line) >= atLeast; }, timeoutMs);
    if (came)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "still waiting for " << atLeast << " x \"" << line.toStdString()
                                         << "\" in " << path.toStdString() << " after " << timeoutMs
                                         << " ms; it holds: " << fileLines(path).join(QLatin1String(" | ")).toStdString();
}

} // namespace fakes
