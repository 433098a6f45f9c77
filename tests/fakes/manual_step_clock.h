#pragma once
// A step clock for tests: timers fire only when the test moves the clock on, in the order they are due
// (timers due at the same time in the order they were started).

#include "sms/smsobj.h"

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace fakes {

class ManualStepClock : public StepClock {
public:
    Id start(int ms, std::function<void()> fn) override
    {
        const Id id = ++next_;
        timers_.emplace(std::make_pair(now_ + ms, id), std::move(fn));
        return id;
    }
    void stop(Id id) override
    {
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->first.second == id) {
                timers_.erase(it);
                return;
            }
    }

    long long now() const { return now_; }
    bool pending() const { return !timers_.empty(); }
    std::optional<long long> nextDue() const
    {
        if (timers_.empty())
            return std::nullopt;
        return timers_.begin()->first.first;
    }
    // Moves the clock to the earliest timer and fires it; false when none is pending or it is due after
    // `until`.
    bool fireNext(long long until)
    {
        if (timers_.empty() || timers_.begin()->first.first > until)
            return false;
        auto it = timers_.begin();
        now_ = it->first.first;
        auto fn = std::move(it->second);
        timers_.erase(it);
        fn();
        return true;
    }
    void setNow(long long ms) { now_ = ms; }
    // Moves the clock ms on, firing the steps due on the way in order; settle() runs before the first
    // and after each one, so the pages can work between the steps.
    void advance(long long ms, const std::function<void()> &settle)
    {
        const long long target = now_ + ms;
        settle();
        while (fireNext(target))
            settle();
        now_ = target;
    }

private:
    std::map<std::pair<long long, Id>, std::function<void()>> timers_;
    long long now_ = 0;
    Id next_ = 0;
};

} // namespace fakes
