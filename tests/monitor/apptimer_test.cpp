/*
 * Drives TAppTicker by hand: a test fills the shared TAppState, sets the manual clock and the idle
 * time, calls Tick and then reads what the fakes recorded. One tick can write the clock text, lock
 * the screen and show due reminders, and the tests check each of these steps alone and where they
 * get in each other's way. The fixture's ticker is bound to the fixture's own fakes, so values
 * changed between two ticks take effect at the next one. The plain tests check the clock text and
 * the idle sources without a ticker.
 */
#include "monitor/apptimer.h"

#include "core/appstate.h"
#include "core/data.h"
#include "platform/datetime.h"
#include "platform/idle.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The result of encode is dereferenced unchecked, so the arguments must form a valid date and
// time.
double at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return *dt::encode({y, mo, d, h, mi, s, 0});
}

// Remembers the App timer and nothing else: a switch of another timer is dropped, and Enabled
// answers false for it. The tests read app after a tick to see whether the timer was left running.
struct Timers : MonitorTimers {
    bool app = false;
    void SetEnabled(MonitorTimer timer, bool enabled) override
    {
        if (timer == MonitorTimer::App)
            app = enabled;
    }
    bool Enabled(MonitorTimer timer) const override { return timer == MonitorTimer::App && app; }
    void StartWatch(int) override {}
    void StopWatch() override {}
};

struct Idle : IdleSource {
    std::int64_t ms = 0;
    std::int64_t IdleMilliseconds() override { return ms; }
};

// Records what a tick asks for. LockScreen also sets locked, so a later tick sees the screen it
// has just locked.
struct Ops : AppTickOps {
    std::vector<std::string> clocks;
    bool locked = false;
    int locks = 0;
    int songs = 0;
    std::vector<Lines> popups;
    void SetClockText(const std::string &text) override { clocks.push_back(text); }
    bool Locked() const override { return locked; }
    void LockScreen() override
    {
        ++locks;
        locked = true;
    }
    void LoadLockSong() override { ++songs; }
    // The title and auto-close checks sit here and so run for whichever popup a tick opens. No
    // widget is made, so the ticker has to cope with a null result.
    QWidget *ShowInfoPopup(const std::string &title, bool autoClose, const Lines &lines) override
    {
        EXPECT_EQ(title, "");
        EXPECT_FALSE(autoClose);
        popups.push_back(lines);
        return nullptr;
    }
};

class AppTimer : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.Data.Settings.AutoLock = true;
        // A tick happens while the timer runs, so the fixture starts from that state; a test that
        // finds app false afterwards knows the tick switched it off.
        timers_.app = true;
    }

    TAppState state;
    Ops ops_;
    Timers timers_;
    Idle idle_;
    // Members are initialised in the order they are declared, so the clock and the fakes must stay
    // above the ticker that is built from them. 13:05 is the moment against which the alarm times
    // below are due or not.
    dt::ManualClock clock_{at(2024, 3, 7, 13, 5)};
    TAppTicker ticker_{state, ops_, timers_, idle_, clock_};
};

// Builds a line as AlarmList holds it: the alarm time as decimal text, an equals sign, then the
// key the schedule entry is looked up by.
std::string alarm(double when, const std::string &key)
{
    return dt::toDecimalText(when) + "=" + key;
}

} // namespace

TEST(ClockText, KoreanMonthDayAndTwelveHourClock)
{
    // The cases sit on the edges of the twelve-hour clock: 00:30 reads 12:30 in the morning and
    // 12:00 reads 12:00 in the afternoon. Month and day have no leading zero, hour and minute do.
    const std::vector<std::pair<double, std::string>> cases = {
        {at(2024, 3, 7, 13, 5), "3월 7일 오후 01:05"},
        {at(2024, 12, 25, 0, 30), "12월 25일 오전 12:30"},
        {at(2024, 1, 1, 12, 0), "1월 1일 오후 12:00"},
        {at(2024, 10, 10, 9, 59), "10월 10일 오전 09:59"},
    };
    for (const auto &[when, text] : cases)
        EXPECT_EQ(ClockText(when), text);
}

