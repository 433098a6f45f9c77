#include "core/countthread.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <stdexcept>
#include <vector>

namespace {

// A step as the owners run it: suspend, start the work, resume on its completion.
struct Owner {
    std::vector<int> steps;
    std::vector<qint64> stepAt; // ms since the start
    int ends = 0;
    QElapsedTimer clock;
    QPointer<TCountThread> pacer;

    void attach(TCountThread *p, bool suspendInStep)
    {
        pacer = p;
        clock.start();
        p->OnCount = [this, suspendInStep](TCountThread *sender, int index) {
            EXPECT_EQ(sender, pacer.data());
            EXPECT_EQ(sender->Index(), index);
            if (suspendInStep)
                sender->Suspend();
            steps.push_back(index);
            stepAt.push_back(clock.elapsed());
        };
        p->OnTerminate = [this](TCountThread *sender) {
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
    Owner owner;
    auto *pacer = new TCountThread(3);
    owner.attach(pacer, true);
    EXPECT_TRUE(pacer->Suspended()); // created suspended
    QTest::qWait(20);
    EXPECT_TRUE(owner.steps.empty());

    pacer->Resume();
    QTRY_COMPARE_WITH_TIMEOUT(owner.steps.size(), std::size_t(1), 2000);
    for (int i = 1; i < 3; ++i) {
        // Without the completion the next step does not come.
        QTest::qWait(150);
        ASSERT_EQ(owner.steps.size(), std::size_t(i));
        owner.complete();
        QTRY_COMPARE_WITH_TIMEOUT(owner.steps.size(), std::size_t(i + 1), 2000);
    }
    EXPECT_EQ(owner.steps, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(pacer->Terminated());

    // The last step is suspended too: the end waits for its completion.
    QTest::qWait(50);
    EXPECT_EQ(owner.ends, 0);
    owner.complete();
    QTRY_COMPARE_WITH_TIMEOUT(owner.ends, 1, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(owner.pacer.isNull(), 2000); // it frees itself
    QTest::qWait(20);
    EXPECT_EQ(owner.ends, 1);
}

TEST(TCountThread, StepsAreAtLeastTheIntervalApart)
{
    Owner owner;
    auto *pacer = new TCountThread(3);
    owner.attach(pacer, false); // steps that complete at once
    pacer->Resume();
    QTRY_COMPARE_WITH_TIMEOUT(owner.ends, 1, 3000);
    ASSERT_EQ(owner.steps, (std::vector<int>{0, 1, 2}));
    for (std::size_t i = 1; i < owner.stepAt.size(); ++i)
        EXPECT_GE(owner.stepAt[i] - owner.stepAt[i - 1], TCountThread::DefaultIntervalMs) << i;

    // A completion that comes after the interval has passed does not wait another interval.
    Owner late;
    auto *slow = new TCountThread(2, nullptr, 200);
    late.attach(slow, true);
    slow->Resume();
    QTRY_COMPARE_WITH_TIMEOUT(late.steps.size(), std::size_t(1), 2000);
    QTest::qWait(250);
    const qint64 resumedAt = late.clock.elapsed();
    late.complete();
    QTRY_COMPARE_WITH_TIMEOUT(late.steps.size(), std::size_t(2), 2000);
    EXPECT_LT(late.stepAt[1] - resumedAt, 150);
    late.complete();
    QTRY_COMPARE_WITH_TIMEOUT(late.ends, 1, 2000);
}

TEST(TCountThread, AStepThatCompletesInsideItselfGoesOn)
{
    // The calendar reading resumes from inside the step when the list is cached.
    Owner owner;
    auto *pacer = new TCountThread(2, nullptr, 10);
    owner.attach(pacer, false);
    pacer->OnCount = [&](TCountThread *sender, int index) {
        sender->Suspend();
        owner.steps.push_back(index);
        sender->Resume();
    };
    pacer->Resume();
    QTRY_COMPARE_WITH_TIMEOUT(owner.ends, 1, 2000);
    EXPECT_EQ(owner.steps, (std::vector<int>{0, 1}));
}

TEST(TCountThread, NoCompletionNoEndAndDroppingItStopsIt)
{
    Owner owner;
    auto *pacer = new TCountThread(1, nullptr, 10);
    owner.attach(pacer, true);
    pacer->Resume();
    QTRY_COMPARE_WITH_TIMEOUT(owner.steps.size(), std::size_t(1), 2000);
    QTest::qWait(60);
    EXPECT_EQ(owner.ends, 0);
    EXPECT_FALSE(owner.pacer.isNull());

    // The owner drops a pacer that waits for ever: no end notice, nothing more.
    delete pacer;
    QTest::qWait(30);
    EXPECT_EQ(owner.ends, 0);
    EXPECT_EQ(owner.steps.size(), 1u);
}

TEST(TCountThread, RefusesACountThatWouldNeverEnd)
{
    EXPECT_THROW(TCountThread(0), std::invalid_argument);
    EXPECT_THROW(TCountThread(-2), std::invalid_argument);
}
