/*
 * Gives each message passed between the program's windows its own number, so that the receiver can
 * tell it apart by value alone. RunProgram shows the pattern: it finds the main window by class
 * name and title and posts WM_SHOW_MAIN to it. Sender and receiver must be built with the same
 * values.
 */
#pragma once
// Numbers of the messages the program's windows send each other (WM_USER based, fixed decimals).

inline constexpr unsigned WM_SCHEDULE_CLOSED = 5122;
inline constexpr unsigned WM_SHOW_MAIN = 5169;
inline constexpr unsigned WM_POPUP_CLOSED = 5170;

// From here each group starts at a multiple of sixteen (5184, 5200, 5248 and so on), which leaves
// gaps for additions; a new number must not repeat one in use.
inline constexpr unsigned WM_CONTACTS_READ = 5184;
inline constexpr unsigned WM_GROUP_BATCH_NEXT = 5185;
inline constexpr unsigned WM_GROUPS_SYNCED = 5186;
inline constexpr unsigned WM_CONTACT_BATCH_NEXT = 5187;
inline constexpr unsigned WM_CONTACTS_SYNCED = 5188;

inline constexpr unsigned WM_CALENDARS_READ = 5200;
inline constexpr unsigned WM_TASKLISTS_READ = 5201;
inline constexpr unsigned WM_CALENDAR_COLORS_READ = 5216;
inline constexpr unsigned WM_EVENT_COLORS_READ = 5217;
inline constexpr unsigned WM_ITEMS_READ = 5232;

inline constexpr unsigned WM_CALENDAR_ADDED = 5248;
inline constexpr unsigned WM_CALENDAR_CHANGED = 5249;
inline constexpr unsigned WM_LIST_DELETED = 5250;
inline constexpr unsigned WM_EVENT_ADDED = 5251;
inline constexpr unsigned WM_EVENT_CHANGED = 5252;
inline constexpr unsigned WM_EVENTS_DELETED = 5253;

inline constexpr unsigned WM_TASKLIST_ADDED = 5264;
inline constexpr unsigned WM_TASKLIST_CHANGED = 5265;
inline constexpr unsigned WM_TASK_ADDED = 5266;
inline constexpr unsigned WM_TASK_CHANGED = 5267;

inline constexpr unsigned WM_NEXT_STAGE = 5280;

inline constexpr unsigned WM_BOARDS_READ = 5296;
inline constexpr unsigned WM_ALIMIS_READ = 5297;
inline constexpr unsigned WM_RECENT_ARTICLES_READ = 5298;
inline constexpr unsigned WM_ARTICLES_READ = 5299;
inline constexpr unsigned WM_MEMO_WRITTEN = 5300;

// Class name and title of the main window, by which other copies and windows find it.
inline constexpr const char *MainWindowClass = "TFrmMain";
// Also the caption of the start's message boxes, so a change here shows there and alters the
// window lookup.
inline constexpr const char *ProgramTitle = "Mirellon";
