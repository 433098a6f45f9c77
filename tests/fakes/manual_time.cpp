/*
 * Each timer puts a raw pointer to itself in the clock's list and keeps one back to the clock.
 * Whichever side is destroyed first clears the other's pointer, so neither is left dangling.
 * start() only notes a due time; advance() does the firing, from inside the test's own call.
 */
#include "manual_time.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace fakes {

class ManualTime::Timer : public PaceTimer {
public:
    explicit Timer(ManualTime *time) : time_(time) { time_->timers_.push_back(this); }
    ~Timer() override
    {
        if (time_)
            std::erase(time_->timers_, this);
    }

    qint64 nowMs() const override { return time_ ? time_->now_ : 0; }
    void start(int ms) override
    {
        if (time_)
            due_ = time_->now_ + std::max(ms, 0);
    }
    void stop() override { due_.reset(); }

    ManualTime *time_;
    std::optional<qint64> due_;
};

ManualTime::~ManualTime()
{
    for (Timer *t : timers_)
        t->time_ = nullptr;
}

std::unique_ptr<PaceTimer> ManualTime::makePaceTimer()
{
    return std::make_unique<Timer>(this);
}

void ManualTime::advance(qint64 ms)
{
    const qint64 until = now_ + ms;
    // A timer that restarts itself at once for ever would never let the time move on.
    for (int fired = 0;; ++fired) {
        if (fired == 100000)
            throw std::logic_error("ManualTime: timers keep firing without the time moving on");
        Timer *next = nullptr;
        for (Timer *t : timers_) {
            // The strict comparison lets the timer made first win a tie.
            if (t->due_ && *t->due_ <= until && (!next || *t->due_ < *next->due_))
                next = t;
        }
        if (!next)
            break;
        now_ = std::max(now_, *next->due_);
        // Cleared before the callback, so a start() made inside it stays. A timer restarting
        // itself with 10 fires at 10, 20 and 30 during advance(30) from 0.
        next->due_.reset();
        if (next->onTimeout)
            next->onTimeout(); // may delete the timer
    }
    now_ = until;
}

int ManualTime::pending() const
{
    return static_cast<int>(std::count_if(timers_.begin(), timers_.end(), [](const Timer *t) { return t->due_.has_value(); }));
}

} // namespace fakes
