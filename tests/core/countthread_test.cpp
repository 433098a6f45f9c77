/*
 * Checks a pacer that calls OnCount once per index with a minimum interval between steps, then
 * calls OnTerminate once and frees itself. A step may suspend the pacer, and then neither the next
 * step nor the end comes until Resume. Most tests inject a timer from ManualTime, so time passes
 * only through advance, while runPending lets the deferred deletion happen. One test runs on the
 * real event loop instead.
 */
#include "core/countthread.h"

#include "fakes/manual_time.h"
#include "fakes/wait.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <stdexcept>
#include <vector>

namespace {

// A step as the owners run it: suspend, start the work, resume on its completion.
struct Owner {
    explicit Owner(fakes::ManualTime &time) : time(time) {}

    // Held by reference, so several owners can share one clock, and the clock must outlive them.
    fakes::ManualTime &time;
    std::vector<int> steps;
    std::vector<qint64> stepAt; // ms of the manual time
    int ends = 0;
    // A QPointer turns null when the pacer is destroyed, so a test can ask whether it is gone
    // without touching freed memory.
    QPointer<TCountThread> pacer;

    // The raw pointer has no owner here: the pacer frees itself after its end, or the test deletes
    // it.
    TCountThread *make(int count, int intervalMs = TCountThread::DefaultIntervalMs)
    {
        return new TCountThread(count, nullptr, intervalMs, time.makePaceTimer());
    }
    void attach(TCountThread *p, bool suspendInStep)
    {
        // Set before any callback can run, because both handlers compare their sender with it.
        pacer = p;
        // With suspendInStep the step behaves like asynchronous work and waits for complete();
        // without it the step counts as finished on return.
        p->OnCount = [this, suspendInStep](TCountThread *sender, int index) {
            EXPECT_EQ(sender, pacer.data());
            EXPECT_EQ(sender->Index(), index);
            if (suspendInStep)
                sender->Suspend();
            steps.push_back(index);
            stepAt.push_back(time.nowMs());
        };
        p->OnTerminate = [this](TCountThread *sender) {
            // The pacer must still exist during its end notice; it is freed only afterwards.
            EXPECT_EQ(sender, pacer.data());
            ++ends;
        };
    }
    // The completion message of the running step.
    void complete() { pacer->Resume(); }
};

} // namespace

TEST(TCountThread, ThreeStepsEachAfterItsCompletionThenOneEnd)
{
    fakes::ManualTime time;
    Owner owner(time);
    auto *pacer = owner.make(3);
    owner.attach(pacer, true);
    EXPECT_TRUE(pacer->Suspended()); // created suspended
    time.advance(1000);
    EXPECT_TRUE(owner.steps.empty());

    pacer->Resume();
    EXPECT_TRUE(owner.steps.empty()) << "the step runs later, not inside Resume";
    // Advancing by zero runs what is already due without moving the clock.
    time.advance(0);
    ASSERT_EQ(owner.steps.size(), std::size_t(1));
    for (int i = 1; i < 3; ++i) {
        // Without the completion the next step does not come.
        time.advance(1000);
        ASSERT_EQ(owner.steps.size(), std::size_t(i));
        owner.complete();
        time.advance(0);
        ASSERT_EQ(owner.steps.size(), std::size_t(i + 1));
    }
    EXPECT_EQ(owner.steps, (std::vector<int>{0, 1, 2}));
    // True as soon as the last step has run, although OnTerminate has not been called yet.
    // Terminated therefore does not mean that the last step's work is complete.
    EXPECT_TRUE(pacer->Terminated());

    // The last step is suspended too: the end waits for its completion.
    time.advance(1000);
    EXPECT_EQ(owner.ends, 0);
    owner.complete();
    EXPECT_EQ(owner.ends, 0) << "the end comes later, not inside Resume";
    time.advance(0);
    EXPECT_EQ(owner.ends, 1);
    // The deletion is deferred past the end notice, so pending events must be processed before the
    // pointer turns null.
    fakes::runPending();
    EXPECT_TRUE(owner.pacer.isNull()); // it frees itself
    time.advance(1000);
    EXPECT_EQ(owner.ends, 1);
}

