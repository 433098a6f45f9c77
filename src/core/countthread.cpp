/*
 * Turns a single-shot timer into a chain of steps: Resume arms it, each tick runs one step and
 * arms it again, and the tick that finds no steps left ends the object. Both call-backs start from
 * tick, so they run from the timer and not from the caller's stack. All arming goes through
 * schedule, which refuses while suspended_ or finishing_ is set.
 */
#include "core/countthread.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace {

class EventLoopPaceTimer : public PaceTimer {
public:
    EventLoopPaceTimer()
    {
        clock_.start();
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTimeout)
                onTimeout();
        });
    }
    qint64 nowMs() const override { return clock_.elapsed(); }
    void start(int ms) override { timer_.start(ms); }
    void stop() override { timer_.stop(); }

private:
    QElapsedTimer clock_;
    QTimer timer_;
};

} // namespace

std::unique_ptr<PaceTimer> makeEventLoopPaceTimer()
{
    return std::make_unique<EventLoopPaceTimer>();
}

TCountThread::TCountThread(int Count, QObject *parent, int IntervalMs, std::unique_ptr<PaceTimer> timer)
    : QObject(parent), count_(Count), intervalMs_(IntervalMs < 0 ? 0 : IntervalMs),
      timer_(timer ? std::move(timer) : makeEventLoopPaceTimer())
{
    if (Count < 1)
        throw std::invalid_argument("TCountThread needs at least one step");
    // The lambda holds a bare this; that works because the pacer owns the timer, so the two go
    // together.
    timer_->onTimeout = [this] { tick(); };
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
    timer_->stop();
}

void TCountThread::schedule()
{
    if (suspended_ || finishing_)
        return;
    int wait = 0;
    // With an interval of 100, a step that ended at 1000 and a clock now at 1030, the wait is 70.
    // The first step and the final tick at count_ 0 do not wait.
    if (count_ > 0 && stepped_) {
        const qint64 left = intervalMs_ - (timer_->nowMs() - stepEndMs_);
        wait = left > 0 ? static_cast<int>(left) : 0;
    }
    timer_->start(wait);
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
    if (stepped_ && timer_->nowMs() - stepEndMs_ < intervalMs_) {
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
    stepEndMs_ = timer_->nowMs();
    // If the step called Suspend, this does nothing and Resume arms the timer later. If it also
    // resumed, this start replaces the one Resume made from the older stepEndMs_.
    schedule();
}

void TCountThread::finish()
{
    // Set before OnTerminate so that a Resume inside it cannot arm the timer again while the
    // deletion is pending.
    finishing_ = true;
    QPointer<TCountThread> self(this);
    if (OnTerminate)
        OnTerminate(this);
    if (self)
        deleteLater();
}
