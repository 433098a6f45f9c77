#pragma once
// Run-wide state of the alarm engine, shared by the main window and the windows that drive it
// (the connection window, the Google calendar view, the schedule window, the popups).

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The start-up stage, 0..9 (see TMonitorSequencer). Other windows set it before they post
// WM_NEXT_STAGE to the main window.
extern int StartupStage;

// Set by the exit routine; from then on the main window ignores every message and its timers stop.
extern bool ExitFlag;

// Time zone of the events the program writes to Google Calendar ("Asia/Seoul" unless the calendar
// list gives another).
extern std::string CalendarTimeZone;

// The open popups, both kinds. Entry i belongs to the popup opened as number k with k mod 20 = i;
// an entry without a window is free.
inline constexpr int PopupSlotCount = 20;
struct TPopupSlot {
    QPointer<QWidget> Handle;
    std::string Title;
};
extern std::array<TPopupSlot, PopupSlotCount> PopupSlots;
void ClearPopupSlots();

// Schedule reminders still to come: lines "time=key", the time a day count as decimal text, the
// key that of the schedule entry.
extern std::vector<std::string> AlarmList;

// What a reminder shows of its schedule entry.
struct TReminderEntry {
    double StartTime = 0; // day count; only the time of day is shown
    std::string Title;
    std::string Place; // empty: no place
};

// Finds the schedule entry of a reminder key; nothing when the entry is gone. Installed by the
// schedule store once its data is loaded; until then reminders wait in AlarmList.
using ScheduleItemLookup = std::function<std::optional<TReminderEntry>(const std::string &key)>;
void SetScheduleItemLookup(ScheduleItemLookup lookup);
const ScheduleItemLookup &FindScheduleItem();
