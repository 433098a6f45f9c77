#pragma once
// The main window's one-second application timer TmrApp, without the window: the clock in the
// status bar, the automatic screen lock and the schedule reminders.

#include "core/appstate.h"
#include "monitor/sequencer.h"
#include "platform/datetime.h"

#include <string>
#include <vector>

class IdleSource;
class QWidget;

// The lock comes after more than this many whole seconds without input.
inline constexpr int AutoLockSeconds = 1800;

// "m월 d일 ampm hh:nn": month and day without leading zeros, "오전"/"오후", the hour on the
// 12-hour clock and the minutes in two digits ("3월 7일 오후 01:05").
std::string ClockText(double now);

// Takes every line of alarms whose time is earlier than now out of the list, from the last line
// to the first, and returns the reminder lines for them in that order: "[hh:nn]" with the entry's
// start time, then its title, with ", 장소: " and the place when it has one. A line whose entry
// cannot be found (or whose look-up fails) is taken out and shows nothing; a line whose time
// cannot be read stays.
std::vector<std::string> CollectDueReminders(double now, std::vector<std::string> &alarms,
                                             const ScheduleItemLookup &lookup);

// What a tick makes the window do.
class AppTickOps {
public:
    virtual ~AppTickOps() = default;
    virtual void SetClockText(const std::string &text) = 0; // status panel 0
    virtual bool Locked() const = 0;                        // ChkLock
    virtual void LockScreen() = 0;      // checks ChkLock and runs the lock
    virtual void LoadLockSong() = 0;    // the selected lock-screen song, right after locking
    // The information popup; returns it (or the one already open with the same text), null when
    // none is shown.
    virtual QWidget *ShowInfoPopup(const std::string &title, bool autoClose, const std::vector<std::string> &lines) = 0;
};

class TAppTicker {
public:
    TAppTicker(TAppState &state, AppTickOps &ops, MonitorTimers &timers, IdleSource &idle,
               const dt::Clock &clock = dt::clock());

    // 1 right after the screen was locked: the next tick loads the lock-screen song.
    int Tag = 0;

    // TmrAppTimer: runs with TmrApp off and enables it again, unless the exit has begun. Settings
    // "AutoLock", the state's AlarmList and its schedule look-up (FindScheduleItem) are read here.
    void Tick();

    const std::string &ShownClock() const { return shown_; }

    // The clock of the ticks from now on (not owned; it must outlive the ticker).
    void SetClock(const dt::Clock &clock) { clock_ = &clock; }

private:
    void tickOnce();

    TAppState &state_;
    AppTickOps &ops_;
    MonitorTimers &timers_;
    IdleSource &idle_;
    const dt::Clock *clock_;
    std::string shown_;
};