TEST(TCountThread, StepsAreAtLeastTheIntervalApart)
{
    fakes::ManualTime time;
    Owner owner(time);
    auto *pacer = owner.make(3);
    owner.attach(pacer, false); // steps that complete at once
    pacer->Resume();
    time.advance(0);
    // One millisecond short of the interval, the second step must still be missing.
    time.advance(TCountThread::DefaultIntervalMs - 1);
    EXPECT_EQ(owner.steps.size(), 1u) << "the second step before the interval passed";
    // This single advance has to cover the second step, the third and the end, so a much longer
    // default interval would need a larger value here.
    time.advance(1000);
    EXPECT_EQ(owner.ends, 1);
    ASSERT_EQ(owner.steps, (std::vector<int>{0, 1, 2}));
    for (std::size_t i = 1; i < owner.stepAt.size(); ++i)
        EXPECT_GE(owner.stepAt[i] - owner.stepAt[i - 1], TCountThread::DefaultIntervalMs) << i;
    fakes::runPending();

    // A completion that comes after the interval has passed does not wait another interval.
    Owner late(time);
    auto *slow = late.make(2, 200);
    late.attach(slow, true);
    slow->Resume();
    time.advance(0);
    ASSERT_EQ(late.steps.size(), std::size_t(1));
    time.advance(250);
    // The 200 ms interval ran out 50 ms ago, so the step is due at this very moment.
    const qint64 resumedAt = time.nowMs();
    late.complete();
    time.advance(0);
    ASSERT_EQ(late.steps.size(), std::size_t(2));
    EXPECT_EQ(late.stepAt[1], resumedAt);

    // One that comes before it waits for the rest of it.
    Owner early(time);
    auto *quick = early.make(2, 200);
    early.attach(quick, true);
    quick->Resume();
    time.advance(0);
    const qint64 firstAt = time.nowMs();
    time.advance(50);
    early.complete();
    // 50 ms have gone before the completion, which leaves 150: nothing after 149, the step on the
    // next one, 200 ms after the first.
    time.advance(149);
    EXPECT_EQ(early.steps.size(), 1u);
    time.advance(1);
    ASSERT_EQ(early.steps.size(), 2u);
    EXPECT_EQ(early.stepAt[1] - firstAt, 200);

    late.complete();
    early.complete();
    // The second step of early ran at this same moment, yet its end comes with a zero advance: the
    // interval separates steps, not the last step and the end.
    time.advance(0);
    EXPECT_EQ(late.ends, 1);
    EXPECT_EQ(early.ends, 1);
    fakes::runPending();
}

TEST(TCountThread, AStepThatCompletesInsideItselfGoesOn)
{
    // The calendar reading resumes from inside the step when the list is cached.
    fakes::ManualTime time;
    Owner owner(time);
    auto *pacer = owner.make(2, 10);
    owner.attach(pacer, false);
    // Replaces only the step handler; the pacer pointer and the end handler from attach stay in
    // use.
    pacer->OnCount = [&](TCountThread *sender, int index) {
        sender->Suspend();
        owner.steps.push_back(index);
        // Resuming before the handler returns must cancel the suspension, or the pacer would wait
        // for a completion that has already come.
        sender->Resume();
    };
    pacer->Resume();
    time.advance(100);
    EXPECT_EQ(owner.ends, 1);
    EXPECT_EQ(owner.steps, (std::vector<int>{0, 1}));
    fakes::runPending();
}

TEST(TCountThread, NoCompletionNoEndAndDroppingItStopsIt)
{
    fakes::ManualTime time;
    Owner owner(time);
    auto *pacer = owner.make(1, 10);
    owner.attach(pacer, true);
    pacer->Resume();
    time.advance(0);
    ASSERT_EQ(owner.steps.size(), std::size_t(1));
    time.advance(60000);
    fakes::runPending();
    EXPECT_EQ(owner.ends, 0);
    EXPECT_FALSE(owner.pacer.isNull());

    // The owner drops a pacer that waits for ever: no end notice, nothing more.
    delete pacer;
    time.advance(60000);
    fakes::runPending();
    EXPECT_EQ(owner.ends, 0);
    EXPECT_EQ(owner.steps.size(), 1u);
    // No timer may stay registered with the clock after its pacer is gone.
    EXPECT_EQ(time.pending(), 0);
}

TEST(TCountThread, RunsOnTheEventLoopWithoutAnInjectedTimer)
{
    std::vector<int> steps;
    QPointer<TCountThread> pacer = new TCountThread(3, nullptr, 0);
    pacer->OnCount = [&](TCountThread *, int index) { steps.push_back(index); };
    // Connected before Resume so that the signal cannot be missed. Destruction is the pacer's last
    // act, so once it is seen, the steps and the end notice are complete.
    fakes::SignalCount freed(pacer.data(), &QObject::destroyed, "the pacer's end");
    int ends = 0;
    pacer->OnTerminate = [&](TCountThread *) { ++ends; };
    pacer->Resume();
    // Even an interval of 0 does not make Resume run the first step directly.
    EXPECT_TRUE(steps.empty());
    ASSERT_TRUE(freed.wait());
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ends, 1);
}

TEST(TCountThread, RefusesACountThatWouldNeverEnd)
{
    // The smallest accepted count is 1; zero and negative counts are refused in the constructor,
    // before there is anything to run.
    EXPECT_THROW(TCountThread(0), std::invalid_argument);
    EXPECT_THROW(TCountThread(-2), std::invalid_argument);
}
