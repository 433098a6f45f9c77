#pragma once
// Time that a test moves by hand, for code that takes an injected timer: its timers fire when
// advance() passes their due time, each at its own time and in the order they come due, so a test
// of pacing and intervals runs without waiting.

#include "core/countthread.h"

#include <QtGlobal>

#include <memory>
#include <vector>

namespace fakes {

class ManualTime {
public:
    ManualTime() = default;
    ManualTime(const ManualTime &) = delete;
    ManualTime &operator=(const ManualTime &) = delete;
    ~ManualTime();

    qint64 nowMs() const { return now_; }
    // A timer on this time; it may outlive it (it then never fires again).
    std::unique_ptr<PaceTimer> makePaceTimer();
    // Moves the time on by ms, firing every timer that comes due on the way.
    void advance(qint64 ms);
    // Timers started and not yet fired or stopped.
    int pending() const;

private:
    class Timer;
    friend class Timer;

    qint64 now_ = 0;
    std::vector<Timer *> timers_;
};

} // namespace fakes
