#include "core/countthread.h"

#include <QPointer>

#include <stdexcept>

TCountThread::TCountThread(int Count, QObject *parent, int IntervalMs)
    : QObject(parent), count_(Count), intervalMs_(IntervalMs < 0 ? 0 : IntervalMs)
{
    if (Count < 1)
        throw std::invalid_argument("TCountThread needs at least one step");
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

TCountThread::~TCountThread() = default;

void TCountThread::Resume()
{
    if (!suspended_)
        return;
    suspended_ = false;
    schedule();
}

void TCountThread::Suspend()
{
    suspended_ = true;
    timer_.stop();
}

void TCountThread::schedule()
{
    if (suspended_ || finishing_)
        return;
    int wait = 0;
    if (count_ > 0 && stepped_) {
        const qint64 left = intervalMs_ - sinceStep_.elapsed();
        wait = left > 0 ? static_cast<int>(left) : 0;
    }
    timer_.start(wait);
}

void TCountThread::tick()
{
    if (suspended_)
        return;
    if (count_ == 0) {
        finish();
        return;
    }
    // Precise timers may still fire a little early; the interval is a lower bound.
    if (stepped_ && sinceStep_.elapsed() < intervalMs_) {
        schedule();
        return;
    }
    QPointer<TCountThread> self(this);
    if (OnCount)
        OnCount(this, index_);
    if (!self)
        return; // the owner dropped the pacer inside its step
    ++index_;
    --count_;
    stepped_ = true;
    sinceStep_.start();
    schedule();
}

void TCountThread::finish()
{
    finishing_ = true;
    QPointer<TCountThread> self(this);
    if (OnTerminate)
        OnTerminate(this);
    if (self)
        deleteLater();
}
