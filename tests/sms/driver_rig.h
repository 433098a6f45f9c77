#pragma once
// One fake portal, one step clock and a driver working on them, for the portal driver tests.

#include "sms/smsobj.h"

#include "fakes/manual_step_clock.h"
#include "fakes/page_wait.h"
#include "platform/dialogs.h"
#include "sms/common.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

struct DriverEvents {
    std::vector<std::pair<int, long long>> alarms; // count, virtual time
    std::vector<std::pair<std::string, long long>> errors;
    std::vector<std::pair<std::string, long long>> statuses;
    int closes = 0;

    std::vector<int> counts() const
    {
        std::vector<int> out;
        for (const auto &a : alarms)
            out.push_back(a.first);
        return out;
    }
    bool hasStatus(const std::string &text) const
    {
        for (const auto &s : statuses)
            if (s.first == text)
                return true;
        return false;
    }
};

template <typename Driver, typename Portal>
class DriverRig {
public:
    DriverRig() : env{browser::Registry::instance(), clock, portal.hosts(), 20, 3000}
    {
        useTestProfile();
        driver = std::make_unique<Driver>(env);
        driver->OnAlarm = [this](TSMSObj *, int n) { events.alarms.emplace_back(n, clock.now()); };
        driver->OnError = [this](TSMSObj *, const std::string &t) { events.errors.emplace_back(t, clock.now()); };
        driver->OnStatus = [this](TSMSObj *, const std::string &t) { events.statuses.emplace_back(t, clock.now()); };
        driver->OnClose = [this](TSMSObj *) { ++events.closes; };
    }
    ~DriverRig()
    {
        driver.reset();
        closeAllWindows();
    }

    // Lets the pages answer what the driver asked of them.
    void settle(int realMs = 15000)
    {
        // A navigation just asked for tells its start a moment later.
        QTest::qWait(5);
        waitFor([&] { return !driver->isBusy(); }, realMs);
        QTest::qWait(1);
    }
    // Moves virtual time on, firing the due steps in order and letting the pages work between them.
    void tick(long long ms)
    {
        clock.advance(ms, [this] { settle(); });
    }
    // Moves on in steps of stepMs until pred holds or maxMs of virtual time went by.
    bool tickUntil(const std::function<bool()> &pred, long long maxMs, long long stepMs = 1000)
    {
        for (long long spent = 0; spent < maxMs && !pred(); spent += stepMs) {
            tick(stepMs);
        }
        return pred();
    }

    // Waits (real time) until a window of ours shows a page whose path ends so and takes operations.
    static bool waitForWindow(const QString &pathEnd, int realMs = 10000)
    {
        return waitFor([&] {
            for (browser::BrowserWindow *w : browser::Registry::instance().topLevelWindows())
                if (w->address().path().endsWith(pathEnd) && w->isReady())
                    return true;
            return false;
        }, realMs);
    }

    Portal portal;
    ManualStepClock clock;
    SmsDriverEnv env;
    DriverEvents events;
    std::unique_ptr<Driver> driver;
};

// Every browser test of a driver starts and ends with no windows, no scripted boxes, an empty allow list.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::reset();
        SetPageMessage([this](const QString &t) { pageMessages.append(t); });
        browser::Registry::instance().allowList() = browser::PopupAllowList();
    }
    void TearDown() override
    {
        SetPageMessage({});
        MessageBox::reset();
        browser::Registry::instance().allowList() = browser::PopupAllowList();
        closeAllWindows();
    }
    QStringList pageMessages;
};

inline std::string repeated(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace fakes
