/*
 * Runs the periodic work of the main window as one short sequence per tick. Tick switches the
 * timer off, lets tickOnce do the work and switches it on again through a scope guard. tickOnce
 * refreshes the clock text, then does at most one of three things: load the lock song, lock the
 * screen, or show due reminders. CollectDueReminders edits the alarm list held in the shared
 * state, so a reminder it takes out is not seen by later ticks.
 */
#include "monitor/apptimer.h"

#include "core/data.h"
#include "platform/idle.h"

#include <exception>

std::string ClockText(double now)
{
    return dt::formatDateTime("m월 d일 ampm hh:nn", now);
}

std::vector<std::string> CollectDueReminders(double now, std::vector<std::string> &alarms,
                                             const ScheduleItemLookup &lookup)
{
    std::vector<std::string> dueKeys;
    // Walking backwards keeps the index right, because an erase shifts only entries already
    // visited. The test before the decrement also handles an empty list.
    for (std::size_t i = alarms.size(); i-- > 0;) {
        const std::string &line = alarms[i];
        const auto eq = line.find('=');
        // Without "=", eq is npos and the whole line is read as the time. With now at 45000.6,
        // "45000.5=K1" is due and yields the key K1; a time equal to now waits.
        const auto when = dt::parseDecimal(std::string_view(line).substr(0, eq));
        if (!when || !(*when < now))
            continue;
        // The key must be copied before the erase, since line refers to the element being removed.
        dueKeys.push_back(eq == std::string::npos ? std::string() : line.substr(eq + 1));
        alarms.erase(alarms.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::vector<std::string> lines;
    // Look-ups start after the list has been pruned, so one that fails does not bring its reminder
    // back on the next tick.
    for (const auto &key : dueKeys) {
        std::optional<TReminderEntry> entry;
        try {
            if (lookup)
                entry = lookup(key);
        } catch (const std::exception &) {
            entry.reset();
        }
        if (!entry)
            continue;
        lines.push_back("[" + dt::formatDateTime("hh:nn", entry->StartTime) + "]");
        lines.push_back(entry->Place.empty() ? entry->Title : entry->Title + ", 장소: " + entry->Place);
    }
    return lines;
}

TAppTicker::TAppTicker(TAppState &state, AppTickOps &ops, MonitorTimers &timers, IdleSource &idle,
                       const dt::Clock &clock)
    : state_(state), ops_(ops), timers_(timers), idle_(idle), clock_(&clock)
{
}

void TAppTicker::Tick()
{
    // Off before anything else, so a step that runs its own event loop cannot start a second tick
    // inside this one.
    timers_.SetEnabled(MonitorTimer::App, false);
    if (state_.Monitor.ExitFlag)
        return;
    // Whatever a step does, the timer comes back (a failure is still reported by the caller).
    struct Rearm {
        // The destructor runs on early returns and exceptions alike. The flag is held by
        // reference, so an exit that begins during the tick keeps the timer off.
        MonitorTimers &timers;
        const bool &exiting;
        ~Rearm()
        {
            if (!exiting)
                timers.SetEnabled(MonitorTimer::App, true);
        }
    } rearm{timers_, state_.Monitor.ExitFlag};
    tickOnce();
}

void TAppTicker::tickOnce()
{
    const double now = clock_->now();
    const std::string text = ClockText(now);
    // The text changes once a minute, so the panel is left alone on the ticks between.
    if (text != shown_) {
        shown_ = text;
        ops_.SetClockText(text);
    }
    if (Tag == 1) {
        // Cleared before the call, so a load that throws is not repeated on the next tick.
        Tag = 0;
        ops_.LoadLockSong();
        return;
    }
    if (state_.Data.Settings.AutoLock && !ops_.Locked()) {
        // Whole seconds are compared: 1800999 ms becomes 1800 and does not lock, 1801000 ms does.
        const std::int64_t idleSeconds = idle_.IdleMilliseconds() / 1000;
        if (idleSeconds > AutoLockSeconds) {
            ops_.LockScreen();
            return;
        }
    }
    // Before the schedule data is there the reminders wait in the list.
    const ScheduleItemLookup &lookup = state_.Monitor.FindScheduleItem;
    // CollectDueReminders would drop due lines even with an empty look-up, so that case has to be
    // stopped here.
    if (state_.Monitor.AlarmList.empty() || !lookup)
        return;
    const auto lines = CollectDueReminders(now, state_.Monitor.AlarmList, lookup);
    if (!lines.empty())
        ops_.ShowInfoPopup("", false, lines);
}