TEST_F(AppTimer, ClockIsWrittenOnlyWhenItsTextChanges)
{
    // The ticks fall at 13:05:00, 13:05:30 and 13:06:00. The second gives the same text as the
    // first, so two texts are written for three ticks.
    ticker_.Tick();
    clock_.advanceMilliseconds(30000);
    ticker_.Tick();
    clock_.advanceMilliseconds(30000);
    ticker_.Tick();
    EXPECT_EQ(ops_.clocks, (std::vector<std::string>{"3월 7일 오후 01:05", "3월 7일 오후 01:06"}));
    EXPECT_TRUE(timers_.app);
}

TEST_F(AppTimer, LocksAfterMoreThanHalfAnHourWithoutInput)
{
    struct Case {
        bool autoLock;
        bool locked;
        std::int64_t idleMs;
        int locks;
    };
    // Idle time counts in whole seconds and has to exceed 1800 of them: 1800999 ms is cut to 1800
    // and does not lock, 1801000 ms gives 1801 and does.
    const std::vector<Case> cases = {
        {true, false, 1800999, 0}, // 1800 whole seconds: not yet
        {true, false, 1801000, 1},
        {true, false, 7200000, 1},
        {false, false, 7200000, 0},
        {true, true, 7200000, 0}, // already locked
    };
    for (const auto &c : cases) {
        // A new Ops and ticker for each case, since a lock leaves both the locked flag and the
        // count behind.
        Ops ops;
        ops.locked = c.locked;
        state.Data.Settings.AutoLock = c.autoLock;
        idle_.ms = c.idleMs;
        timers_.app = true;
        TAppTicker ticker(state, ops, timers_, idle_, clock_);
        ticker.Tick();
        EXPECT_EQ(ops.locks, c.locks) << c.idleMs << " ms, auto lock " << c.autoLock;
        EXPECT_TRUE(timers_.app);
    }
}

TEST_F(AppTimer, FirstTickAfterLockingLoadsTheSongInstead)
{
    // Both the long idle time and the 13:00 reminder would make an ordinary tick act. With Tag at
    // 1 the tick loads the song, sets Tag back to 0 and leaves the rest, so the alarm line is
    // still there for the next tick.
    idle_.ms = 9000000;
    state.Monitor.AlarmList = {alarm(at(2024, 3, 7, 13, 0), "sc00001")};
    state.Monitor.FindScheduleItem = ([](const std::string &) { return TReminderEntry{at(2024, 3, 7, 13, 0), "회의", ""}; });
    ticker_.Tag = 1;
    ticker_.Tick();
    EXPECT_EQ(ticker_.Tag, 0);
    EXPECT_EQ(ops_.songs, 1);
    EXPECT_EQ(ops_.locks, 0);
    EXPECT_TRUE(ops_.popups.empty());
    EXPECT_EQ(state.Monitor.AlarmList.size(), 1u);
    EXPECT_TRUE(timers_.app);
}

TEST_F(AppTimer, DueRemindersComeInOnePopupLatestLineFirst)
{
    // The lines cover the ways a line can end: shown and removed, kept for later, kept as
    // unreadable, or removed without a text because the look-up finds nothing.
    state.Monitor.AlarmList = {
        alarm(at(2024, 3, 7, 9, 0), "sc00001"),   // due
        alarm(at(2024, 3, 8, 9, 0), "sc00002"),   // tomorrow
        "not a time=sc00003",                     // unreadable: stays
        alarm(at(2024, 3, 7, 12, 0), "sc00004"),  // due, its entry is gone
        alarm(at(2024, 3, 7, 13, 4), "sc00005"),  // due
    };
    const std::map<std::string, TReminderEntry> entries = {
        {"sc00001", {at(2024, 3, 7, 9, 30), "팀 회의", "본사 3층"}},
        {"sc00002", {at(2024, 3, 8, 9, 30), "출장", ""}},
        {"sc00005", {at(2024, 3, 7, 14, 0), "치과", ""}},
    };
    state.Monitor.FindScheduleItem = ([&](const std::string &key) -> std::optional<TReminderEntry> {
        const auto it = entries.find(key);
        if (it == entries.end())
            return std::nullopt;
        return it->second;
    });
    ticker_.Tick();
    ASSERT_EQ(ops_.popups.size(), 1u);
    // The heading is the time of the entry, not of the alarm: the 13:04 alarm shows [14:00]. The
    // place is added when the entry has one.
    EXPECT_EQ(ops_.popups[0], (Lines{"[14:00]", "치과", "[09:30]", "팀 회의, 장소: 본사 3층"}));
    EXPECT_EQ(state.Monitor.AlarmList, (Lines{alarm(at(2024, 3, 8, 9, 0), "sc00002"), "not a time=sc00003"}));
    EXPECT_TRUE(timers_.app);
    ticker_.Tick();
    EXPECT_EQ(ops_.popups.size(), 1u) << "a reminder shows once";
}

