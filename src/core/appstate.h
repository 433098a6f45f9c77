#pragma once
// The state of one run of the program. The program block creates one TAppState and hands it by
// reference to the windows and services it wires together; nothing holds it statically, so a test
// builds a fresh one.

#include "core/data.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The start-up stage of the main window. Only the main window's stage sequencer moves it; the
// others read it (the connection window's page rules, the alert evaluation).
enum class TStartupStage : int {
    Start = 0,         // address book, alert sound, accounts, the Google calendar view
    Favorites = 1,     // close the calendar view, read the favourite cafes
    Boards = 2,        // the boards of every cafe
    Refresh = 3,       // notifications and recent articles
    Schedule = 4,      // the schedule window
    FirstEvaluation = 5,
    Idle = 6,          // polls run
    SwitchFavorites = 7, // after an account switch: as 1, 2 and 3
    SwitchBoards = 8,
    SwitchRefresh = 9,
};
inline constexpr int StageNumber(TStartupStage stage) { return static_cast<int>(stage); }

// The open popups, both kinds. Entry i belongs to the popup opened as number k with k mod 20 = i;
// an entry without a window is free.
inline constexpr int PopupSlotCount = 20;
struct TPopupSlot {
    QPointer<QWidget> Handle;
    std::string Title;
};
using TPopupSlots = std::array<TPopupSlot, PopupSlotCount>;
void ClearPopupSlots(TPopupSlots &popupSlots);

// What a reminder shows of its schedule entry.
struct TReminderEntry {
    double StartTime = 0; // day count; only the time of day is shown
    std::string Title;
    std::string Place; // empty: no place
};

// Finds the schedule entry of a reminder key; nothing when the entry is gone. Installed by the
// schedule store once its data is loaded; until then reminders wait in AlarmList.
using ScheduleItemLookup = std::function<std::optional<TReminderEntry>(const std::string &key)>;

// Run-wide state of the alarm engine, shared by the main window and the windows that drive it
// (the connection window, the Google calendar view, the schedule window, the popups).
struct TMonitorState {
    // Moved by the stage sequencer alone.
    TStartupStage Stage = TStartupStage::Start;
    // Set by the exit routine; from then on the main window ignores every message and its timers stop.
    bool ExitFlag = false;
    // Time zone of the events the program writes to Google Calendar ("Asia/Seoul" unless the
    // calendar list gives another).
    std::string CalendarTimeZone = "Asia/Seoul";
    TPopupSlots PopupSlots;
    // Schedule reminders still to come: lines "time=key", the time a day count as decimal text,
    // the key that of the schedule entry.
    std::vector<std::string> AlarmList;
    ScheduleItemLookup FindScheduleItem;
};

// The tokens of one OAuth provider, in memory only (never stored); empty or 0 until obtained.
struct TOAuthToken {
    std::string Code;         // authorization code; empty = not signed in
    std::string AccessToken;  // bearer token of every request to the provider
    std::string RefreshToken; // from the code grant (or a refresh that hands out a new one)
    double Expiry = 0;        // when the access token expires; 0 = none obtained yet

    void Clear() { *this = TOAuthToken{}; }
};

struct TAppState {
    TDataStore Data;
    TMonitorState Monitor;
    TOAuthToken Google;
    TOAuthToken Daum;
};