TEST_F(AppTimer, AClockSetLaterDecidesWhichRemindersAreDue)
{
    // 14:00 is an hour ahead of a 15:00 entry; the ticker's own clock says 13:05.
    state.Monitor.AlarmList = {alarm(at(2024, 3, 7, 14, 0), "sc00001")};
    state.Monitor.FindScheduleItem = ([](const std::string &) { return TReminderEntry{at(2024, 3, 7, 15, 0), "치과", ""}; });
    ticker_.Tick();
    EXPECT_TRUE(ops_.popups.empty());
    // 56 minutes on top of 13:05 make 14:01, just past the 14:00 alarm, while the clock below
    // stays where it was.
    const dt::OffsetClock ahead(clock_, 56 * 60); // 14:01
    ticker_.SetClock(ahead);
    ticker_.Tick();
    ASSERT_EQ(ops_.popups.size(), 1u);
    EXPECT_EQ(ops_.popups[0], (Lines{"[15:00]", "치과"}));
    EXPECT_EQ(ops_.clocks.back(), "3월 7일 오후 02:01");
    EXPECT_TRUE(state.Monitor.AlarmList.empty());
    ticker_.SetClock(clock_); // the ticker outlives this test's clock
}

TEST_F(AppTimer, MissingScheduleDataNeverStopsTheTimer)
{
    const std::string due = alarm(at(2024, 3, 7, 9, 0), "sc00001");
    // Before the schedule data exists the reminder waits.
    state.Monitor.AlarmList = {due};
    // FindScheduleItem is not set yet. The due line has to survive this tick, or the reminder
    // would be lost before its entry can be read.
    ticker_.Tick();
    EXPECT_EQ(state.Monitor.AlarmList, Lines{due});
    EXPECT_TRUE(timers_.app);
    // A look-up that fails counts as a gone entry.
    state.Monitor.FindScheduleItem = ([](const std::string &) -> std::optional<TReminderEntry> {
        throw std::out_of_range("no schedule");
    });
    // The exception must not leave the tick: the line is removed, and with no text gathered no
    // popup opens.
    ticker_.Tick();
    EXPECT_TRUE(state.Monitor.AlarmList.empty());
    EXPECT_TRUE(ops_.popups.empty());
    EXPECT_TRUE(timers_.app);
}

TEST_F(AppTimer, ExitStopsTheTimerForGood)
{
    state.Monitor.ExitFlag = true;
    // Idle long enough to lock, so a lock count of 0 shows that the exit flag is looked at before
    // the lock step, as the empty clock list does for the clock text.
    idle_.ms = 9000000;
    ticker_.Tick();
    EXPECT_FALSE(timers_.app);
    EXPECT_TRUE(ops_.clocks.empty());
    EXPECT_EQ(ops_.locks, 0);
}

TEST(IdleSource, OwnInputRestartsTheCount)
{
    std::int64_t now = 1000;
    // The count starts at construction: made at 1000, asked at 4000, it gives 3000. The key press
    // at 4000 restarts it, so 4500 gives 500. The update request does not, so 6000 still counts
    // from 4000.
    InputIdleSource source([&] { return now; });
    now = 4000;
    EXPECT_EQ(source.IdleMilliseconds(), 3000);
    QWidget target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QCoreApplication::sendEvent(&target, &press);
    now = 4500;
    EXPECT_EQ(source.IdleMilliseconds(), 500);
    QEvent paint(QEvent::UpdateRequest); // not input
    QCoreApplication::sendEvent(&target, &paint);
    now = 6000;
    EXPECT_EQ(source.IdleMilliseconds(), 2000);
}

TEST(IdleSource, WithoutADisplayTheProgramsOwnInputCounts)
{
    // The environment belongs to the whole process, so the value is kept and put back for the
    // tests that run later.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    EXPECT_EQ(X11IdleSource::Open(), nullptr);
    const auto source = CreateIdleSource();
    EXPECT_NE(dynamic_cast<InputIdleSource *>(source.get()), nullptr);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}
